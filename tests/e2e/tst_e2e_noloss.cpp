// Nothing lost without a word: slow lines, a board that falls silent or a
// port that goes away in the middle of an export, import, read-all or test,
// and entries the board cannot take, through the real windows against the
// simulated board.
#include "CommandSteps.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <atomic>

using namespace commandsteps;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;

namespace {

// The export file the tool must write for these stored records, in index order.
QByteArray exportOf(const QMap<int, IrRecord> &records)
{
    QByteArray file;
    for (auto it = records.begin(); it != records.end(); ++it) {
        file += "[INDEX]\r\n" + QByteArray::number(it.key(), 16).rightJustified(2, '0').toUpper()
            + "\r\n[CONFIG FRAME]\r\n" + it.value().config.toHex().toUpper()
            + "\r\n[DATA FRAME]\r\n";
        for (int k = 1; k <= it.value().blockCount(); ++k)
            file += it.value().block(k).toHex().toUpper() + "\r\n";
    }
    return file;
}

// The port goes away as the board receives the request it describes as
// `what`, before it answers; the moment is kept, in milliseconds since the
// epoch.
void vanishOnRequest(ToolFixture &tool, const QString &what, std::atomic<qint64> *when)
{
    tool.sim().call([what, when](sim::Simulator &s) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &s, &sim::Simulator::traffic, &s, [&s, what, when, connection](const QString &line) {
                if (line.startsWith(QStringLiteral("board <- "))
                    && line.endsWith(QStringLiteral("(%1)").arg(what))) {
                    QObject::disconnect(*connection);
                    *when = QDateTime::currentMSecsSinceEpoch();
                    // The board is still handling the request: it stays
                    // unanswered, and the port closes once it is done.
                    s.faults().set(Fault::Silence);
                    QMetaObject::invokeMethod(
                        &s, [&s] { s.vanishBoard(); }, Qt::QueuedConnection);
                }
            });
    });
}

int highestIndexAsked(const QList<QByteArray> &requests)
{
    int highest = 0;
    for (const QByteArray &r : requests) {
        if (r.size() > 6 && quint8(r.at(3)) == 0x01 && r.at(4) == 't')
            highest = qMax(highest, int(quint8(r.at(5))));
    }
    return highest;
}

} // namespace

class TestNoLoss : public QObject
{
    Q_OBJECT
private slots:
    // At 4800 baud a data block answer spends about 150 ms on the wire, longer
    // than the board's 100 ms: the export still takes every block.
    void exportOnASlowLineIsCompleteAndExact()
    {
        ToolFixture tool;
        QVERIFY(tool.start({{QStringLiteral("Settings/Settings1"), QStringLiteral("4800,n,8,1")}}));
        QMap<int, IrRecord> records;
        records.insert(3, IrRecord::make("TRE", 0, 38, pattern(10, 3)));
        records.insert(64, IrRecord::make("SESSANTAQUATTRO", 120, 40, pattern(130, 64)));
        records.insert(128, IrRecord::make("ULTIMO", 2500, 56, pattern(200, 128)));
        tool.sim().call([&records](sim::Simulator &s) {
            s.board().setSpeed(4800);
            s.setWireDelay(true);
            for (auto it = records.begin(); it != records.end(); ++it)
                s.board().memory().store(it.key(), it.value());
        });
        const QString file = tool.path(QStringLiteral("slow.txt"));
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdExport"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(readFile(file), exportOf(records));
        // No answer came late to spoil a later exchange.
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=0"));
    }

    // The board falls silent at index 50: one message names 50, nothing is
    // asked after it, and the file at the chosen path is left as it was.
    void exportStopsWhereTheBoardFallsSilent()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 1; i <= 60; ++i)
            tool.sim().store(i, IrRecord::make("X", 0, 38, pattern(20, i)));
        const QByteArray previous = "[INDEX]\r\n01\r\nthe export of last week\r\n";
        const QString file = writeFile(tool, "all.txt", previous);
        faultOnRequest(tool, "read command 50 block 0", Fault::Silence, FaultScope::UntilCleared);
        forgetTraffic(tool);

        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdExport"));

        QCOMPARE(messagesSeen(tool),
            QStringList{notice(QStringLiteral("Esportazione interrotta al comando 50: nessuna "
                                              "risposta valida dalla scheda. Il file non è stato "
                                              "scritto."))});
        QCOMPARE(highestIndexAsked(requests(tool)), 50);
        QCOMPARE(readFile(file), previous);
        QVERIFY(!progressWindowShown());
    }

    // The port goes away while command 5 of the file is being stored: the
    // import ends at once, says so and which command was the last stored.
    void importStopsWhenThePortVanishes()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QByteArray content;
        for (int i = 1; i <= 10; ++i) {
            content += "[INDEX]\r\n0" + QByteArray::number(i, 16).toUpper()
                + "\r\n[CONFIG FRAME]\r\n"
                + IrRecord::encodeConfig("CMD", 0, 38, 20).toHex().toUpper()
                + "\r\n[DATA FRAME]\r\n" + block(pattern(20, i)).toHex().toUpper() + "\r\n";
        }
        const QString file = writeFile(tool, "all.txt", content);
        std::atomic<qint64> vanishedAt{0};
        vanishOnRequest(tool, QStringLiteral("write command 5 header"), &vanishedAt);

        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdImport"));
        const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();

        QCOMPARE(messagesSeen(tool),
            QStringList{
                notice(QStringLiteral("Importazione interrotta al comando 5: la porta "
                                      "seriale è chiusa. Ultimo comando memorizzato: 4."))});
        QVERIFY(vanishedAt > 0);
        QVERIFY2(endedAt - vanishedAt < 1000,
            qPrintable(
                QStringLiteral("ended %1 ms after the port vanished").arg(endedAt - vanishedAt)));
        QVERIFY(!progressWindowShown());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(storedIndices(tool), (QList<int>{1, 2, 3, 4}));
    }

    void readAllStopsWhenThePortVanishes()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(2, IrRecord::make("DUE", 0, 38, pattern(3, 2)));
        std::atomic<qint64> vanishedAt{0};
        vanishOnRequest(tool, QStringLiteral("read command 7 block 0"), &vanishedAt);
        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        QCOMPARE(messagesSeen(tool),
            QStringList{notice(
                QStringLiteral("Lettura interrotta al comando 7: la porta seriale è chiusa."))});
        auto *grid = control<QTableWidget>("grdFrame");
        QVERIFY(grid && grid->item(0, 1));
        QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("DUE"));
    }

    // Names are stored one byte per character: a character the board's
    // character set does not have is refused, not stored as "?".
    void namesTheBoardCannotStoreAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("emoji") << QStringLiteral("a\U0001F600b");
        QTest::newRow("euro sign") << QStringLiteral("\u20ACuro");
    }

    void namesTheBoardCannotStoreAreRefused()
    {
        QFETCH(QString, name);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        writeFields("5", name, "0", "38", "AABB");
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(messagesSeen(tool),
            QStringList{warning(QStringLiteral(
                "ATTENZIONE! Nome comando non valido. Usa solo lettere, cifre e simboli "
                "dell'alfabeto latino (ISO 8859-1)"))});
        QVERIFY(requests(tool).isEmpty());
    }

    void latinNamesAreStored()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        writeFields("5", QStringLiteral("Perché ù"), "0", "38", "AABB");
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(tool.sim().record(5)->config.left(8), QByteArray("Perch\xE9 \xF9"));
    }

    // Block numbers are one byte and 255 marks the last block: a frame of
    // more than 254 blocks cannot be numbered and is refused before anything
    // is sent, by WRITE and by TEST COMMAND.
    void framesTooLongToNumberAreRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("WRITE") << QStringLiteral("cmdWriteCmd");
        QTest::newRow("TEST COMMAND") << QStringLiteral("cmdTest");
    }

    void framesTooLongToNumberAreRefused()
    {
        QFETCH(QString, button);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        writeFields("5", "LONG", "0", "38", hexText(pattern(16257, 1)));
        QVERIFY(clickControl(button));
        QCOMPARE(messagesSeen(tool),
            QStringList{warning(QStringLiteral(
                "ERRORE data frame troppo lungo. Massimo 16256 byte (32512 cifre HEX)"))});
        QVERIFY(requests(tool).isEmpty());
    }

    // The longest frame the block numbers can carry goes out whole: 254 data
    // blocks, the last stored as it was sent.
    void theLongestFrameIsStoredWhole()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const QByteArray frame = pattern(16256, 7);
        writeFields("9", "LUNGO", "0", "38", hexText(frame));
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(textOf("txtWrLen"), QStringLiteral("16256"));
        const std::optional<IrRecord> stored = tool.sim().record(9);
        QVERIFY(stored);
        QCOMPARE(stored->length(), 16256);
        QCOMPARE(stored->frame(), frame);
    }
};

TEVO7_TEST_MAIN(TestNoLoss)
#include "tst_e2e_noloss.moc"
