// tevo7ctl's board operations end to end: a process of its own, the real
// serial code on pseudo-terminals, the simulated board (and its bootloader)
// at the other end; each way an operation can end, with its exit status.

#include "CtlProcess.h"
#include "TestMain.h"

#include "SimulatorThread.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::Board;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;
using sim::Simulator;
using sim::SimulatorThread;
using sim::Transmission;

namespace {

QByteArray frameOf(int length, int seed)
{
    QByteArray frame;
    for (int i = 0; i < length; ++i)
        frame.append(char((i * 7 + seed) & 0xFF));
    return frame;
}

} // namespace

class TestCliBoard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandsOnTheBoard();
    void writeFromASingleCommandFile();
    void exportAndImportRoundTrip();
    void exitStatusOfEachEnding_data();
    void exitStatusOfEachEnding();
    void exportThatStopsKeepsTheEarlierFile();
    void interruptStopsBetweenExchanges_data();
    void interruptStopsBetweenExchanges();
    void importRefusesAFileThatIsNoCommandFile();
    void importWithARefusedCommandSaysSo();
    void boardAdministration();
    void boardThroughThePlc();
    void firmwareUpgrade();
    void firmwareUpgradeThatFailsItsVerification();
    void captureSavedAsSingleCommandFile();

private:
    QStringList board(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--port"), m_sim->boardLinkPath()} + args;
    }
    void fillMemory(int count, int length)
    {
        for (int i = 1; i <= count; ++i)
            m_sim->store(i,
                IrRecord::make(
                    QStringLiteral("CMD%1").arg(i), 10 * i, 36 + i % 4, frameOf(length, i)));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
    CtlProcess m_ctl;
};

void TestCliBoard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestCliBoard::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCliBoard::commandsOnTheBoard()
{
    CtlProcess::Result r = m_ctl.run(board({"write", "5", "--name", "TV_ON", "--carrier", "38",
        "--repeat", "120", "--frame", "FFF0000F", "--json"}));
    QCOMPARE(r.exitCode, 0);
    const std::optional<IrRecord> stored = m_sim->record(5);
    QVERIFY(stored);
    QCOMPARE(stored->name(), QStringLiteral("TV_ON"));
    QCOMPARE(stored->carrierKHz(), 38);
    QCOMPARE(stored->repeatMs(), 120);
    QCOMPARE(stored->frame(), QByteArray("\xFF\xF0\x00\x0F", 4));

    r = m_ctl.run(board({"read", "5", "--json"}));
    QCOMPARE(r.exitCode, 0);
    const QJsonObject read = r.json().object();
    QCOMPARE(read.value("index").toInt(), 5);
    QCOMPARE(read.value("name").toString(), QStringLiteral("TV_ON"));
    QCOMPARE(read.value("repeat").toInt(), 120);
    QCOMPARE(read.value("carrier").toInt(), 38);
    QCOMPARE(read.value("length").toInt(), 4);
    QCOMPARE(read.value("frame").toString(), QStringLiteral("FFF0000F"));

    m_sim->store(9, IrRecord::make(QStringLiteral("NINE"), 0, 40, frameOf(70, 3)));
    r = m_ctl.run(board({"list", "--json"}));
    QCOMPARE(r.exitCode, 0);
    const QJsonArray listed = r.json().array();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].toObject().value("index").toInt(), 5);
    QCOMPARE(listed[1].toObject().value("index").toInt(), 9);
    QCOMPARE(listed[1].toObject().value("length").toInt(), 70);
    QVERIFY2(r.err.contains("progress 128/128"), r.err.constData());

    r = m_ctl.run(board({"free", "--json"}));
    QCOMPARE(r.exitCode, 0);
    const int free = r.json().object().value("free").toInt();
    QVERIFY2(free > 0 && free < 100, r.out.constData());

    QCOMPARE(m_ctl.run(board({"transmit", "5"})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"transmit", "5", "9", "17"})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"test-frame", "AA55", "--carrier", "40"})).exitCode, 0);
    const QList<Transmission> sent = m_sim->transmissions();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].kind, Transmission::Kind::StoredCommand);
    QCOMPARE(sent[0].indices, QList<int>{5});
    QCOMPARE(sent[1].kind, Transmission::Kind::CommandMask);
    QCOMPARE(sent[1].indices, (QList<int>{5, 9, 17}));
    QCOMPARE(sent[2].kind, Transmission::Kind::TestFrame);
    QCOMPARE(sent[2].carrierKHz, 40);
    QCOMPARE(sent[2].frame, QByteArray("\xAA\x55", 2));

    QCOMPARE(m_ctl.run(board({"delete", "5"})).exitCode, 0);
    QVERIFY(!m_sim->record(5));
    QVERIFY(m_sim->record(9));
    QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    QCOMPARE(m_sim->deletions(), (QList<int>{5, 255}));
    QVERIFY(!m_sim->record(9));
}

void TestCliBoard::writeFromASingleCommandFile()
{
    const QString file = m_dir->filePath("one.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[NAME]\r\nRADIO\r\n[REPEAT]\r\n50\r\n[CARRIER]\r\n36\r\n[LEN]\r\n3\r\n"
              "[FRAME]\r\n0F0F0F\r\n");
    out.close();
    const CtlProcess::Result r = m_ctl.run(board({"write", "12", "--file", file}));
    QCOMPARE(r.exitCode, 0);
    const std::optional<IrRecord> stored = m_sim->record(12);
    QVERIFY(stored);
    QCOMPARE(stored->name(), QStringLiteral("RADIO"));
    QCOMPARE(stored->repeatMs(), 50);
    QCOMPARE(stored->carrierKHz(), 36);
    QCOMPARE(stored->frame(), QByteArray("\x0F\x0F\x0F", 3));
}

void TestCliBoard::exportAndImportRoundTrip()
{
    fillMemory(6, 150);
    const QString file = m_dir->filePath("all.txt");
    CtlProcess::Result r = m_ctl.run(board({"export", file, "--json"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("commands").toInt(), 6);
    QList<IrRecord> before;
    for (int i = 1; i <= 6; ++i)
        before << *m_sim->record(i);

    QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    r = m_ctl.run(board({"import", file, "--json"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("stored").toArray().size(), 6);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(*m_sim->record(i), before[i - 1]);
}

void TestCliBoard::exitStatusOfEachEnding_data()
{
    QTest::addColumn<int>("fault"); // -1: none
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("says"); // what the window would have shown, where it says it
    QTest::newRow("silence") << int(Fault::Silence) << QStringList{"free"} << 3 << "no answer"
                             << "Errore di timeout seriale";
    QTest::newRow("bad CRC") << int(Fault::WrongCrc) << QStringList{"free"} << 3 << "bad CRC"
                             << "ERRORE COMUNICAZIONE SERIALE (crc)";
    QTest::newRow("cut short") << int(Fault::Partial) << QStringList{"free"} << 3 << "incomplete"
                               << QString();
    QTest::newRow("refused") << int(Fault::Refused) << QStringList{"free"} << 1 << "refused"
                             << QString();
    QTest::newRow("busy") << int(Fault::Busy) << QStringList{"free"} << 1 << "busy" << QString();
    QTest::newRow("empty slot") << -1 << QStringList{"read", "77"} << 1 << "board said no"
                                << QString();
    QTest::newRow("index in use") << -1
                                  << QStringList{"write", "3", "--name", "X", "--carrier", "38",
                                         "--repeat", "0", "--frame", "AA"}
                                  << 1 << "board said no" << QString();
    QTest::newRow("bad frame") << -1
                               << QStringList{"write", "4", "--name", "X", "--carrier", "38",
                                      "--repeat", "0", "--frame", "XYZ"}
                               << 2 << "invalid input" << QString();
    QTest::newRow("index out of range")
        << -1 << QStringList{"read", "129"} << 2 << "usage" << QString();
}

void TestCliBoard::exitStatusOfEachEnding()
{
    QFETCH(int, fault);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, cause);
    QFETCH(QString, says);
    fillMemory(3, 10);
    if (fault >= 0)
        m_sim->setFault(Fault(fault));
    const CtlProcess::Result r = m_ctl.run(board(args + QStringList{"--json"}));
    QCOMPARE(r.exitCode, exitCode);
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("cause").toString(), cause);
    QVERIFY(!error.value("operation").toString().isEmpty());
    QVERIFY(!error.value("message").toString().isEmpty());
    if (!says.isEmpty())
        QCOMPARE(error.value("message").toString(), says);
    if (exitCode == 2)
        QVERIFY(m_sim->exchanges().isEmpty());
}

void TestCliBoard::exportThatStopsKeepsTheEarlierFile()
{
    fillMemory(20, 200);
    const QString file = m_dir->filePath("all.txt");
    QFile earlier(file);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier export\r\n");
    earlier.close();
    // The board's port goes away in the middle of the export.
    m_sim->setFault(Fault::Vanish, FaultScope::NextAnswer, 25);
    const CtlProcess::Result r = m_ctl.run(board({"export", file, "--json"}));
    QCOMPARE(r.exitCode, 3);
    const QJsonObject error = r.json().object().value("error").toObject();
    QVERIFY2(error.value("index").toInt() > 0, r.out.constData());
    QCOMPARE(readFile(file), QByteArray("earlier export\r\n"));
}

void TestCliBoard::interruptStopsBetweenExchanges_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("export") << "export";
    QTest::newRow("import") << "import";
}

void TestCliBoard::interruptStopsBetweenExchanges()
{
    QFETCH(QString, operation);
    fillMemory(40, 300);
    const QString file = m_dir->filePath("all.txt");
    if (operation == QLatin1String("import")) {
        QCOMPARE(m_ctl.run(board({"export", file})).exitCode, 0);
        QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    } else {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export\r\n");
    }
    // A slow board, so that Ctrl-C comes in the middle.
    m_sim->call([](Simulator &s) { s.board().setThinkMs(30); });
    // A few exchanges in (the import's progress counts the file's bytes).
    const CtlProcess::Result r
        = m_ctl.interrupt(board({operation, file, "--json"}), "progress ", 4);
    QVERIFY2(r.exitCode == 130, r.err.constData());
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("cause").toString(), QStringLiteral("cancelled"));
    if (operation == QLatin1String("export")) {
        QCOMPARE(readFile(file), QByteArray("earlier export\r\n"));
    } else {
        // Every command the board holds is whole: the one under way was finished.
        int stored = 0;
        for (int i = 1; i <= 40; ++i) {
            if (const std::optional<IrRecord> r = m_sim->record(i)) {
                ++stored;
                QCOMPARE(r->frame(), frameOf(300, i));
            }
        }
        QVERIFY(stored > 0 && stored < 40);
    }
}

void TestCliBoard::importRefusesAFileThatIsNoCommandFile()
{
    const QString file = m_dir->filePath("notes.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("shopping list\r\n");
    out.close();
    CtlProcess::Result r = m_ctl.run(board({"import", file, "--json"}));
    QCOMPARE(r.exitCode, 2);
    r = m_ctl.run(board({"import", m_dir->filePath("missing.txt"), "--json"}));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.json().object().value("error").toObject().value("cause").toString(),
        QStringLiteral("file error"));
    QVERIFY(m_sim->exchanges().isEmpty());
}

void TestCliBoard::importWithARefusedCommandSaysSo()
{
    fillMemory(4, 20);
    const QString file = m_dir->filePath("all.txt");
    QCOMPARE(m_ctl.run(board({"export", file})).exitCode, 0);
    // Index 2 is taken by another command: its header is refused, the rest go in.
    QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    const IrRecord other = IrRecord::make(QStringLiteral("OTHER"), 0, 38, frameOf(5, 9));
    m_sim->store(2, other);
    const CtlProcess::Result r = m_ctl.run(board({"import", file, "--json"}));
    QCOMPARE(r.exitCode, 1);
    const QJsonObject result = r.json().object();
    QCOMPARE(result.value("stored").toArray().size(), 3);
    QCOMPARE(result.value("refused").toArray().size(), 1);
    QCOMPARE(result.value("refused").toArray()[0].toObject().value("index").toInt(), 2);
    QCOMPARE(*m_sim->record(2), other);
}

void TestCliBoard::boardAdministration()
{
    m_sim->setMode(2);
    m_sim->setCounter(0, 11);
    m_sim->setCounter(8, 99);
    CtlProcess::Result r = m_ctl.run(board({"info", "--json"}));
    QCOMPARE(r.exitCode, 0);
    QJsonObject info = r.json().object();
    const Board::Firmware firmware = m_sim->firmware();
    QCOMPARE(info.value("identification").toString(),
        QString::fromLatin1(firmware.identification).trimmed());
    QCOMPARE(info.value("version").toString(),
        QStringLiteral("%1.%2").arg(firmware.major).arg(firmware.minor));
    QCOMPARE(info.value("mode").toInt(), 2);
    QCOMPARE(info.value("free").toInt(), 100);
    const QJsonArray counters = info.value("counters").toArray();
    QCOMPARE(counters.size(), 9);
    QCOMPARE(counters[0].toInt(), 11);
    QCOMPARE(counters[8].toInt(), 99);

    QCOMPARE(m_ctl.run(board({"set-mode", "4"})).exitCode, 0);
    QCOMPARE(m_sim->mode(), 4);
    QCOMPARE(m_ctl.run(board({"counter", "3", "777"})).exitCode, 0);
    QCOMPARE(m_sim->counters().at(2), quint16(777));
    QCOMPARE(m_ctl.run(board({"counter", "3", "70000"})).exitCode, 2);
    QCOMPARE(m_ctl.run(board({"set-mode", "7"})).exitCode, 2);
    QCOMPARE(m_ctl.run(board({"factory-config"})).exitCode, 0);

    QCOMPARE(m_ctl.run(board({"set-address", "9"})).exitCode, 0);
    QTRY_COMPARE(m_sim->boardAddress(), quint16(9));
    // From then on the board answers at its new address only.
    QCOMPARE(m_ctl.run(board({"free"})).exitCode, 3);
    QCOMPARE(m_ctl.run(board({"free", "--address", "9"})).exitCode, 0);

    QCOMPARE(m_ctl.run(board({"set-baud", "19200", "--address", "9"})).exitCode, 0);
    QTRY_COMPARE(m_sim->boardSpeed(), qint32(19200));
    QCOMPARE(m_ctl.run(board({"free", "--address", "9", "--baud", "19200"})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"reset", "--address", "9", "--baud", "19200"})).exitCode, 0);
}

void TestCliBoard::boardThroughThePlc()
{
    fillMemory(2, 30);
    const CtlProcess::Result r = m_ctl.run(board({"list", "--gateway", "5", "--json"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().array().size(), 2);
    QCOMPARE(m_sim->exchanges().last().route, sim::Exchange::Route::Gateway);
}

void TestCliBoard::firmwareUpgrade()
{
    QVERIFY(m_sim->setBootModel(QStringLiteral("PIC18F4520")));
    m_sim->setProgramAfterReset(Board::Program::Bootloader);
    const QString hex = QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f4520.hex");
    const CtlProcess::Result r = m_ctl.run(board({"upgrade", hex, "--json"}), 180000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("blocks").toInt(), 480);
    QCOMPARE(r.json().object().value("processor").toString(), QStringLiteral("PIC18F4520"));
    QCOMPARE(m_sim->bootBlockWrites().size(), 480);
    QVERIFY(r.err.contains("progress"));

    // Not a HEX file: nothing is sent, the board stays where it is.
    const QString text = m_dir->filePath("notes.txt");
    QFile out(text);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not hex\n");
    out.close();
    const int before = int(m_sim->exchanges().size());
    QCOMPARE(m_ctl.run(board({"upgrade", text})).exitCode, 2);
    QCOMPARE(int(m_sim->exchanges().size()), before);
}

void TestCliBoard::firmwareUpgradeThatFailsItsVerification()
{
    QVERIFY(m_sim->setBootModel(QStringLiteral("PIC18F4520")));
    m_sim->setProgramAfterReset(Board::Program::Bootloader);
    m_sim->setBootFailAt(0x1000);
    const QString hex = QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f4520.hex");
    const CtlProcess::Result r = m_ctl.run(board({"upgrade", hex, "--json"}), 180000);
    QCOMPARE(r.exitCode, 1);
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("block").toInt(), 0x1000);
}

void TestCliBoard::captureSavedAsSingleCommandFile()
{
    const QString file = m_dir->filePath("captured.txt");
    QProcess process;
    m_ctl.start(process, {"--receiver-port", m_sim->receiverLinkPath(), "capture", "--save", file});
    QVERIFY(process.waitForStarted());
    // Its port is open once it says it waits; a capture sent before would be
    // lost, as it is on a real bench.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += process.readAllStandardError()).contains("waiting for 1 capture(s)"), 20000);
    m_sim->sendCapture(QByteArray("\xFF\x0F\xF0", 3), 38);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    // The file SAVE COMMAND writes.
    const QByteArray saved = readFile(file);
    QVERIFY2(saved.contains("[CARRIER]\r\n38\r\n"), saved.constData());
    QVERIFY2(saved.contains("[LEN]\r\n3\r\n"), saved.constData());
    QVERIFY2(saved.contains("[FRAME]\r\nFF 0F F0"), saved.constData());
}

TEVO7_TEST_GUILESS_MAIN(TestCliBoard)
#include "tst_cli_board.moc"
