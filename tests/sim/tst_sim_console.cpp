// The simulator's operator console.

#include "Bytes.h"
#include "Console.h"
#include "Crc16.h"
#include "Simulator.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sim;

namespace {

int probe(Simulator &s, const QString &what)
{
    if (what == QLatin1String("address"))
        return s.board().address();
    if (what == QLatin1String("plc"))
        return s.gateway().address();
    if (what == QLatin1String("speed"))
        return s.board().speed();
    if (what == QLatin1String("mode"))
        return s.board().mode();
    if (what == QLatin1String("gateway"))
        return s.gateway().isEnabled();
    if (what == QLatin1String("running"))
        return s.gateway().isRunning();
    if (what == QLatin1String("delay"))
        return s.gateway().delayMs();
    if (what == QLatin1String("counter3"))
        return s.board().counter(3);
    if (what == QLatin1String("capacity"))
        return s.board().memory().capacityBlocks();
    if (what == QLatin1String("wire"))
        return s.wireDelay();
    return -1;
}

QByteArray answerTo(Simulator &s, const char *spaced)
{
    return joined(s.boardLine().handleFrame(withCrc(hexBytes(spaced))));
}

} // namespace

class TestSimConsole : public QObject
{
    Q_OBJECT
private slots:
    void settingsCommands_data();
    void settingsCommands();
    void badArgumentsChangeNothing_data();
    void badArgumentsChangeNothing();
    void faultCommandsReachTheBoardLine();
    void faultsStartAfterRequests();
    void vanishAndPlug();
    void dumpAndLoadFiles();
    void memoryAndTransmissionsAreListed();
    void helpNamesOnlyKnownCommands();
    void quitAsksToQuit();
    void programCommandsChooseWhatTheBoardRuns();
    void firmwareIsWhatTheBoardReports();
    void statusShowsTheBoardsState();
    void sentBytesAreRead_data();
    void sentBytesAreRead();
    void sendToAnUnpluggedBoardSendsNothing();
};

void TestSimConsole::settingsCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("value");
    QTest::newRow("address") << "address 17"
                             << "address" << 17;
    QTest::newRow("plc") << "plc 0x20"
                         << "plc" << 32;
    QTest::newRow("speed") << "speed 19200"
                           << "speed" << 19200;
    QTest::newRow("mode") << "mode 6"
                          << "mode" << 6;
    QTest::newRow("plc stop") << "plc stop"
                              << "running" << 0;
    QTest::newRow("gateway off") << "gateway off"
                                 << "gateway" << 0;
    QTest::newRow("gateway delay") << "gateway delay 180"
                                   << "delay" << 180;
    QTest::newRow("counter") << "counter 3 500"
                             << "counter3" << 500;
    QTest::newRow("capacity") << "capacity 16"
                              << "capacity" << 16;
    QTest::newRow("wire") << "wire on"
                          << "wire" << 1;
    QTest::newRow("upper case and blanks") << "  MODE   2 "
                                           << "mode" << 2;
}

void TestSimConsole::settingsCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, what);
    QFETCH(int, value);
    Simulator s(QDir::tempPath());
    Console console(s);
    const QString out = console.execute(command);
    QVERIFY2(!out.startsWith(QLatin1String("usage")), qPrintable(out));
    QCOMPARE(probe(s, what), value);
    QVERIFY2(out.contains(QString::number(value)) || what == QLatin1String("gateway")
            || what == QLatin1String("wire") || what == QLatin1String("running"),
        qPrintable(out));
}

void TestSimConsole::badArgumentsChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("address out of range") << "address 1000";
    QTest::newRow("address not a number") << "address one";
    QTest::newRow("speed not a line speed") << "speed 12345";
    QTest::newRow("mode 7") << "mode 7";
    QTest::newRow("mode 0") << "mode 0";
    QTest::newRow("counter 9") << "counter 9 1";
    QTest::newRow("counter value") << "counter 1 65536";
    QTest::newRow("plc halt") << "plc halt";
    QTest::newRow("plc two words") << "plc 5 stop";
    QTest::newRow("gateway delay") << "gateway delay 201";
    QTest::newRow("gateway maybe") << "gateway maybe";
    QTest::newRow("unknown fault") << "fault gremlins";
    QTest::newRow("fault scope") << "fault busy sometimes";
    QTest::newRow("fault after nothing") << "fault busy after";
    QTest::newRow("fault after a word") << "fault busy always after many";
    QTest::newRow("fault after a negative count") << "fault silence after -1";
    QTest::newRow("fault after then always") << "fault silence after 3 always";
    QTest::newRow("show 0") << "show 0";
    QTest::newRow("erase 129") << "erase 129";
    QTest::newRow("firmware without its minor") << "firmware 1";
    QTest::newRow("firmware 256") << "firmware 256 0 X";
    QTest::newRow("firmware minor a word") << "firmware 1 x ABC";
    QTest::newRow("firmware text too long")
        << QStringLiteral("firmware 1 2 ") + QString(120, QLatin1Char('x'));
    QTest::newRow("program sideways") << "program sideways";
    QTest::newRow("program reset alone") << "program reset";
    QTest::newRow("send nothing") << "send";
    QTest::newRow("send to nowhere") << "send nowhere 00";
    QTest::newRow("send half a byte") << "send receiver 8";
}

void TestSimConsole::badArgumentsChangeNothing()
{
    QFETCH(QString, command);
    Simulator s(QDir::tempPath());
    Console console(s);
    console.execute(QStringLiteral("demo"));
    const QString before = console.execute(QStringLiteral("status"))
        + console.execute(QStringLiteral("memory")) + console.execute(QStringLiteral("counters"));
    QVERIFY(console.execute(command).startsWith(QLatin1String("usage: ")));
    QCOMPARE(console.execute(QStringLiteral("status")) + console.execute(QStringLiteral("memory"))
            + console.execute(QStringLiteral("counters")),
        before);
}

void TestSimConsole::faultCommandsReachTheBoardLine()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    const char *writeEnable = "00 01 08 18 01 FE";
    console.execute(QStringLiteral("fault busy"));
    QCOMPARE(answerTo(s, writeEnable), withCrc(hexBytes("00 01 06 FF")));
    QCOMPARE(answerTo(s, writeEnable), hexBytes("00 01 06 18 94 47"));

    QCOMPARE(console.execute(QStringLiteral("fault silence always")),
        QStringLiteral("faults: silence (until cleared)"));
    QVERIFY(answerTo(s, writeEnable).isEmpty());
    QVERIFY(answerTo(s, writeEnable).isEmpty());
    QCOMPARE(console.execute(QStringLiteral("clear")), QStringLiteral("faults cleared"));
    QCOMPARE(answerTo(s, writeEnable), hexBytes("00 01 06 18 94 47"));
}

// "The board goes silent at index 50": a read-all answered up to index 49.
void TestSimConsole::faultsStartAfterRequests()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("fault silence always after 49")),
        QStringLiteral("faults: silence (until cleared, after 49 more requests)"));
    QByteArray read = hexBytes("00 01 89 01 74 00 00");
    for (int index = 1; index <= 52; ++index) {
        read[5] = char(index);
        QCOMPARE(answerTo(s, qPrintable(spacedHex(read))).isEmpty(), index >= 50);
    }
    QCOMPARE(console.execute(QStringLiteral("faults")),
        QStringLiteral("faults: silence (until cleared)"));
}

void TestSimConsole::vanishAndPlug()
{
    QTemporaryDir dir;
    Simulator s(dir.path());
    QVERIFY(s.start());
    Console console(s);
    const QString link = s.boardLinkPath();
    QVERIFY(QFileInfo(link).isSymLink());
    console.execute(QStringLiteral("fault vanish"));
    QVERIFY(!s.isBoardPresent());
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QVERIFY(console.execute(QStringLiteral("status")).contains(QLatin1String("(unplugged)")));
    const QString out = console.execute(QStringLiteral("plug"));
    QVERIFY(s.isBoardPresent());
    QCOMPARE(out, QStringLiteral("board: %1 -> %2").arg(link, s.boardDevicePath()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), s.boardDevicePath());
}

void TestSimConsole::dumpAndLoadFiles()
{
    QTemporaryDir dir;
    Simulator s(dir.path());
    Console console(s);
    console.execute(QStringLiteral("demo"));
    const CommandStore demo = s.board().memory();
    const QString file = dir.filePath(QStringLiteral("all.txt"));

    QCOMPARE(console.execute(QStringLiteral("dump ") + file),
        QStringLiteral("3 command(s) written to ") + file);
    console.execute(QStringLiteral("erase all"));
    QVERIFY(s.board().memory().usedIndices().isEmpty());
    QVERIFY(console.execute(QStringLiteral("load ") + file).contains(QLatin1String("VOL +")));
    QCOMPARE(s.board().memory().usedIndices(), demo.usedIndices());
    for (int i : demo.usedIndices())
        QCOMPARE(*s.board().memory().record(i), *demo.record(i));

    QFile broken(dir.filePath(QStringLiteral("broken.txt")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("[INDEX]\r\n99\r\n");
    broken.close();
    console.execute(QStringLiteral("erase 2"));
    QCOMPARE(console.execute(QStringLiteral("load ") + broken.fileName()),
        broken.fileName()
            + QStringLiteral(": line 2: index 153 is outside 01-80; memory "
                             "unchanged"));
    QCOMPARE(s.board().memory().usedIndices(), QList<int>({1, 3}));
    QVERIFY(console.execute(QStringLiteral("load ") + dir.filePath(QStringLiteral("none")))
                .startsWith(QLatin1String("cannot read")));
}

void TestSimConsole::memoryAndTransmissionsAreListed()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("transmitted")), QStringLiteral("nothing transmitted"));
    console.execute(QStringLiteral("demo"));
    const QString memory = console.execute(QStringLiteral("memory"));
    QVERIFY2(memory.contains(QRegularExpression(
                 QStringLiteral("^  1  \"TV ON\" 38 kHz"), QRegularExpression::MultilineOption)),
        qPrintable(memory));
    QVERIFY(memory.contains(QLatin1String("every 110 ms")));
    QVERIFY(console.execute(QStringLiteral("show 1"))
                .contains(QLatin1String("config: 54 56 20 4F 4E 00")));

    answerTo(s, "00 01 08 01 73 03");
    answerTo(s, "00 01 08 01 73 09");
    QCOMPARE(console.execute(QStringLiteral("transmitted")),
        QStringLiteral("transmitted command 3\ntransmitted command 9"));

    QCOMPARE(console.execute(QStringLiteral("deleted")), QStringLiteral("nothing deleted"));
    answerTo(s, "00 01 08 18 01 FE");
    answerTo(s, "00 01 08 01 75 02");
    answerTo(s, "00 01 08 18 01 FE");
    answerTo(s, "00 01 08 01 75 FF");
    QCOMPARE(console.execute(QStringLiteral("deleted")),
        QStringLiteral("deleted command 2\ndeleted all commands"));
    QVERIFY(console.execute(QStringLiteral("status"))
                .contains(QLatin1String("2 transmission(s), 2 delete(s) carried out")));
}

// Every command the help names is one the console knows.
void TestSimConsole::helpNamesOnlyKnownCommands()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    const QRegularExpression entry(
        QStringLiteral("^  ([a-z]+)"), QRegularExpression::MultilineOption);
    int seen = 0;
    for (const auto &m : entry.globalMatch(console.help())) {
        const QString out = console.execute(m.captured(1));
        QVERIFY2(!out.startsWith(QLatin1String("unknown command")), qPrintable(m.captured(1)));
        ++seen;
    }
    QVERIFY(seen > 0);
    QVERIFY(console.execute(QStringLiteral("frobnicate")).startsWith(QLatin1String("unknown")));
}

void TestSimConsole::quitAsksToQuit()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QSignalSpy spy(&console, &Console::quitRequested);
    console.execute(QStringLiteral("status"));
    QCOMPARE(spy.count(), 0);
    console.execute(QStringLiteral("quit"));
    QCOMPARE(spy.count(), 1);
}

void TestSimConsole::programCommandsChooseWhatTheBoardRuns()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("program reset bootloader")),
        QStringLiteral("runs the application; a software reset starts the bootloader"));
    QVERIFY(!answerTo(s, "00 01 88 01 74 FA").isEmpty());
    answerTo(s, "00 01 0D 02 53 57 52 45 53 45 54");
    QCOMPARE(s.board().program(), Board::Program::Bootloader);
    QVERIFY(answerTo(s, "00 01 88 01 74 FA").isEmpty());
    QVERIFY(console.execute(QStringLiteral("status"))
                .contains(QLatin1String("runs the bootloader; a software reset starts the "
                                        "bootloader")));
    QCOMPARE(console.execute(QStringLiteral("program APPLICATION")),
        QStringLiteral("runs the application; a software reset starts the bootloader"));
    QVERIFY(!answerTo(s, "00 01 88 01 74 FA").isEmpty());
}

void TestSimConsole::firmwareIsWhatTheBoardReports()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("firmware 2 7 BANCO   PROVA")),
        QStringLiteral("firmware 2.7, identification \"BANCO PROVA\""));
    QCOMPARE(answerTo(s, "00 01 86 03"),
        withCrc(hexBytes("00 01 93 03 02 07 42 41 4E 43 4F 20 50 52 4F 56 41")));
    // A version alone keeps the text.
    console.execute(QStringLiteral("firmware 3 0"));
    QCOMPARE(answerTo(s, "00 01 86 03"),
        withCrc(hexBytes("00 01 93 03 03 00 42 41 4E 43 4F 20 50 52 4F 56 41")));
    QCOMPARE(console.execute(QStringLiteral("firmware")),
        QStringLiteral("firmware 3.0, identification \"BANCO PROVA\""));
}

void TestSimConsole::statusShowsTheBoardsState()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    console.execute(QStringLiteral("mode 5"));
    console.execute(QStringLiteral("counter 8 12"));
    console.execute(QStringLiteral("firmware 1 7 ABC"));
    QCOMPARE(
        console.execute(QStringLiteral("plc stop")), QStringLiteral("PLC address 5 in stop mode"));
    const QString status = console.execute(QStringLiteral("status"));
    for (const char *line : {"board address 1, speed 57600 baud (tool's port at 0), mode 5 "
                             "(setpoint, heat only)",
             "firmware 1.7, identification \"ABC\"", "counters 1 0 0 0 0 0 0 0 12",
             "gateway on, PLC address 5 in stop mode, delay 50 ms"})
        QVERIFY2(status.split(QLatin1Char('\n')).contains(QLatin1String(line)), qPrintable(status));
}

void TestSimConsole::sentBytesAreRead_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<WireOutput>("output");
    QTest::newRow("spaced bytes") << "85 03 64" << WireOutput{{0, hexBytes("85 03 64")}};
    QTest::newRow("joined bytes") << "850364 0300" << WireOutput{{0, hexBytes("85 03 64 03 00")}};
    QTest::newRow("a pause starts a piece")
        << "85 +20 03 00 +0 ff"
        << WireOutput{{0, hexBytes("85")}, {20, hexBytes("03 00")}, {0, hexBytes("FF")}};
    QTest::newRow("a pause first") << "+5 AA" << WireOutput{{5, hexBytes("AA")}};
    QTest::newRow("half a byte") << "850" << WireOutput{};
    QTest::newRow("a prefix") << "0x85" << WireOutput{};
    QTest::newRow("a pause with no bytes after it") << "85 +20" << WireOutput{};
    QTest::newRow("a pause that is no number") << "85 +x 03" << WireOutput{};
    QTest::newRow("no bytes at all") << "" << WireOutput{};
}

void TestSimConsole::sentBytesAreRead()
{
    QFETCH(QString, words);
    QFETCH(WireOutput, output);
    const std::optional<WireOutput> read
        = ConsoleCommands::wireOutput(words.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    QCOMPARE(read.value_or(WireOutput{}), output);
}

void TestSimConsole::sendToAnUnpluggedBoardSendsNothing()
{
    QTemporaryDir dir;
    Simulator s(dir.path());
    QVERIFY(s.start());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("send board 00 01")),
        QStringLiteral("board: 2 byte(s) sent unprompted"));
    console.execute(QStringLiteral("fault vanish"));
    QCOMPARE(console.execute(QStringLiteral("send board 00 01")),
        QStringLiteral("board is unplugged: nothing sent"));
    QCOMPARE(console.execute(QStringLiteral("send receiver 00 01")),
        QStringLiteral("receiver: 2 byte(s) sent unprompted"));
}

QTEST_GUILESS_MAIN(TestSimConsole)
#include "tst_sim_console.moc"
