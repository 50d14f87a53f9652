// Board administration and the status conditions through their operations
// alone, against the simulated board behind the fake port on the fake clock:
// typed results, typed stops, and no question or box to the operator.
#include "Bytes.h"
#include "SimulatedBoardPort.h"
#include "TestMain.h"
#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using sim::Fault;
using sim::FaultScope;

namespace {

struct AdminRig
{
    FakeClock clock{5000};
    FakeSerialPort port{clock};
    SimulatedBoardPort sim{port, clock};
    // Handed to the link as the program does; no operation may use it.
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    BoardAdministration administration{link};
    StatusConditions conditions{link};

    AdminRig() { port.open(); }

    // The requests that reached the board, without their CRC.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> out;
        for (const sim::Exchange &e : sim.exchanges())
            out << e.request.chopped(2);
        return out;
    }
    bool promptUntouched() const
    {
        return prompt.messages.isEmpty() && prompt.inputs.isEmpty() && prompt.fileDialogs.isEmpty()
            && prompt.beeps == 0;
    }
    // Every request answered with `answer`, whatever it asked; the board is
    // out of the line.
    void answerEveryRequestWith(const QByteArray &answer)
    {
        port.onWrite = [this, answer](const QByteArray &) { port.feed(answer); };
    }
    // An answer to a read with its function and no data that nobody asked
    // through an operation; true when something took it.
    bool receiveUnasked(const QByteArray &answer)
    {
        answerEveryRequestWith(answer);
        link.sendRequest(1, 0x80, quint8(answer.at(3)), QByteArray());
        return bool(link.waitAnswer(100, false));
    }
};

const QByteArray writeEnable = hexBytes("00 01 08 18 01 FE");

QByteArray countersAnswer(const QByteArray &values)
{
    return withCrc(hexBytes("00 01 9C 01") + values + QByteArray(22 - values.size(), '\0'));
}

// How an operation ended: nothing when done.
using Operation = std::function<std::optional<Stopped>(AdminRig &)>;

template <typename T> std::optional<Stopped> stopOf(const Outcome<T> &outcome)
{
    return outcome ? std::nullopt : std::optional<Stopped>(outcome.stopped());
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(StopCause)
Q_DECLARE_METATYPE(Operation)

class TestAdmin : public QObject
{
    Q_OBJECT
private slots:
    // Counters are low byte first, rows 1 to 9 in index order; bytes 23 to 26
    // are not counters.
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
        // The counters read gets this answer, the identification none.
        rig.port.onWrite = [&](const QByteArray &request) {
            if (quint8(request.at(3)) == 0x01)
                rig.port.feed(countersAnswer(values));
        };
        const Outcome<Counters> counters = rig.conditions.readCounters();
        QVERIFY(counters.ok());
        QCOMPARE(counters->texts(), rows);

        const Outcome<Done> read = rig.conditions.readStatusConditions();
        QVERIFY(!read);
        QCOMPARE(read.stopped().cause, StopCause::NoAnswer);
        QCOMPARE(rig.conditions.counters(), rows);
        QCOMPARE(rig.conditions.identification(), QStringLiteral("0.0"));
        QVERIFY(rig.promptUntouched());
    }

    // The counters and the identification of the simulated board, read as
    // the window opens.
    void statusConditionsOfTheBoard()
    {
        AdminRig rig;
        for (int i = 0; i < 9; ++i)
            rig.sim.board().setCounter(i, quint16(100 + i));
        rig.sim.board().setFirmware({2, 3, "TEVO"});
        QSignalSpy counters(&rig.conditions, &StatusConditions::countersChanged);
        QSignalSpy identification(&rig.conditions, &StatusConditions::identificationChanged);

        QVERIFY(rig.conditions.readStatusConditions().ok());
        QCOMPARE(
            rig.requests(), (QList<QByteArray>{hexBytes("00 01 86 01"), hexBytes("00 01 86 03")}));
        const QStringList rows{"100", "101", "102", "103", "104", "105", "106", "107", "108"};
        QCOMPARE(rig.conditions.counters(), rows);
        QCOMPARE(rig.conditions.identification(), QStringLiteral("TEVO  v2.3"));
        QCOMPARE(counters.size(), 1);
        QCOMPARE(counters.first().first().toStringList(), rows);
        QCOMPARE(identification.size(), 1);

        const Outcome<BoardIdentification> id = rig.conditions.readIdentification();
        QVERIFY(id.ok());
        QCOMPARE(id->major, 2);
        QCOMPARE(id->minor, 3);
        QCOMPARE(id->name, QStringLiteral("TEVO"));
        QCOMPARE(id->versionValue(), 0x0203);
        QVERIFY(rig.promptUntouched());
    }

    // A counters answer nobody asked for through readCounters fills nothing,
    // before any read and after one that went unanswered; nothing takes it.
    void countersAnswerOnlyForItsOwnRead_data()
    {
        QTest::addColumn<bool>("unanswered");
        QTest::newRow("no read of its own") << false;
        QTest::newRow("its read went unanswered") << true;
    }
    void countersAnswerOnlyForItsOwnRead()
    {
        QFETCH(bool, unanswered);
        AdminRig rig;
        if (unanswered) {
            rig.sim.faults().set(Fault::Silence);
            QCOMPARE(rig.conditions.readStatusConditions().stopped().cause, StopCause::NoAnswer);
        }
        QSignalSpy counters(&rig.conditions, &StatusConditions::countersChanged);
        QVERIFY(!rig.receiveUnasked(countersAnswer(QByteArray("p") + char(55))));
        QCOMPARE(counters.size(), 0);
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
    }

    // Only an answer of the counters' length is counters: a shorter read
    // answer to the same request fills no row with zeros.
    void countersReadTakesOnlyACountersAnswer()
    {
        AdminRig rig;
        rig.answerEveryRequestWith(withCrc(hexBytes("00 01 89 01 70 00 2A")));
        QCOMPARE(rig.conditions.readCounters().stopped().cause, StopCause::Unexpected);
        QCOMPARE(rig.conditions.readStatusConditions().stopped().cause, StopCause::Unexpected);
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
    }

    // The counters read of an address where no board answers fails; the
    // next read, of a command on the real board, gets its own answer (whose
    // length byte is the counters answer's) and the rows stay empty.
    void failedCountersReadTakesNoLaterAnswer()
    {
        AdminRig rig;
        QVERIFY(rig.sim.board().memory().store(1, sim::IrRecord::make("UNO", 0, 38, "\x12\x34"))
            == sim::CommandStore::Result::Stored);
        QSignalSpy counters(&rig.conditions, &StatusConditions::countersChanged);
        rig.link.setAddressSource([] { return 7; });
        const Outcome<Done> read = rig.conditions.readStatusConditions();
        QCOMPARE(read.stopped().cause, StopCause::NoAnswer);
        // The failed read empties the rows; from here on nothing may fill them.
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
        counters.clear();

        rig.link.setAddressSource([] { return 1; });
        const Reply header = rig.link.ask({0x01, 0x80, hexBytes("74 01 00"), 28, 100, false,
            [](const QByteArray &) { return Decoded::Complete; }});
        QVERIFY(header);
        QCOMPARE(header.answer.mid(2, 5), hexBytes("9C 01 74 01 00"));
        QCOMPARE(header.answer.mid(7, 3), QByteArray("UNO"));
        QCOMPARE(counters.size(), 0);
        QCOMPARE(rig.conditions.counters(), QStringList(9, QString()));
    }

    void identificationAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::newRow("name") << withCrc(hexBytes("00 01 8B 03 01 07") + QByteArray("ABC"))
                              << "ABC  v1.7" << 0x0107;
        QTest::newRow("no name") << withCrc(hexBytes("00 01 88 03 0C 00")) << "  v12.0" << 0x0C00;
        // Without its two version bytes it identifies nothing.
        QTest::newRow("too short") << withCrc(hexBytes("00 01 87 03 01")) << "" << -1;
    }
    void identificationAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        QFETCH(int, version);
        AdminRig rig;
        rig.answerEveryRequestWith(answer);
        const Outcome<BoardIdentification> id = rig.conditions.readIdentification();
        QCOMPARE(id.ok(), version >= 0);
        if (version < 0) {
            QCOMPARE(id.stopped().cause, StopCause::Unexpected);
            return;
        }
        QCOMPARE(id->text(), text);
        QCOMPARE(id->versionValue(), version);
    }

    // The mode answer (74 FA) is the board's mode, read or seen.
    void boardMode()
    {
        AdminRig rig;
        rig.sim.board().setMode(4);
        QSignalSpy changed(&rig.administration, &BoardAdministration::boardModeChanged);
        const Outcome<int> mode = rig.administration.readBoardMode();
        QVERIFY(mode.ok());
        QCOMPARE(*mode, 4);
        QCOMPARE(rig.administration.boardMode(), 4);
        QCOMPARE(changed.size(), 1);

        QVERIFY(rig.administration.writeBoardMode(2).ok());
        QCOMPARE(rig.sim.board().mode(), 2);
        QCOMPARE(rig.requests(),
            (QList<QByteArray>{
                hexBytes("00 01 88 01 74 FA"), writeEnable, hexBytes("00 01 09 01 74 FA 02")}));

        // A mode read sent without the operation still tells the mode.
        rig.sim.board().setMode(6);
        rig.link.sendRequest(1, 0x80, 0x01, hexBytes("74 FA"));
        QVERIFY(rig.link.waitAnswer(100, true));
        QCOMPARE(rig.administration.boardMode(), 6);
        QVERIFY(rig.promptUntouched());
    }

    // Values outside what the board takes are refused before anything is
    // sent, with the operator's text for them.
    void invalidInputSendsNothing_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("message");
        const QString address = "ATTENZIONE! Indirizzo errato. Inserisci un numero da 0 a 999";
        const QString range = "ERRORE!!!\rImmettere un valore compreso tra 0 e 65535";
        QTest::newRow("mode 0") << Operation([](AdminRig &r) {
            return stopOf(r.administration.writeBoardMode(0));
        }) << "ERRORE!!!\rValore fuori range";
        QTest::newRow("mode 7") << Operation([](AdminRig &r) {
            return stopOf(r.administration.writeBoardMode(7));
        }) << "ERRORE!!!\rValore fuori range";
        QTest::newRow("address 1000")
            << Operation([](AdminRig &r) { return stopOf(r.administration.setBoardAddress(1000)); })
            << address;
        QTest::newRow("address -1")
            << Operation([](AdminRig &r) { return stopOf(r.administration.setBoardAddress(-1)); })
            << address;
        QTest::newRow("PLC address 1000") << Operation([](AdminRig &r) {
            return stopOf(r.administration.enableGatewayMode(1000));
        }) << address;
        QTest::newRow("4800 baud")
            << Operation([](AdminRig &r) { return stopOf(r.administration.setBoardBaudRate(1)); })
            << "Baudrate troppo basso. Setta un baudrate minimo di 9600";
        QTest::newRow("no speed") << Operation([](AdminRig &r) {
            return stopOf(r.administration.setBoardBaudRate(-1));
        }) << "Errore nella configurazione della seriale";
        QTest::newRow("counter 65536")
            << Operation([](AdminRig &r) { return stopOf(r.conditions.writeCounter(2, 65536)); })
            << range;
        QTest::newRow("counter -1")
            << Operation([](AdminRig &r) { return stopOf(r.conditions.writeCounter(2, -1)); })
            << range;
        QTest::newRow("counter row 10")
            << Operation([](AdminRig &r) { return stopOf(r.conditions.writeCounter(9, 5)); })
            << QString();
    }
    void invalidInputSendsNothing()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, message);
        AdminRig rig;
        const std::optional<Stopped> stopped = operation(rig);
        QVERIFY(stopped);
        QCOMPARE(stopped->cause, StopCause::InvalidInput);
        QCOMPARE(stopped->message, message);
        QVERIFY(rig.requests().isEmpty());
        QVERIFY(!rig.link.gatewayMode());
        QVERIFY(rig.promptUntouched());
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

    void modeEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode"); // -1: out of range
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("6") << "6" << 6;
        QTest::newRow("fraction") << "3.4" << 3;
        QTest::newRow("0") << "0" << -1;
        QTest::newRow("7") << "7" << -1;
        QTest::newRow("letters") << "abc" << -1;
    }
    void modeEntries()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QCOMPARE(BoardAdministration::parseMode(text).value_or(-1), mode);
    }

    // The bus address, once acknowledged, is where the board answers.
    void setBoardAddress_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("300") << 300 << hexBytes("00 01 09 25 03 2C 01");
        QTest::newRow("lowest") << 0 << hexBytes("00 01 09 25 03 00 00");
        QTest::newRow("highest") << 999 << hexBytes("00 01 09 25 03 E7 03");
    }
    void setBoardAddress()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, request);
        AdminRig rig;
        QVERIFY(rig.administration.setBoardAddress(address).ok());
        QCOMPARE(rig.requests(), (QList<QByteArray>{writeEnable, request}));
        QCOMPARE(int(rig.sim.board().address()), address);
        QVERIFY(rig.promptUntouched());
    }

    void setBoardBaudRate()
    {
        AdminRig rig;
        QVERIFY(rig.administration.setBoardBaudRate(6).ok());
        QCOMPARE(rig.requests(),
            (QList<QByteArray>{writeEnable, hexBytes("00 01 0B 1E 05 00 00 00 00")}));
        QCOMPARE(rig.sim.board().speed(), 115200);
        QCOMPARE(BoardAdministration::baudRateTakenText(6),
            QStringLiteral(
                "La scheda ora comunica a 115200 baud: imposta la stessa velocità sulla porta."));
        QVERIFY(rig.promptUntouched());
    }

    void speedIndexOfBaud_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("index"); // -1: none
        QTest::newRow("2400") << 2400 << 0;
        QTest::newRow("9600") << 9600 << 2;
        QTest::newRow("57600") << 57600 << 5;
        QTest::newRow("115200") << 115200 << 6;
        QTest::newRow("1200") << 1200 << -1;
        QTest::newRow("57601") << 57601 << -1;
    }
    void speedIndexOfBaud()
    {
        QFETCH(int, baud);
        QFETCH(int, index);
        QCOMPARE(BoardAdministration::speedIndexOfBaud(baud).value_or(-1), index);
    }

    // Every board operation says how it stopped, by the link's cause; the
    // fault spoils the operation's own request, after its write enable.
    void stopCauses_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("writeEnables");
        QTest::addColumn<int>("fault"); // a sim::Fault, or -1: port closed before
        QTest::addColumn<StopCause>("cause");
        const QList<std::tuple<const char *, Operation, int>> operations{
            {"counters", [](AdminRig &r) { return stopOf(r.conditions.readCounters()); }, 0},
            {"identification",
                [](AdminRig &r) { return stopOf(r.conditions.readIdentification()); }, 0},
            {"counter write", [](AdminRig &r) { return stopOf(r.conditions.writeCounter(2, 258)); },
                1},
            {"factory configuration",
                [](AdminRig &r) { return stopOf(r.conditions.restoreFactoryConfiguration()); }, 1},
            {"mode read", [](AdminRig &r) { return stopOf(r.administration.readBoardMode()); }, 0},
            {"mode write", [](AdminRig &r) { return stopOf(r.administration.writeBoardMode(3)); },
                1},
            {"bus address",
                [](AdminRig &r) { return stopOf(r.administration.setBoardAddress(300)); }, 1},
            {"baud rate", [](AdminRig &r) { return stopOf(r.administration.setBoardBaudRate(6)); },
                1},
        };
        const QList<std::tuple<const char *, int, StopCause>> faults{
            {"silence", int(Fault::Silence), StopCause::NoAnswer},
            {"bad CRC", int(Fault::WrongCrc), StopCause::BadCrc},
            {"refused", int(Fault::Refused), StopCause::Refused},
            {"busy", int(Fault::Busy), StopCause::Busy},
            {"half an answer", int(Fault::Partial), StopCause::Incomplete},
            {"port vanishes", int(Fault::Vanish), StopCause::PortClosed},
            {"port closed", -1, StopCause::PortClosed},
        };
        for (const auto &[name, operation, writeEnables] : operations) {
            for (const auto &[faultName, fault, cause] : faults) {
                QTest::addRow("%s, %s", name, faultName)
                    << operation << writeEnables << fault << cause;
            }
        }
    }
    void stopCauses()
    {
        QFETCH(Operation, operation);
        QFETCH(int, writeEnables);
        QFETCH(int, fault);
        QFETCH(StopCause, cause);
        AdminRig rig;
        if (fault < 0)
            rig.port.close();
        else
            rig.sim.faults().set(Fault(fault), FaultScope::NextAnswer, writeEnables);
        const std::optional<Stopped> stopped = operation(rig);
        QVERIFY(stopped);
        QCOMPARE(stopped->cause, cause);
        QVERIFY(!stopped->operation.isEmpty());
        QVERIFY(rig.promptUntouched());
    }

    // A counter written after a write enable is what the board then holds;
    // the status conditions read again show it.
    void writeCounter()
    {
        AdminRig rig;
        QVERIFY(rig.conditions.writeCounter(2, 258).ok());
        QCOMPARE(
            rig.requests(), (QList<QByteArray>{writeEnable, hexBytes("00 01 09 01 02 02 01")}));
        QCOMPARE(rig.sim.board().counter(2), quint16(258));
        QVERIFY(rig.conditions.readStatusConditions().ok());
        QCOMPARE(rig.conditions.counters().at(2), QStringLiteral("258"));
        QVERIFY(rig.promptUntouched());
    }

    // "Modifica..." takes a whole number; range is told apart.
    void counterEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("value"); // -2: not a number
        QTest::newRow("258") << "258" << qint64(258);
        QTest::newRow("65536") << "65536" << qint64(65536);
        QTest::newRow("-1") << "-1" << qint64(-1);
        QTest::newRow("abc") << "abc" << qint64(-2);
        QTest::newRow("fraction") << "12,5" << qint64(-2);
        QTest::newRow("point fraction") << "0.4" << qint64(-2);
        // Too long for any number the tool reads.
        QTest::newRow("10,000 characters") << QString(10000, u'9') << qint64(-2);
    }
    void counterEntries()
    {
        QFETCH(QString, entry);
        QFETCH(qint64, value);
        QCOMPARE(StatusConditions::parseCounterEntry(entry).value_or(-2), value);
    }

    // Values far past a counter stay outside it: none wraps into range.
    void hugeCounterEntriesStayOutOfRange()
    {
        AdminRig rig;
        for (const QString &entry : {QStringLiteral("4294967554"), QStringLiteral("-65278")}) {
            const std::optional<qint64> value = StatusConditions::parseCounterEntry(entry);
            QVERIFY(value);
            QCOMPARE(
                rig.conditions.writeCounter(2, *value).stopped().cause, StopCause::InvalidInput);
        }
        QVERIFY(rig.requests().isEmpty());
    }

    void factoryConfiguration()
    {
        AdminRig rig;
        rig.sim.board().setCounter(2, 40);
        QVERIFY(rig.conditions.restoreFactoryConfiguration().ok());
        QCOMPARE(rig.requests(), (QList<QByteArray>{writeEnable, hexBytes("00 01 06 03")}));
        QCOMPARE(rig.sim.board().counter(2), quint16(0));
        QVERIFY(rig.promptUntouched());
    }

    // Nothing answers a software reset: it is sent and done.
    void softwareResets()
    {
        AdminRig rig;
        QVERIFY(rig.administration.resetBoard().ok());
        QVERIFY(rig.conditions.softwareReset().ok());
        const QByteArray reset = hexBytes("00 01 0D 02") + QByteArray("SWRESET");
        QCOMPARE(rig.requests(), (QList<QByteArray>{reset, reset}));

        rig.port.close();
        QCOMPARE(rig.administration.resetBoard().stopped().cause, StopCause::PortClosed);
        QCOMPARE(rig.conditions.softwareReset().stopped().cause, StopCause::PortClosed);
        QCOMPARE(rig.requests().size(), 2);
    }

    // The ASCII protocol has no counter write and no reset request.
    void asciiProtocolSendsNoCounterWriteOrReset()
    {
        AdminRig rig;
        rig.conditions.setAsciiProtocol([] { return true; });
        QCOMPARE(rig.conditions.softwareReset().stopped().cause, StopCause::InvalidInput);
        QVERIFY(!rig.conditions.writeCounter(2, 7));
        QVERIFY(rig.requests().isEmpty());
        QCOMPARE(rig.sim.board().counter(2), quint16(0));
    }

    void gatewayMode()
    {
        AdminRig rig;
        QSignalSpy changed(&rig.administration, &BoardAdministration::gatewayModeChanged);
        QVERIFY(rig.administration.enableGatewayMode(5).ok());
        QVERIFY(rig.administration.gatewayMode());
        QCOMPARE(rig.link.gatewayAddress(), 5);
        rig.administration.disableGatewayMode();
        QVERIFY(!rig.link.gatewayMode());
        QCOMPARE(changed.size(), 2);
        QVERIFY(rig.requests().isEmpty());
    }

    // The caption names the mode commanded, whatever the PLC answers.
    void plcRunAndStopAlternate()
    {
        AdminRig rig;
        rig.link.setAddressSource([] { return 5; }); // the PLC's own address
        QCOMPARE(rig.administration.plcModeCaption(), QStringLiteral("Varnel RUN MODE"));
        QVERIFY(rig.administration.toggleVarnelRunMode().ok());
        QCOMPARE(rig.administration.plcModeCaption(), QStringLiteral("Varnel STOP MODE"));
        rig.sim.faults().set(Fault::Silence);
        QCOMPARE(rig.administration.toggleVarnelRunMode().stopped().cause, StopCause::NoAnswer);
        QCOMPARE(rig.administration.plcModeCaption(), QStringLiteral("Varnel RUN MODE"));
        QCOMPARE(rig.requests(),
            (QList<QByteArray>{hexBytes("00 05 08 FE 01 00"), hexBytes("00 05 08 FE 01 01")}));
        QCOMPARE(rig.sim.gateway().runModeCommands(), QList<bool>{false});
        QVERIFY(rig.promptUntouched());
    }

    // A cancel stops the production test between two steps, and a pause
    // between steps ends as soon as it comes: above all the erase of the
    // whole memory does not run. Pressed during the erase, it has nothing
    // left to stop.
    void productionTestCancel_data()
    {
        QTest::addColumn<int>("pressedAt"); // the request under way
        QTest::addColumn<int>("laterMs"); // or this long after it went out
        QTest::addColumn<int>("requestCount");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QString>("message"); // empty: done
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
        QFETCH(QString, message);
        AdminRig rig;
        QVERIFY(
            rig.sim.board().memory().store(9, sim::IrRecord::make("ALTRO", 0, 38, hexBytes("09")))
            == sim::CommandStore::Result::Stored);
        // The write panel's WRITE of command 1, as the windows run it.
        rig.administration.setProductionWrite([&rig] {
            const sim::IrRecord record = sim::IrRecord::make("PROVA", 0, 38, hexBytes("A1 B2 C3"));
            const auto acknowledged = [](const QByteArray &) { return Decoded::Complete; };
            rig.link.writeEnable();
            rig.link.ask(
                {0x01, 0x00, hexBytes("74 01 00") + record.config, 16, 100, true, acknowledged});
            rig.link.ask({0x01, 0x00, hexBytes("74 01 01") + record.data.left(64), 16, 100, true,
                acknowledged});
        });
        OperationProgress progress;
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

        const Outcome<Done> done = rig.administration.runProductionTest(progress);

        QCOMPARE(rig.requests().size(), requestCount);
        QCOMPARE(rig.sim.board().memory().usedIndices(), stored);
        QCOMPARE(done.ok(), message.isEmpty());
        if (!done) {
            QCOMPARE(done.stopped().cause, StopCause::Cancelled);
            QCOMPARE(done.stopped().message, message);
            // Stopped, it does not sit out the rest of the second between steps.
            QVERIFY(elapsedSince(rig.clock.ms(), pressed) < 200);
        }
        QVERIFY(rig.promptUntouched());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("Test di produzione"));
        QCOMPARE(shown[0][1].toInt(), 3);
        QCOMPARE(closed.size(), 1);
    }
};

TEVO7_TEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
