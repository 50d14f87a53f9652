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

#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    void damagedImportStoresNothing_data();
    void damagedImportStoresNothing();
    void importThatStopsSaysWhatIsStored();
    void refusedWhatCannotBeDone_data();
    void refusedWhatCannotBeDone();
    void lostOutputIsAnError();
    void helpAndShortOptions();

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
    QCOMPARE(m_ctl.run(board({"transmit", "5", "9"})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"test-frame", "AA55", "--carrier", "40"})).exitCode, 0);
    const QList<Transmission> sent = m_sim->transmissions();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].kind, Transmission::Kind::StoredCommand);
    QCOMPARE(sent[0].indices, QList<int>{5});
    QCOMPARE(sent[1].kind, Transmission::Kind::CommandMask);
    QCOMPARE(sent[1].indices, (QList<int>{5, 9}));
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
    // Counted in the file's commands.
    QVERIFY2(
        r.err.contains("progress 1/6\n") && r.err.contains("progress 6/6\n"), r.err.constData());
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
    // The time-out names the port it waited on.
    if (!says.isEmpty())
        QVERIFY2(error.value("message").toString().startsWith(says), r.out.constData());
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
    // A few commands in (progress counts commands, or the export's indices).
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
    // Without --json the reason is on the summary line too.
    QCOMPARE(m_ctl.run(board({"delete", "1"})).exitCode, 0);
    CtlProcess::Result human = m_ctl.run(board({"import", file}));
    QCOMPARE(human.exitCode, 1);
    QVERIFY2(human.out.contains("refused (2: "), human.out.constData());

    // --replace empties the occupied indices first: the file's command goes in.
    human = m_ctl.run(board({"import", file, "--replace"}));
    QVERIFY2(human.exitCode == 0, human.err.constData());
    QVERIFY2(human.err.contains("deleted first: 1-4"), human.err.constData());
    QCOMPARE(m_sim->record(2)->name(), QStringLiteral("CMD2"));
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
    // Counted in blocks, ending where the upgrade ends.
    QVERIFY2(r.err.contains("progress 1/480\n") && r.err.endsWith("progress 480/480\n"),
        r.err.right(200).constData());

    // Not a HEX file: nothing is sent, the board stays where it is.
    const QString text = m_dir->filePath("notes.txt");
    QFile out(text);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not hex\n");
    out.close();
    const int before = int(m_sim->exchanges().size());
    QCOMPARE(m_ctl.run(board({"upgrade", text})).exitCode, 2);
    QCOMPARE(int(m_sim->exchanges().size()), before);

    // A HEX file damaged in its middle (one checksum wrong) is refused before
    // the board is reset into its bootloader.
    QFile fixture(hex);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = fixture.readAll().split('\n');
    QByteArray &middle = lines[lines.size() / 2];
    middle[middle.size() - 2] = middle.at(middle.size() - 2) == '0' ? '1' : '0';
    const QString damaged = m_dir->filePath("damaged.hex");
    QFile bad(damaged);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(lines.join('\n'));
    bad.close();
    const CtlProcess::Result refused = m_ctl.run(board({"upgrade", damaged, "--json"}));
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.json().object().value("error").toObject().value("message").toString().contains(
                 QStringLiteral("Errore di lettura file")),
        refused.out.constData());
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
    QCOMPARE(r.json().object().value("stopped_at_address").toInt(), 0x1000);

    // The bootloader falls silent part-way: the script is told how to go on,
    // not which window button to press.
    m_sim->setBootFailAt(std::nullopt);
    m_sim->setBootSilentAt(0x1800);
    const CtlProcess::Result silent = m_ctl.run(board({"upgrade", hex, "--json"}), 180000);
    QCOMPARE(silent.exitCode, 3);
    const QString message
        = silent.json().object().value("error").toObject().value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("rilancia tevo7ctl upgrade")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("premi UPGRADE")), qPrintable(message));
    QCOMPARE(silent.json().object().value("stopped_at_address").toInt(), 0x1800);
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

    // Several captures: each one kept, in numbered files beside the name.
    QProcess several;
    m_ctl.start(several,
        {"--receiver-port", m_sim->receiverLinkPath(), "--json", "capture", "--count", "2",
            "--save", file});
    QVERIFY(several.waitForStarted());
    err.clear();
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += several.readAllStandardError()).contains("waiting for 2 capture(s)"), 20000);
    m_sim->sendCapture(QByteArray("\x11\x22", 2), 36);
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += several.readAllStandardError()).contains("progress 1/2"), 20000);
    m_sim->sendCapture(QByteArray("\x33\x44\x55", 3), 40);
    QVERIFY(several.waitForFinished(20000));
    QCOMPARE(several.exitCode(), 0);
    const QJsonArray listed = QJsonDocument::fromJson(several.readAllStandardOutput()).array();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].toObject().value("file").toString(), m_dir->filePath("captured-1.txt"));
    QVERIFY(readFile(m_dir->filePath("captured-1.txt")).contains("[FRAME]\r\n11 22"));
    QVERIFY(readFile(m_dir->filePath("captured-2.txt")).contains("[FRAME]\r\n33 44 55"));
}

// A file damaged anywhere loads nothing: checked whole before the first
// request, refused with its line, the board's memory as it was.
void TestCliBoard::damagedImportStoresNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut in the middle of command 28") << "cut";
    QTest::newRow("a bad data line at command 28") << "bad line";
}

void TestCliBoard::damagedImportStoresNothing()
{
    QFETCH(QString, damage);
    fillMemory(40, 130);
    const QString full = m_dir->filePath("full.txt");
    QCOMPARE(m_ctl.run(board({"export", full})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    m_sim->store(90, IrRecord::make(QStringLiteral("KEEP"), 0, 38, frameOf(5, 90)));
    QByteArray bytes = readFile(full);
    // Command 28's second data line.
    const qsizetype at = bytes.indexOf("[INDEX]\r\n1C\r\n");
    QVERIFY(at > 0);
    const qsizetype dataLine = bytes.indexOf("[DATA FRAME]\r\n", at) + 14;
    const qsizetype secondLine = bytes.indexOf("\r\n", dataLine) + 2;
    if (damage == QLatin1String("cut"))
        bytes.truncate(secondLine + 40);
    else
        bytes[secondLine + 10] = 'G';
    const QString file = m_dir->filePath("damaged.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const qsizetype exchangesBefore = m_sim->exchanges().size();

    CtlProcess::Result r = m_ctl.run(board({"import", file, "--json"}));
    QVERIFY2(r.exitCode == 2, r.out.constData());
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("operation").toString(), QStringLiteral("import"));
    QCOMPARE(error.value("index").toInt(), 28);
    const QString message = error.value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("data frame error"), Qt::CaseInsensitive),
        qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("riga ")), qPrintable(message));
    QVERIFY2(!message.contains(u'\r') && !message.contains(u'\n'), qPrintable(message));
    QCOMPARE(m_sim->exchanges().size(), exchangesBefore);
    for (int i = 1; i <= 40; ++i)
        QVERIFY2(!m_sim->record(i), qPrintable(QString::number(i)));
    QVERIFY(m_sim->record(90));

    // Without --json: one line on standard error, nothing on standard output.
    r = m_ctl.run(board({"import", file}));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("tevo7ctl: import (command 28): invalid input: "), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
}

// An import that stops after sending says what the board now holds.
void TestCliBoard::importThatStopsSaysWhatIsStored()
{
    fillMemory(10, 100);
    const QString file = m_dir->filePath("all.txt");
    QCOMPARE(m_ctl.run(board({"export", file})).exitCode, 0);
    QCOMPARE(m_ctl.run(board({"delete", "all"})).exitCode, 0);
    // Silent from the 13th request on: a few commands go in first.
    m_sim->setFault(Fault::Silence, FaultScope::UntilCleared, 12);
    const CtlProcess::Result r = m_ctl.run(board({"import", file, "--json"}));
    QVERIFY2(r.exitCode == 3, r.out.constData());
    const QJsonObject doc = r.json().object();
    QList<int> held;
    for (int i = 1; i <= 10; ++i) {
        if (m_sim->record(i))
            held << i;
    }
    QVERIFY(!held.isEmpty() && held.size() < 10);
    QList<int> said;
    for (const QJsonValue &v : doc.value("stored").toArray())
        said << v.toInt();
    QCOMPARE(said, held);
    QCOMPARE(doc.value("last_index").toInt(), held.last());
    QCOMPARE(doc.value("error").toObject().value("cause").toString(), QStringLiteral("no answer"));
}

// What cannot be done is refused, with nothing sent, or said to have failed.
void TestCliBoard::refusedWhatCannotBeDone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("sends");
    const QStringList write{"write", "9", "--name", "X", "--carrier", "38", "--repeat", "0"};
    QTest::newRow("empty frame") << write + QStringList{"--frame", ""} << 2 << "ERRORE data frame"
                                 << false;
    QTest::newRow("odd frame") << write + QStringList{"--frame", "ABC"} << 2 << "(3 digits given)"
                               << false;
    QTest::newRow("a Pronto file as a single command")
        << QStringList{"write", "20", "--file", "PRONTO"} << 2 << "is not a single-command file"
        << false;
    QTest::newRow("empty import file")
        << QStringList{"import", "EMPTY"} << 2 << "nessun comando nel file" << false;
    QTest::newRow("index out of range")
        << QStringList{"read", "200"} << 2 << "(da 1 a 128)" << false;
    QTest::newRow("transmit an empty slot")
        << QStringList{"transmit", "2", "50"} << 1 << "comando 50 non presente in memoria" << true;
}

void TestCliBoard::refusedWhatCannotBeDone()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(bool, sends);
    fillMemory(3, 10);
    const QString pronto = m_dir->filePath("code.pronto");
    QFile p(pronto);
    QVERIFY(p.open(QIODevice::WriteOnly));
    p.write("0000 006D 0002 0000 0156 00AB 0016 05EF\n");
    p.close();
    const QString empty = m_dir->filePath("empty.txt");
    QFile e(empty);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    args.replaceInStrings(QStringLiteral("PRONTO"), pronto);
    args.replaceInStrings(QStringLiteral("EMPTY"), empty);
    const std::optional<IrRecord> nine = m_sim->record(9);

    const CtlProcess::Result r = m_ctl.run(board(args + QStringList{"--json"}));
    QVERIFY2(r.exitCode == exitCode, r.out.constData());
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("operation").toString(), args.first());
    QVERIFY2(error.value("message").toString().contains(says), r.out.constData());
    if (!sends)
        QVERIFY(m_sim->exchanges().isEmpty());
    QVERIFY(m_sim->transmissions().isEmpty());
    QCOMPARE(m_sim->record(9).has_value(), nine.has_value());
}

// Standard output that cannot take what is printed is an error (4), with
// the reason; so is an export that cannot be written.
void TestCliBoard::lostOutputIsAnError()
{
    fillMemory(3, 10);
    const QString device = m_dir->filePath("full");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("this user may not make a device node (mknod needs root)");
    QProcess process;
    process.setStandardOutputFile(device);
    m_ctl.start(process, board({"--json", "list"}));
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 4);
    QVERIFY2(err.contains("standard output: No space left on device"), err.constData());

    const CtlProcess::Result r = m_ctl.run(board({"export", device, "--json"}));
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.json().object().value("error").toObject().value("message").toString().contains(
                 QStringLiteral("non è un file normale")),
        r.out.constData());
}

// Help as shell users expect it, and the short options.
void TestCliBoard::helpAndShortOptions()
{
    for (const QStringList &args : {QStringList{"help", "import"}, QStringList{"import", "--help"},
             QStringList{"import", "-h"}}) {
        const CtlProcess::Result r = m_ctl.run(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Usage: tevo7ctl [options] import FILE [--replace]\n"),
            r.out.constData());
        QVERIFY2(r.out.count('\n') < 40, r.out.constData());
        QVERIFY(r.out.contains("Exit status:"));
        QVERIFY(r.out.contains("Example:\n  tevo7ctl"));
    }
    CtlProcess::Result r = m_ctl.run({"help", "nonsense"});
    QCOMPARE(r.exitCode, 2);
    r = m_ctl.run({"read"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(!r.err.contains("usage: usage:") && r.err.contains("tevo7ctl help read"),
        r.err.constData());

    fillMemory(2, 10);
    r = m_ctl.run({"-P", m_sim->boardLinkPath(), "-a", "1", "-q", "free"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // -v shows every frame, -vv the waits too.
    r = m_ctl.run({"-P" + m_sim->boardLinkPath(), "-v", "free"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains(" board TX ") && r.err.contains(" board RX "), r.err.constData());
    QVERIFY(!r.err.contains("wait ended"));
    m_sim->setFault(Fault::Silence);
    r = m_ctl.run({"-P", m_sim->boardLinkPath(), "-vv", "free"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("board wait ended: no answer"), r.err.constData());
    r = m_ctl.run({"-x", "free"});
    QCOMPARE(r.exitCode, 2);
}

TEVO7_TEST_GUILESS_MAIN(TestCliBoard)
#include "tst_cli_board.moc"
