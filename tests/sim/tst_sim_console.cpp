// The simulator's operator console.

#include "Bytes.h"
#include "Crc16.h"
#include "Simulator.h"
#include "TestMain.h"
#include "console/Console.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"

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
    if (what == QLatin1String("think"))
        return s.board().thinkMs();
    if (what == QLatin1String("counter3"))
        return s.board().counter(3);
    if (what == QLatin1String("capacity"))
        return s.board().memory().capacityBlocks();
    if (what == QLatin1String("wire"))
        return s.wireDelay();
    if (what == QLatin1String("timeout"))
        return s.instrument().timeoutRegister();
    if (what == QLatin1String("loopback"))
        return s.instrument().loopback();
    if (what == QLatin1String("receiver speed"))
        return s.receiver().speed();
    return -1;
}

QByteArray simulatorAnswerTo(Simulator &s, const char *spaced)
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
    void boardDelayHoldsEveryAnswer();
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
    void captureCommandsSend_data();
    void captureCommandsSend();
    void longCaptureIsOverlong();
    void captureFiles_data();
    void captureFiles();
    void captureShapes_data();
    void captureShapes();
    void receiverFaultsLeaveTheBoardAlone();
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
    QTest::newRow("board delay") << "board delay 20"
                                 << "think" << 20;
    QTest::newRow("counter") << "counter 3 500"
                             << "counter3" << 500;
    QTest::newRow("capacity") << "capacity 16"
                              << "capacity" << 16;
    QTest::newRow("wire") << "wire on"
                          << "wire" << 1;
    QTest::newRow("upper case and blanks") << "  MODE   2 "
                                           << "mode" << 2;
    QTest::newRow("receiver timeout") << "receiver timeout 25"
                                      << "timeout" << 25;
    QTest::newRow("receiver timeout at its top") << "receiver timeout 250"
                                                 << "timeout" << 250;
    QTest::newRow("receiver loopback") << "Receiver Loopback ON"
                                       << "loopback" << 1;
    QTest::newRow("receiver speed") << "receiver speed 9600"
                                    << "receiver speed" << 9600;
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
            || what == QLatin1String("wire") || what == QLatin1String("running")
            || what == QLatin1String("loopback"),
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
    QTest::newRow("board delay too long") << "board delay 10001";
    QTest::newRow("board delay a word") << "board delay soon";
    QTest::newRow("board sideways") << "board sideways";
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
    QTest::newRow("receiver timeout 0") << "receiver timeout 0";
    QTest::newRow("receiver timeout 251") << "receiver timeout 251";
    QTest::newRow("receiver loopback maybe") << "receiver loopback maybe";
    QTest::newRow("receiver speed not a line speed") << "receiver speed 12345";
    QTest::newRow("receiver sideways") << "receiver sideways";
    QTest::newRow("capture of nothing") << "capture hex";
    QTest::newRow("capture half a byte") << "capture hex 0";
    QTest::newRow("capture spaced bytes") << "capture hex 00 FF 38";
    QTest::newRow("capture carrier 0") << "capture hex 00FF 0";
    QTest::newRow("capture carrier 256") << "capture hex 00FF 256";
    QTest::newRow("capture nec address 256") << "capture nec 256 1";
    QTest::newRow("capture nec one number") << "capture nec 4";
    QTest::newRow("capture rc5 address 32") << "capture rc5 32 0";
    QTest::newRow("capture rc5 command 64") << "capture rc5 0 64";
    QTest::newRow("capture sony command 128") << "capture sony 128 0";
    QTest::newRow("capture sony address 32") << "capture sony 0 32";
    QTest::newRow("capture long too short") << "capture long 7";
    QTest::newRow("capture long a word") << "capture long many";
    QTest::newRow("capture file without a path") << "capture file";
    QTest::newRow("capture teleport") << "capture teleport";
    QTest::newRow("shape split in one") << "capture shape split 1 10";
    QTest::newRow("shape split without a gap") << "capture shape split 2";
    QTest::newRow("shape declared without a sign") << "capture shape declared 3";
    QTest::newRow("shape copies 11") << "capture shape copies 11";
    QTest::newRow("shape noise half a byte") << "capture shape noise 5";
    QTest::newRow("shape with a stray word") << "capture shape twice bogus";
    QTest::newRow("receiver fault unknown") << "fault receiver gremlins";
    QTest::newRow("receiver fault scope") << "fault receiver busy sometimes";
    QTest::newRow("plug sideways") << "plug sideways";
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
    QVERIFY(s.instrument().captures().isEmpty());
}

void TestSimConsole::faultCommandsReachTheBoardLine()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    const char *writeEnable = "00 01 08 18 01 FE";
    console.execute(QStringLiteral("fault busy"));
    QCOMPARE(simulatorAnswerTo(s, writeEnable), withCrc(hexBytes("00 01 06 FF")));
    QCOMPARE(simulatorAnswerTo(s, writeEnable), hexBytes("00 01 06 18 94 47"));

    QCOMPARE(console.execute(QStringLiteral("fault silence always")),
        QStringLiteral("faults: silence (until cleared)"));
    QVERIFY(simulatorAnswerTo(s, writeEnable).isEmpty());
    QVERIFY(simulatorAnswerTo(s, writeEnable).isEmpty());
    QCOMPARE(console.execute(QStringLiteral("clear")), QStringLiteral("faults cleared"));
    QCOMPARE(simulatorAnswerTo(s, writeEnable), hexBytes("00 01 06 18 94 47"));
}

// The think time comes before every answer of the board's, after the
// gateway's own delay when the PLC forwards it; a silent board sends nothing.
void TestSimConsole::boardDelayHoldsEveryAnswer()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    const QByteArray writeEnable = withCrc(hexBytes("00 01 08 18 01 FE"));
    QCOMPARE(s.boardLine().handleFrame(writeEnable).value(0).pauseMs, 0);
    QVERIFY(console.execute(QStringLiteral("board delay 15")).contains(QLatin1String("15 ms")));
    for (const char *read : {"00 01 89 01 74 01 00", "00 01 86 01"}) {
        const WireOutput out = s.boardLine().handleFrame(withCrc(hexBytes(read)));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].pauseMs, 15);
    }
    QVERIFY(console.execute(QStringLiteral("status")).contains(QLatin1String("15 ms")));

    // Mode read for board 1 through the PLC at address 5.
    console.execute(QStringLiteral("gateway on"));
    console.execute(QStringLiteral("gateway delay 40"));
    const WireOutput forwarded
        = s.boardLine().handleFrame(hexBytes("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60"));
    QCOMPARE(forwarded.size(), 1);
    QCOMPARE(forwarded[0].pauseMs, 55);

    console.execute(QStringLiteral("fault silence"));
    QVERIFY(s.boardLine().handleFrame(writeEnable).isEmpty());
    console.execute(QStringLiteral("board delay 0"));
    QCOMPARE(s.boardLine().handleFrame(writeEnable).value(0).pauseMs, 0);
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
        QCOMPARE(simulatorAnswerTo(s, qPrintable(spacedHex(read))).isEmpty(), index >= 50);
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

    simulatorAnswerTo(s, "00 01 08 01 73 03");
    simulatorAnswerTo(s, "00 01 08 01 73 09");
    QCOMPARE(console.execute(QStringLiteral("transmitted")),
        QStringLiteral("transmitted command 3\ntransmitted command 9"));

    QCOMPARE(console.execute(QStringLiteral("deleted")), QStringLiteral("nothing deleted"));
    simulatorAnswerTo(s, "00 01 08 18 01 FE");
    simulatorAnswerTo(s, "00 01 08 01 75 02");
    simulatorAnswerTo(s, "00 01 08 18 01 FE");
    simulatorAnswerTo(s, "00 01 08 01 75 FF");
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
    QVERIFY(!simulatorAnswerTo(s, "00 01 88 01 74 FA").isEmpty());
    simulatorAnswerTo(s, "00 01 0D 02 53 57 52 45 53 45 54");
    QCOMPARE(s.board().program(), Board::Program::Bootloader);
    QVERIFY(simulatorAnswerTo(s, "00 01 88 01 74 FA").isEmpty());
    QVERIFY(console.execute(QStringLiteral("status"))
                .contains(QLatin1String("runs the bootloader; a software reset starts the "
                                        "bootloader")));
    QCOMPARE(console.execute(QStringLiteral("program APPLICATION")),
        QStringLiteral("runs the application; a software reset starts the bootloader"));
    QVERIFY(!simulatorAnswerTo(s, "00 01 88 01 74 FA").isEmpty());
}

void TestSimConsole::firmwareIsWhatTheBoardReports()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(QStringLiteral("firmware 2 7 BANCO   PROVA")),
        QStringLiteral("firmware 2.7, identification \"BANCO PROVA\""));
    QCOMPARE(simulatorAnswerTo(s, "00 01 86 03"),
        withCrc(hexBytes("00 01 93 03 02 07 42 41 4E 43 4F 20 50 52 4F 56 41")));
    // A version alone keeps the text.
    console.execute(QStringLiteral("firmware 3 0"));
    QCOMPARE(simulatorAnswerTo(s, "00 01 86 03"),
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

void TestSimConsole::captureCommandsSend_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("hex") << "capture hex F0" << capturePacket(hexBytes("F0"), 38);
    QTest::newRow("hex at 56 kHz") << "capture hex 0ff0 56" << capturePacket(hexBytes("0F F0"), 56);
    QTest::newRow("NEC") << "capture nec 4 8" << capturePacket(IrWaveform::nec(4, 8), 38);
    QTest::newRow("NEC in hex") << "CAPTURE NEC 0x04 0x08"
                                << capturePacket(IrWaveform::nec(4, 8), 38);
    QTest::newRow("RC5") << "capture rc5 31 63"
                         << capturePacket(IrWaveform::rc5(31, 63, false), 36);
    QTest::newRow("Sony, command first")
        << "capture sony 18 1" << capturePacket(IrWaveform::sony12(18, 1), 40);
}

void TestSimConsole::captureCommandsSend()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, packet);
    Simulator s(QDir::tempPath());
    Console console(s);
    const QString out = console.execute(command);
    QVERIFY2(out.startsWith(QLatin1String("capture sent: ")), qPrintable(out));
    QCOMPARE(s.instrument().captures(), QList<QByteArray>{packet});
    QVERIFY(console.execute(QStringLiteral("status"))
                .contains(QLatin1String("capture shape plain, 1 capture(s) sent")));
}

// Past the 3000 bytes the tool's buffer holds: one-sample runs, the last a
// mark, then the fill; the count declares every run byte.
void TestSimConsole::longCaptureIsOverlong()
{
    Simulator s(QDir::tempPath());
    Console console(s);
    console.execute(QStringLiteral("capture long"));
    console.execute(QStringLiteral("capture long 3500"));
    QCOMPARE(s.instrument().captures().size(), 2);
    const QByteArray packet = s.instrument().captures().first();
    QCOMPARE(packet.size(), 3000);
    QCOMPARE(spacedHex(packet.right(7)), QStringLiteral("64 B2 0B 26 45 4E 44"));
    QCOMPARE(packet.at(packet.size() - 8), '\x81');
    const QByteArray runs = packet.left(2993);
    QCOMPARE(runs.count('\x81') + runs.count('\x01'), 2993);
    QCOMPARE(s.instrument().captures().last().size(), 3500);
}

void TestSimConsole::captureFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("as the tool writes it")
        << QByteArray("[NAME]\r\nTV ON\r\n[REPEAT]\r\n100\r\n[CARRIER]\r\n36\r\n[LEN]\r\n5\r\n"
                      "[FRAME]\r\n00 B5 09 \r\nA1 FF \r\n")
        << QString() << capturePacket(hexBytes("00 B5 09 A1 FF"), 36);
    QTest::newRow("bare LF, no carrier, no length")
        << QByteArray("[NAME]\nX\n[FRAME]\nF0F0\n  0f \n") << QString()
        << capturePacket(hexBytes("F0 F0 0F"), 38);
    QTest::newRow("empty values") << QByteArray(
        "[NAME]\r\n\r\n[REPEAT]\r\n\r\n[CARRIER]\r\n\r\n[LEN]\r\n\r\n[FRAME]\r\nFF\r\n")
                                  << QString() << capturePacket(hexBytes("FF"), 38);
    QTest::newRow("odd hex digits") << QByteArray("[FRAME]\r\nF0F\r\n")
                                    << "the frame has an odd number of hex digits" << QByteArray();
    QTest::newRow("not hex") << QByteArray("[FRAME]\r\nF0 ZZ\r\n")
                             << "the frame holds \"Z\", not hex" << QByteArray();
    QTest::newRow("length not the frame's")
        << QByteArray("[LEN]\r\n4\r\n[FRAME]\r\nFF\r\n") << "[LEN] says 4, the frame has 1 byte(s)"
        << QByteArray();
    QTest::newRow("carrier 300") << QByteArray("[CARRIER]\r\n300\r\n[FRAME]\r\nFF\r\n")
                                 << "line 2: carrier must be 1-255 kHz" << QByteArray();
    QTest::newRow("no frame") << QByteArray("[NAME]\r\nX\r\n") << "no frame" << QByteArray();
    QTest::newRow("a stray line") << QByteArray("hello\r\n[FRAME]\r\nFF\r\n")
                                  << "line 1: unexpected line \"hello\"" << QByteArray();
}

void TestSimConsole::captureFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QByteArray, packet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    Simulator s(dir.path());
    Console console(s);
    const QString out = console.execute(QStringLiteral("capture file ") + path);
    if (error.isEmpty()) {
        QVERIFY2(out.startsWith(QLatin1String("capture sent")), qPrintable(out));
        QCOMPARE(s.instrument().captures(), QList<QByteArray>{packet});
    } else {
        QCOMPARE(out, QStringLiteral("%1: %2; nothing sent").arg(path, error));
        QVERIFY(s.instrument().captures().isEmpty());
    }
    QVERIFY(console.execute(QStringLiteral("capture file ") + dir.filePath(QStringLiteral("none")))
                .startsWith(QLatin1String("cannot read")));
}

void TestSimConsole::captureShapes_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<CaptureShape>("shape");
    QTest::addColumn<QString>("shown");
    CaptureShape all;
    all.pieces = 4;
    all.gapMs = 20;
    all.copies = 2;
    all.noise = hexBytes("55 AA");
    all.declaredOffset = 2;
    QTest::newRow("everything") << "split 4 20 twice noise 55AA declared +2" << all
                                << "split 4 20, twice, noise 55 AA, declared +2";
    QTest::newRow("any order") << "declared +2 noise 55aa twice split 4 20" << all
                               << "split 4 20, twice, noise 55 AA, declared +2";
    CaptureShape copies;
    copies.copies = 3;
    copies.declaredOffset = -5;
    QTest::newRow("copies, fewer runs declared")
        << "copies 3 declared -5" << copies << "copies 3, declared -5";
    QTest::newRow("plain again") << "plain" << CaptureShape{} << "plain";
}

// A shape replaces the whole of the one before, and every capture after it
// goes out in it.
void TestSimConsole::captureShapes()
{
    QFETCH(QString, words);
    QFETCH(CaptureShape, shape);
    QFETCH(QString, shown);
    Simulator s(QDir::tempPath());
    Console console(s);
    console.execute(QStringLiteral("capture shape split 9 9 noise 00"));
    QCOMPARE(console.execute(QStringLiteral("capture shape ") + words),
        QStringLiteral("capture shape ") + shown);
    QCOMPARE(s.instrument().shape(), shape);
    console.execute(QStringLiteral("capture hex FF"));
    QCOMPARE(s.instrument().captures().last(), joined(shapedCapture(hexBytes("FF"), 38, shape)));
}

void TestSimConsole::receiverFaultsLeaveTheBoardAlone()
{
    QTemporaryDir dir;
    Simulator s(dir.path());
    QVERIFY(s.start());
    Console console(s);
    const QByteArray read = hexBytes("00 01 87 01 6F 19 0E");
    const QByteArray value = withCrc(hexBytes("00 01 88 01 6F 0A"));
    auto ask
        = [&s](const QByteArray &request) { return joined(s.receiver().handleFrame(request)); };

    QCOMPARE(console.execute(QStringLiteral("fault receiver crc")),
        QStringLiteral("receiver faults: crc (next answer)"));
    QCOMPARE(console.execute(QStringLiteral("faults")), QStringLiteral("faults: none"));
    QVERIFY(!crc16Check(ask(read)));
    QCOMPARE(simulatorAnswerTo(s, "00 01 08 18 01 FE"), hexBytes("00 01 06 18 94 47"));
    QCOMPARE(ask(read), value);

    console.execute(QStringLiteral("fault receiver silence always after 1"));
    QCOMPARE(console.execute(QStringLiteral("fault receiver")),
        QStringLiteral("receiver faults: silence (until cleared, after 1 more request)"));
    QCOMPARE(ask(read), value);
    QVERIFY(ask(read).isEmpty());
    // The board's clear is the board's.
    console.execute(QStringLiteral("clear"));
    QVERIFY(ask(read).isEmpty());
    QCOMPARE(console.execute(QStringLiteral("fault receiver clear")),
        QStringLiteral("receiver faults cleared"));
    QCOMPARE(ask(read), value);

    QCOMPARE(console.execute(QStringLiteral("fault receiver vanish")),
        QStringLiteral("receiver unplugged; plug receiver brings it back"));
    QVERIFY(s.isBoardPresent());
    QVERIFY(!s.isPresent(Simulator::Line::Receiver));
    QVERIFY(!QFileInfo(s.receiverLinkPath()).isSymLink());
    QVERIFY(console.execute(QStringLiteral("status"))
                .contains(QStringLiteral("receiver: %1 -> (unplugged)").arg(s.receiverLinkPath())));
    const QString plugged = console.execute(QStringLiteral("plug receiver"));
    QVERIFY(s.isPresent(Simulator::Line::Receiver));
    QCOMPARE(plugged,
        QStringLiteral("receiver: %1 -> %2").arg(s.receiverLinkPath(), s.receiverDevicePath()));
    QCOMPARE(QFileInfo(s.receiverLinkPath()).symLinkTarget(), s.receiverDevicePath());
}

TEVO7_TEST_GUILESS_MAIN(TestSimConsole)
#include "tst_sim_console.moc"
