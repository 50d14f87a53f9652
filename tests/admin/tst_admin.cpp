// Board administration and the status conditions against the simulated board
// behind the fake port, with the fake clock and a recording prompt.
#include "BoardAdministration.h"
#include "BoardLink.h"
#include "Bytes.h"
#include "CommandMemory.h"
#include "Crc16.h"
#include "LinkIndicators.h"
#include "LinkReports.h"
#include "OperationProgress.h"
#include "SimulatedBoardPort.h"
#include "StatusConditions.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/RecordingPrompt.h"

#include <QSignalSpy>
#include <QTest>

namespace {

struct AdminRig
{
    FakeClock clock{5000};
    FakeSerialPort port{clock};
    SimulatedBoardPort sim{port, clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, prompt, indicators};
    CommandMemory memory{link};
    BoardAdministration administration{link, memory, indicators};
    StatusConditions conditions{link};

    AdminRig()
    {
        reportLinkThrough(link, prompt);
        port.open();
    }

    // The requests that reached the board, without their CRC.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> out;
        for (const sim::Exchange &e : sim.exchanges())
            out << e.request.chopped(2);
        return out;
    }
    // An answer as if the board had sent it to a read with its function and
    // no data (the counters read, the identification read), through the
    // link's dispatch.
    bool receive(const QByteArray &answer)
    {
        port.onWrite = [this, answer](const QByteArray &) { port.feed(answer); };
        link.sendRequest(1, 0x80, quint8(answer.at(3)), QByteArray());
        return bool(link.waitAnswer(100, false));
    }
};

QByteArray countersAnswer(const QByteArray &values)
{
    return withCrc(hexBytes("00 01 9C 01") + values + QByteArray(22 - values.size(), '\0'));
}

} // namespace

class TestAdmin : public QObject
{
    Q_OBJECT
private slots:
    // Counters are low byte first, rows 1 to 9 in index order; bytes 23 to 26
    // are not shown.
    void countersAnswerFillsTheRows_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("one to nine")
            << hexBytes("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF FF FF")
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
        QTest::newRow("4660 in row 1")
            << hexBytes("34 12") << QStringList{"4660", "0", "0", "0", "0", "0", "0", "0", "0"};
        QTest::newRow("largest") << hexBytes("FF FF")
                                 << QStringList{"65535", "0", "0", "0", "0", "0", "0", "0", "0"};
    }
    void countersAnswerFillsTheRows()
    {
        QFETCH(QByteArray, values);
        QFETCH(QStringList, rows);
        AdminRig rig;
        rig.conditions.setWindowShown(true);
        // The counters read gets this answer, the identification none.
        rig.port.onWrite = [&](const QByteArray &request) {
            if (quint8(request.at(3)) == 0x01)
                rig.port.feed(countersAnswer(values));
        };
        QVERIFY(!rig.conditions.readStatusConditions());
        QCOMPARE(rig.conditions.counters(), rows);
        QVERIFY(!rig.conditions.statusReadPending());
    }

    // Only the window's own read, while it is shown, fills the rows: a read
    // that went unanswered waits no more, and a counters answer is read by
    // nobody else ("p" in its first byte is no free memory).
    void countersAnswerOnlyForTheWindowsOwnRead_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("unanswered");
        QTest::newRow("window closed") << false << false;
        QTest::newRow("no read of its own") << true << false;
        QTest::newRow("its read went unanswered") << true << true;
    }
    void countersAnswerOnlyForTheWindowsOwnRead()
    {
        QFETCH(bool, shown);
        QFETCH(bool, unanswered);
        AdminRig rig;
        rig.conditions.setWindowShown(shown);
        if (unanswered) {
            rig.sim.faults().set(sim::Fault::Silence);
            QVERIFY(!rig.conditions.readStatusConditions());
            QVERIFY(!rig.conditions.statusReadPending());
        }
        QVERIFY(rig.receive(countersAnswer(QByteArray("p") + char(55))));
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
    }

    // The counters read of an address where no board answers fails; the
    // next read, of a command on the real board, gets its own answer (whose
    // length byte is the counters answer's) and the rows stay as they were.
    void failedCountersReadTakesNoLaterAnswer()
    {
        AdminRig rig;
        QVERIFY(rig.sim.board().memory().store(1, sim::IrRecord::make("UNO", 0, 38, "\x12\x34"))
            == sim::CommandStore::Result::Stored);
        rig.conditions.setWindowShown(true);
        QSignalSpy counters(&rig.conditions, &StatusConditions::countersChanged);
        rig.link.setAddressSource([] { return 7; });
        QVERIFY(!rig.conditions.readStatusConditions());
        QCOMPARE(rig.prompt.texts(), QStringList{"Errore di timeout seriale"});
        // The failed read empties the rows; from here on nothing may fill them.
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
        counters.clear();

        rig.link.setAddressSource([] { return 1; });
        const Outcome<IrCommand> read = rig.memory.readCommand(1);
        QVERIFY(read);
        QCOMPARE(read->name, QStringLiteral("UNO"));
        QCOMPARE(read->frame, hexBytes("12 34"));
        QCOMPARE(counters.count(), 0);
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
    }

    void identificationAnswer()
    {
        AdminRig rig;
        QCOMPARE(rig.conditions.identification(), QStringLiteral("0.0"));
        QVERIFY(rig.receive(withCrc(hexBytes("00 01 8B 03 01 07") + QByteArray("ABC"))));
        QCOMPARE(rig.conditions.identification(), QStringLiteral("ABC  v1.7"));
        QCOMPARE(rig.conditions.answerValue(), 0x0107);
        QVERIFY(rig.receive(withCrc(hexBytes("00 01 88 03 0C 00"))));
        QCOMPARE(rig.conditions.identification(), QStringLiteral("  v12.0"));
    }

    // The mode answer (74 FA) fills the board mode and is no command.
    void modeAnswerSetsTheBoardMode()
    {
        AdminRig rig;
        rig.sim.board().setMode(4);
        rig.link.sendRequest(1, 0x80, 0x01, hexBytes("74 FA"));
        QVERIFY(rig.link.waitAnswer(100, true));
        QCOMPARE(rig.administration.boardMode(), 4);
        QVERIFY(rig.prompt.messages.isEmpty());
    }

    void addressEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address"); // -1: refused
        QTest::newRow("300") << "300" << 300;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("999") << "999" << 999;
        QTest::newRow("half to even") << "12.5" << 12;
        QTest::newRow("1000") << "1000" << -1;
        QTest::newRow("32767") << "32767" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("exponent") << "1e3" << -1;
    }
    void addressEntries()
    {
        QFETCH(QString, text);
        QFETCH(int, address);
        const std::optional<int> parsed = BoardAdministration::parseAddress(text);
        QCOMPARE(parsed.value_or(-1), address);
    }

    // Counter edits: the value is checked before anything is sent; a good
    // one is written after a write enable, then everything is read again.
    void counterEdits_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("write"); // empty: nothing sent
        QTest::newRow("258 in row 3") << "258" << QString() << hexBytes("00 01 09 01 02 02 01");
        QTest::newRow("65536") << "65536"
                               << "ERRORE!!!\rImmettere un valore compreso tra 0 e 65535"
                               << QByteArray();
        QTest::newRow("-1") << "-1"
                            << "ERRORE!!!\rImmettere un valore compreso tra 0 e 65535"
                            << QByteArray();
        QTest::newRow("abc") << "abc"
                             << "ERRORE!!! valore non numerico" << QByteArray();
        QTest::newRow("fraction") << "12,5"
                                  << "ERRORE!!! valore non numerico" << QByteArray();
        QTest::newRow("empty") << "" << QString() << QByteArray();
        // Too long for any number the tool reads.
        QTest::newRow("10,000 characters")
            << QString(10000, u'9') << "ERRORE!!! valore non numerico" << QByteArray();
    }
    void counterEdits()
    {
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(QByteArray, write);
        AdminRig rig;
        rig.conditions.setWindowShown(true);
        rig.prompt.inputAnswers << entry;
        rig.conditions.editStatusCondition(1, 2);
        QCOMPARE(rig.prompt.inputs.size(), 1);
        QCOMPARE(rig.prompt.inputs.first(),
            (QStringList{"Inserire nuovo valore", "MODIFICA CONDIZIONE 3", QString()}));
        QCOMPARE(rig.prompt.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (write.isEmpty()) {
            QVERIFY(rig.requests().isEmpty());
            return;
        }
        QCOMPARE(rig.requests(),
            (QList<QByteArray>{hexBytes("00 01 08 18 01 FE"), write, hexBytes("00 01 86 01"),
                hexBytes("00 01 86 03")}));
        QCOMPARE(rig.sim.board().counter(2), quint16(258));
        QCOMPARE(rig.conditions.counters().at(2), QStringLiteral("258"));
    }

    // Annulla stops the production test between two steps, and a pause
    // between steps ends as soon as it is pressed: above all the erase of the
    // whole memory does not run. Pressed during the erase, it has nothing
    // left to stop.
    void productionTestCancel_data()
    {
        QTest::addColumn<int>("pressedAt"); // the request under way
        QTest::addColumn<int>("laterMs"); // or this long after it went out
        QTest::addColumn<int>("requestCount");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QString>("status");
        const QString stopped = QStringLiteral("Test di produzione interrotto dall'operatore: "
                                               "ultimo passo eseguito %1, memoria non cancellata");
        const QString written = stopped.arg("1 di 3 (scrittura del comando 1)");
        // Write enable, header and block of command 1; its transmission;
        // write enable and the erase.
        QTest::newRow("during the write") << 3 << 0 << 3 << QList<int>{1, 9} << written;
        QTest::newRow("in the first pause") << 3 << 300 << 3 << QList<int>{1, 9} << written;
        QTest::newRow("during the transmission")
            << 4 << 0 << 4 << QList<int>{1, 9}
            << stopped.arg("2 di 3 (trasmissione del comando 1)");
        QTest::newRow("during the erase") << 6 << 0 << 6 << QList<int>{} << "";
    }
    void productionTestCancel()
    {
        QFETCH(int, pressedAt);
        QFETCH(int, laterMs);
        QFETCH(int, requestCount);
        QFETCH(QList<int>, stored);
        QFETCH(QString, status);
        AdminRig rig;
        QVERIFY(
            rig.sim.board().memory().store(9, sim::IrRecord::make("ALTRO", 0, 38, hexBytes("09")))
            == sim::CommandStore::Result::Stored);
        rig.administration.setProductionWrite([&rig] {
            const Outcome<IrCommand> command = CommandCodec::commandFromFields(
                CommandFields{"1", "PROVA", "0", "38", "", "A1B2C3"});
            QVERIFY(command);
            rig.memory.writeCommand(*command);
        });
        OperationProgress &progress = rig.memory.progress();
        QSignalSpy shown(&progress, &OperationProgress::shown);
        QSignalSpy closed(&progress, &OperationProgress::closed);
        quint32 pressed = 0;
        int count = 0;
        rig.port.onWrite = [&, toBoard = rig.port.onWrite](const QByteArray &bytes) {
            toBoard(bytes);
            if (++count != pressedAt)
                return;
            pressed = rig.clock.ms() + quint32(laterMs);
            if (laterMs == 0)
                progress.requestCancel();
        };
        rig.clock.onAdvance = [&] {
            if (pressed != 0 && laterMs > 0 && qint32(rig.clock.ms() - pressed) >= 0)
                progress.requestCancel();
        };

        rig.administration.runProductionTest();

        QCOMPARE(rig.requests().size(), requestCount);
        QCOMPARE(rig.sim.board().memory().usedIndices(), stored);
        QCOMPARE(rig.indicators.status(), status);
        QVERIFY(rig.prompt.messages.isEmpty());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("Test di produzione"));
        QCOMPARE(shown[0][1].toInt(), 3);
        QCOMPARE(closed.size(), 1);
        // Stopped, it does not sit out the rest of the second between steps.
        if (!status.isEmpty())
            QVERIFY(elapsedSince(rig.clock.ms(), pressed) < 200);
    }
};

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
