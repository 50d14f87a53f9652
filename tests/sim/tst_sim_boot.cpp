// The board's bootloader as the tool reaches it: function 0xC2 frames at the
// board's address while the board runs its bootloader.

#include "SimBytes.h"
#include "Simulator.h"
#include "TestMain.h"
#include "console/Console.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sim;

namespace {

const QByteArray Reset = hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74");
const QByteArray VersionRead = hexBytes("00 01 87 C2 01 92 66");
const QByteArray ProcessorRead = hexBytes("00 01 87 C2 02 92 6C");
const QByteArray BlockVerified = hexBytes("00 01 08 C2 04 00 B7 50");
const QByteArray BlockNotVerified = hexBytes("00 01 08 C2 04 01 37 55");

// Sub-command 4 for the block at `address` (low byte first), to board 1.
QByteArray blockRequest(quint32 address, const QByteArray &bytes)
{
    QByteArray f = hexBytes("00 01 4A C2 04");
    f.append(char(address & 0xFF));
    f.append(char((address >> 8) & 0xFF));
    f.append(char((address >> 16) & 0xFF));
    f.append(bytes);
    return withCrc(f);
}

// The image byte at `address` of a test image: differs from block to block
// and within each block, and is never the erased 0xFF.
char imageByte(quint32 address)
{
    return char((address * 7 + (address >> 6)) % 0xFF);
}

QByteArray imageBlock(quint32 address)
{
    QByteArray b;
    for (quint32 i = 0; i < 64; ++i)
        b.append(imageByte(address + i));
    return b;
}

// A board line whose board was reset into its bootloader, as the tool's
// upgrade leaves it.
struct InBootloader
{
    InBootloader()
    {
        line.board().setProgramAfterReset(Board::Program::Bootloader);
        line.handleFrame(Reset);
    }
    Bootloader &boot() { return line.boot(); }
    QByteArray ask(const QByteArray &request) { return answerTo(line, request); }

    BoardLine line;
};

// Reads an Intel HEX text back into a memory of `size` erased bytes; checks
// every checksum. Empty when a line does not hold.
QByteArray readIntelHex(const QByteArray &text, qsizetype size)
{
    QByteArray memory(size, char(0xFF));
    quint32 upper = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!trimmed.startsWith(':') || !line.endsWith('\r'))
            return {};
        const QByteArray r = QByteArray::fromHex(trimmed.mid(1));
        quint8 sum = 0;
        for (char b : r)
            sum = quint8(sum + quint8(b));
        if (r.size() < 5 || sum != 0 || r.size() != quint8(r[0]) + 5)
            return {};
        const quint32 address = upper + (quint8(r[1]) << 8 | quint8(r[2]));
        const quint8 type = quint8(r[3]);
        if (type == 4)
            upper = quint32(quint8(r[4]) << 24 | quint8(r[5]) << 16);
        else if (type == 0)
            memory.replace(address, r[0], r.mid(4, quint8(r[0])));
    }
    return memory;
}

} // namespace

class TestSimBoot : public QObject
{
    Q_OBJECT
private slots:
    void subCommandsByteForByte_data();
    void subCommandsByteForByte();
    void applicationDoesNotAnswerForTheBootloader();
    void processorPerModel_data();
    void processorPerModel();
    void versionIsSettable();
    void blockResults_data();
    void blockResults();
    void fullUpgradeOfA4520();
    void lastBlocksOfA128KPart();
    void failingVerificationAtABlock();
    void silenceFromABlockOn();
    void flashTimeDelaysOnlyBlockAnswers();
    void reachedThroughTheGateway();
    void dumpIsIntelHex();
    void dumpOfAFullUpgradeReadsBack();
    void consoleSetsTheBootloader_data();
    void consoleSetsTheBootloader();
    void badConsoleArgumentsChangeNothing_data();
    void badConsoleArgumentsChangeNothing();
    void consoleFaultsLeaveAndDump();
    void eventsTellWhatHappened();
};

void TestSimBoot::subCommandsByteForByte_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("version") << VersionRead << hexBytes("00 01 89 C2 01 01 05 E9 93");
    QTest::newRow("processor: PIC18F4520 rev 7")
        << ProcessorRead << hexBytes("00 01 89 C2 02 87 10 FD DB");
    QTest::newRow("version without the read flag")
        << hexBytes("00 01 07 C2 01 18 65") << hexBytes("00 01 09 C2 01 01 05 55 90");
    QTest::newRow("start echoes its two bytes")
        << hexBytes("00 01 09 C2 03 AB CD AB 02") << hexBytes("00 01 09 C2 03 AB CD AB 02");
    QTest::newRow("first block") << blockRequest(0x800, QByteArray(64, 'x')) << BlockVerified;
    QTest::newRow("another address is not the board") << framed("00 02 87 C2 01") << QByteArray();
    QTest::newRow("unknown sub-command 10") << framed("00 01 87 C2 0A") << QByteArray();
    QTest::newRow("version with a byte too many") << framed("00 01 88 C2 01 00") << QByteArray();
    QTest::newRow("start with one byte") << framed("00 01 08 C2 03 AB") << QByteArray();
    QTest::newRow("block one byte short")
        << withCrc(hexBytes("00 01 49 C2 04 00 08 00") + QByteArray(63, 'x')) << QByteArray();
    QTest::newRow("no sub-command") << framed("00 01 86 C2") << QByteArray();
    QTest::newRow("the application's mode read") << framed("00 01 88 01 74 FA") << QByteArray();
}

void TestSimBoot::subCommandsByteForByte()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    InBootloader b;
    QCOMPARE(spacedHex(b.ask(request)), spacedHex(answer));
}

void TestSimBoot::applicationDoesNotAnswerForTheBootloader()
{
    BoardLine line;
    QCOMPARE(answerTo(line, VersionRead), hexBytes("00 01 06 00 94 17"));
    QCOMPARE(
        answerTo(line, blockRequest(0x800, QByteArray(64, 'x'))), hexBytes("00 01 06 00 94 17"));
    QVERIFY(line.boot().blockWrites().isEmpty());
    QCOMPARE(line.boot().memory().count(char(0xFF)), line.boot().memory().size());
}

void TestSimBoot::processorPerModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("memoryBytes");
    QTest::newRow("PIC18F4520 rev 0")
        << "PIC18F4520" << 0 << framed("00 01 89 C2 02 80 10") << 0x8000;
    QTest::newRow("PIC18F6527") << "PIC18F6527" << 3 << framed("00 01 89 C2 02 43 13") << 0xC000;
    QTest::newRow("PIC18F8622") << "pic18f8622" << 31 << framed("00 01 89 C2 02 BF 13") << 0x10000;
    QTest::newRow("PIC18F8627") << "PIC18F8627" << 1 << framed("00 01 89 C2 02 E1 13") << 0x18000;
    QTest::newRow("PIC18F6722") << "PIC18F6722" << 2 << framed("00 01 89 C2 02 02 14") << 0x20000;
    QTest::newRow("PIC18F8722") << "PIC18F8722" << 7 << framed("00 01 89 C2 02 27 14") << 0x20000;
    QTest::newRow("PIC18F14K22") << "PIC18F14K22" << 4 << framed("00 01 89 C2 02 24 4F") << 0x4000;
}

void TestSimBoot::processorPerModel()
{
    QFETCH(QString, model);
    QFETCH(int, revision);
    QFETCH(QByteArray, answer);
    QFETCH(int, memoryBytes);
    InBootloader b;
    QVERIFY(PicModel::named(model));
    b.boot().setModel(*PicModel::named(model));
    b.boot().setRevision(revision);
    QCOMPARE(spacedHex(b.ask(ProcessorRead)), spacedHex(answer));
    QCOMPARE(b.boot().memory().size(), memoryBytes);
    QCOMPARE(b.boot().memory().count(char(0xFF)), memoryBytes);
}

void TestSimBoot::versionIsSettable()
{
    InBootloader b;
    b.boot().setVersion({2, 123});
    QCOMPARE(b.ask(VersionRead), framed("00 01 89 C2 01 02 7B"));
    // An id no model has is answered as it is, and keeps the memory.
    b.ask(blockRequest(0x800, QByteArray(64, 'x')));
    b.boot().setDeviceIdWord(0x1234);
    QCOMPARE(b.ask(ProcessorRead), framed("00 01 89 C2 02 34 12"));
    QCOMPARE(b.boot().memory().mid(0x800, 64), QByteArray(64, 'x'));
    QCOMPARE(b.boot().modelName(), QStringLiteral("unknown"));
    // The id of a model is that part, new and erased.
    b.boot().setDeviceIdWord(0x1425);
    QCOMPARE(b.boot().modelName(), QStringLiteral("PIC18F8722"));
    QCOMPARE(b.boot().revision(), 5);
    QCOMPARE(b.boot().memory().size(), 0x20000);
    QCOMPARE(b.boot().memory().mid(0x800, 64), QByteArray(64, char(0xFF)));
}

void TestSimBoot::blockResults_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("result");
    QTest::newRow("first writable") << "PIC18F4520" << quint32(0x800) << 0;
    QTest::newRow("last of a 4520") << "PIC18F4520" << quint32(0x7FC0) << 0;
    QTest::newRow("past a 4520") << "PIC18F4520" << quint32(0x8000) << 4;
    QTest::newRow("the bootloader's own") << "PIC18F4520" << quint32(0x7C0) << 2;
    QTest::newRow("address 0") << "PIC18F4520" << quint32(0) << 2;
    QTest::newRow("not a multiple of 64") << "PIC18F4520" << quint32(0x820) << 3;
    QTest::newRow("top of a 128 KB part") << "PIC18F8722" << quint32(0x1FFC0) << 0;
    QTest::newRow("past a 128 KB part") << "PIC18F8722" << quint32(0x20000) << 4;
    QTest::newRow("highest address") << "PIC18F8722" << quint32(0xFFFFC0) << 4;
}

void TestSimBoot::blockResults()
{
    QFETCH(QString, model);
    QFETCH(quint32, address);
    QFETCH(int, result);
    InBootloader b;
    b.boot().setModel(*PicModel::named(model));
    const QByteArray before = b.boot().memory();
    QByteArray expected = hexBytes("00 01 08 C2 04");
    expected.append(char(result));
    QCOMPARE(b.ask(blockRequest(address, imageBlock(address))), withCrc(expected));
    QCOMPARE(b.boot().blockWrites(), QList<quint32>{address});
    QByteArray after = before;
    if (result == 0)
        after.replace(address, 64, imageBlock(address));
    QVERIFY(b.boot().memory() == after);
}

// What the tool's upgrade sends for a PIC18F4520: the start, then 480
// blocks from 0x800 to 0x7FC0.
void TestSimBoot::fullUpgradeOfA4520()
{
    InBootloader b;
    QCOMPARE(b.ask(framed("00 01 09 C2 03 5A A5")), framed("00 01 09 C2 03 5A A5"));
    QList<quint32> sent;
    for (quint32 a = 0x800; a <= 0x7FFF; a += 64) {
        sent.append(a);
        QCOMPARE(b.ask(blockRequest(a, imageBlock(a))), BlockVerified);
    }
    QCOMPARE(sent.size(), 480);
    QCOMPARE(b.boot().blockWrites(), sent);
    QCOMPARE(b.boot().startBytes(), std::optional<QByteArray>(hexBytes("5A A5")));
    const QByteArray memory = b.boot().memory();
    QCOMPARE(memory.size(), 0x8000);
    QCOMPARE(memory.left(0x800), QByteArray(0x800, char(0xFF)));
    for (quint32 a = 0x800; a < 0x8000; ++a)
        if (memory[a] != imageByte(a))
            QFAIL(qPrintable(QStringLiteral("byte 0x%1 differs").arg(a, 0, 16)));
}

// The upgrade of a 128 KB part ends at 0x1EFC0; the part goes on to 0x1FFFF.
void TestSimBoot::lastBlocksOfA128KPart()
{
    InBootloader b;
    b.boot().setModel(*PicModel::named(QStringLiteral("PIC18F8722")));
    for (quint32 a : {0x1EFC0u, 0x1F000u, 0x10000u})
        QCOMPARE(b.ask(blockRequest(a, imageBlock(a))), BlockVerified);
    QCOMPARE(b.boot().memory().mid(0x1EFC0, 64), imageBlock(0x1EFC0));
    QCOMPARE(b.boot().memory().mid(0x10000, 64), imageBlock(0x10000));
    QCOMPARE(b.boot().memory().mid(0xFFC0, 64), QByteArray(64, char(0xFF)));
}

void TestSimBoot::failingVerificationAtABlock()
{
    InBootloader b;
    b.boot().setFailAt(0x1000);
    for (quint32 a = 0x800; a < 0x1000; a += 64)
        QCOMPARE(b.ask(blockRequest(a, imageBlock(a))), BlockVerified);
    QCOMPARE(b.ask(blockRequest(0x1000, imageBlock(0x1000))), BlockNotVerified);
    QCOMPARE(b.boot().memory().mid(0x1000, 64), QByteArray(64, char(0xFF)));
    // It fails every time, even for bytes the memory already holds.
    QCOMPARE(b.ask(blockRequest(0x1000, QByteArray(64, char(0xFF)))), BlockNotVerified);
    // Other blocks are not touched by it.
    QCOMPARE(b.ask(blockRequest(0x1040, imageBlock(0x1040))), BlockVerified);
    QCOMPARE(b.boot().memory().mid(0xFC0, 64), imageBlock(0xFC0));

    b.boot().setFailAt(std::nullopt);
    QCOMPARE(b.ask(blockRequest(0x1000, imageBlock(0x1000))), BlockVerified);
    QCOMPARE(b.boot().memory().mid(0x1000, 64), imageBlock(0x1000));
}

void TestSimBoot::silenceFromABlockOn()
{
    InBootloader b;
    b.boot().setSilentAt(0x840);
    QCOMPARE(b.ask(blockRequest(0x800, imageBlock(0x800))), BlockVerified);
    QVERIFY(b.ask(blockRequest(0x840, imageBlock(0x840))).isEmpty());
    QVERIFY(b.boot().isHung());
    QCOMPARE(b.boot().memory().mid(0x840, 64), QByteArray(64, char(0xFF)));
    // Nothing is answered any more, not even the polls.
    QVERIFY(b.ask(VersionRead).isEmpty());
    QVERIFY(b.ask(ProcessorRead).isEmpty());
    QVERIFY(b.ask(blockRequest(0x880, imageBlock(0x880))).isEmpty());
    QCOMPARE(b.boot().blockWrites(), (QList<quint32>{0x800, 0x840}));

    // A restart wakes it; the fault stays for the next run.
    b.line.board().setProgram(Board::Program::Bootloader);
    QVERIFY(!b.boot().isHung());
    QVERIFY(!b.ask(VersionRead).isEmpty());
    QVERIFY(b.ask(blockRequest(0x840, imageBlock(0x840))).isEmpty());
    // Clearing the fault wakes it too.
    b.boot().setSilentAt(std::nullopt);
    QCOMPARE(b.ask(blockRequest(0x840, imageBlock(0x840))), BlockVerified);
}

void TestSimBoot::flashTimeDelaysOnlyBlockAnswers()
{
    InBootloader b;
    const QByteArray block = blockRequest(0x800, imageBlock(0x800));
    QCOMPARE(b.line.handleFrame(block), (WireOutput{{Bootloader::DefaultFlashMs, BlockVerified}}));
    b.boot().setFlashMs(25);
    QCOMPARE(b.line.handleFrame(block), (WireOutput{{25, BlockVerified}}));
    QCOMPARE(b.line.handleFrame(VersionRead), (WireOutput{{0, framed("00 01 89 C2 01 01 05")}}));
    QCOMPARE(b.line.handleFrame(framed("00 01 09 C2 03 00 00")),
        (WireOutput{{0, framed("00 01 09 C2 03 00 00")}}));
    // A block that is not flashed is answered after the same time: the
    // bootloader checks before it answers.
    QCOMPARE(b.line.handleFrame(blockRequest(0x400, imageBlock(0x400))).value(0).pauseMs, 25);
    // An answer that a fault takes away leaves no pause for the next one.
    b.line.faults().set(Fault::Silence);
    QVERIFY(b.line.handleFrame(block).isEmpty());
    QCOMPARE(b.line.handleFrame(VersionRead).value(0).pauseMs, 0);
}

void TestSimBoot::reachedThroughTheGateway()
{
    InBootloader b;
    // Block 0x800 for board 1, wrapped for the PLC at address 5: the inner
    // frame carries 00 00 in place of its CRC.
    QByteArray inner = blockRequest(0x800, imageBlock(0x800));
    inner.chop(2);
    const QByteArray envelope = withCrc(hexBytes("00 05 54 01 82 01") + inner + hexBytes("00 00"));
    const WireOutput out = b.line.handleFrame(envelope);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].pauseMs, VarnelGateway::DefaultDelayMs + Bootloader::DefaultFlashMs);
    QCOMPARE(out[0].bytes, withCrc(hexBytes("00 05 10 01 82 01") + BlockVerified));
    QCOMPARE(b.boot().memory().mid(0x800, 64), imageBlock(0x800));
}

// Records of 16 bytes, an extended linear address record before each 64 KB
// page used, erased rows left out.
void TestSimBoot::dumpIsIntelHex()
{
    InBootloader b;
    b.boot().setModel(*PicModel::named(QStringLiteral("PIC18F8722")));
    QByteArray counting;
    for (int i = 0; i < 64; ++i)
        counting.append(char(i));
    b.ask(blockRequest(0x800, counting));
    b.ask(blockRequest(0x1EFC0, QByteArray(64, char(0xA5))));
    QCOMPARE(b.boot().intelHex(),
        QByteArray(":020000040000FA\r\n"
                   ":10080000000102030405060708090A0B0C0D0E0F70\r\n"
                   ":10081000101112131415161718191A1B1C1D1E1F60\r\n"
                   ":10082000202122232425262728292A2B2C2D2E2F50\r\n"
                   ":10083000303132333435363738393A3B3C3D3E3F40\r\n"
                   ":020000040001F9\r\n"
                   ":10EFC000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5F1\r\n"
                   ":10EFD000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5E1\r\n"
                   ":10EFE000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5D1\r\n"
                   ":10EFF000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5C1\r\n"
                   ":00000001FF\r\n"));
    b.boot().erase();
    QCOMPARE(b.boot().intelHex(), QByteArray(":00000001FF\r\n"));
}

void TestSimBoot::dumpOfAFullUpgradeReadsBack()
{
    InBootloader b;
    b.boot().setModel(*PicModel::named(QStringLiteral("PIC18F6627")));
    for (quint32 a = 0x800; a <= 0x17FFF; a += 64)
        QCOMPARE(b.ask(blockRequest(a, imageBlock(a))), BlockVerified);
    const QByteArray memory = b.boot().memory();
    QCOMPARE(readIntelHex(b.boot().intelHex(), memory.size()), memory);
}

void TestSimBoot::consoleSetsTheBootloader_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("model") << "boot model pic18f8722"
                           << "bootloader 1.05, PIC18F8722 (device id 0x1420) rev 7, 131072 bytes"
                           << ProcessorRead << framed("00 01 89 C2 02 27 14");
    QTest::newRow("id of no model")
        << "boot id 0x1234"
        << "bootloader 1.05, unknown (device id 0x1220) rev 20, 32768 bytes" << ProcessorRead
        << framed("00 01 89 C2 02 34 12");
    QTest::newRow("id in decimal")
        << "boot id 4999"
        << "bootloader 1.05, PIC18F6622 (device id 0x1380) rev 7, 65536 bytes" << ProcessorRead
        << framed("00 01 89 C2 02 87 13");
    QTest::newRow("revision")
        << "boot revision 31"
        << "bootloader 1.05, PIC18F4520 (device id 0x1080) rev 31, 32768 bytes" << ProcessorRead
        << framed("00 01 89 C2 02 9F 10");
    QTest::newRow("version") << "boot version 2 23"
                             << "bootloader 2.23, PIC18F4520 (device id 0x1080) rev 7, 32768 bytes"
                             << VersionRead << framed("00 01 89 C2 01 02 17");
    QTest::newRow("fail") << "boot fail 0x800"
                          << "bootloader flash 4 ms per block, fail at 0x000800, silent at off"
                          << blockRequest(0x800, imageBlock(0x800)) << BlockNotVerified;
    QTest::newRow("silent") << "boot silent 2048"
                            << "bootloader flash 4 ms per block, fail at off, silent at 0x000800"
                            << blockRequest(0x800, imageBlock(0x800)) << QByteArray();
    // The block is written; its answer, an intact frame, lacks the result.
    QTest::newRow("short") << "boot short 0x800"
                           << "bootloader flash 4 ms per block, fail at off, silent at off, "
                              "short answer at 0x000800"
                           << blockRequest(0x800, imageBlock(0x800)) << framed("00 01 07 C2 04");
}

void TestSimBoot::consoleSetsTheBootloader()
{
    QFETCH(QString, command);
    QFETCH(QString, printed);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    Simulator s(QDir::tempPath());
    Console console(s);
    console.execute(QStringLiteral("program bootloader"));
    QCOMPARE(console.execute(command), printed);
    QCOMPARE(spacedHex(joined(s.boardLine().handleFrame(request))), spacedHex(answer));
    if (command.startsWith(QLatin1String("boot short"))) {
        QCOMPARE(s.bootloader().memory().mid(0x800, 64), imageBlock(0x800));
        console.execute(QStringLiteral("boot short off"));
        QCOMPARE(joined(s.boardLine().handleFrame(request)), BlockVerified);
    }
}

void TestSimBoot::badConsoleArgumentsChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("unknown model") << "boot model PIC16F84";
    QTest::newRow("two models") << "boot model PIC18F4520 PIC18F8722";
    QTest::newRow("id too big") << "boot id 0x10000";
    QTest::newRow("id not a number") << "boot id 0xZZ";
    QTest::newRow("revision too big") << "boot revision 32";
    QTest::newRow("version alone") << "boot version 2";
    QTest::newRow("version too big") << "boot version 256 0";
    QTest::newRow("negative flash time") << "boot flash -1";
    QTest::newRow("address too big") << "boot fail 0x1000000";
    QTest::newRow("address not a number") << "boot silent here";
    QTest::newRow("short without an address") << "boot short";
    QTest::newRow("dump without a file") << "boot dump";
    QTest::newRow("unknown word") << "boot frobnicate";
}

void TestSimBoot::badConsoleArgumentsChangeNothing()
{
    QFETCH(QString, command);
    Simulator s(QDir::tempPath());
    Console console(s);
    const QString before = console.execute(QStringLiteral("boot"));
    QVERIFY(console.execute(command).startsWith(QLatin1String("usage: boot")));
    QCOMPARE(console.execute(QStringLiteral("boot")), before);
}

void TestSimBoot::consoleFaultsLeaveAndDump()
{
    QTemporaryDir dir;
    Simulator s(dir.path());
    Console console(s);
    QVERIFY(console.help().contains(QLatin1String("boot dump FILE")));
    QCOMPARE(console.execute(QStringLiteral("boot leave")),
        QStringLiteral("the bootloader is not running"));
    console.execute(QStringLiteral("program reset bootloader"));
    joined(s.boardLine().handleFrame(Reset));
    QCOMPARE(console.execute(QStringLiteral("boot flash 9")),
        QStringLiteral("bootloader flash 9 ms per block"));
    console.execute(QStringLiteral("boot fail 0x840"));
    QCOMPARE(s.boardLine().handleFrame(blockRequest(0x800, imageBlock(0x800))),
        (WireOutput{{9, BlockVerified}}));
    QCOMPARE(joined(s.boardLine().handleFrame(blockRequest(0x840, imageBlock(0x840)))),
        BlockNotVerified);
    console.execute(QStringLiteral("boot fail off"));
    QCOMPARE(
        joined(s.boardLine().handleFrame(blockRequest(0x840, imageBlock(0x840)))), BlockVerified);

    const QString status = console.execute(QStringLiteral("status"));
    for (const char *line : {"bootloader 1.05, PIC18F4520 (device id 0x1080) rev 7, 32768 bytes",
             "bootloader flash 9 ms per block, fail at off, silent at off",
             "bootloader start not received, 3 block request(s), the last at 0x000840"})
        QVERIFY2(status.split(QLatin1Char('\n')).contains(QLatin1String(line)), qPrintable(status));

    const QString file = dir.filePath(QStringLiteral("memory.hex"));
    QCOMPARE(console.execute(QStringLiteral("boot dump ") + file),
        QStringLiteral("program memory (32768 bytes) written to %1 as Intel HEX").arg(file));
    QFile dumped(file);
    QVERIFY(dumped.open(QIODevice::ReadOnly));
    QCOMPARE(readIntelHex(dumped.readAll(), 0x8000), s.bootloader().memory());

    QCOMPARE(console.execute(QStringLiteral("boot leave")), QStringLiteral("the application runs"));
    QCOMPARE(s.board().program(), Board::Program::Application);
    QCOMPARE(joined(s.boardLine().handleFrame(framed("00 01 88 01 74 FA"))),
        framed("00 01 89 01 74 FA 03"));
    // Flash keeps what was written.
    QCOMPARE(s.bootloader().memory().mid(0x840, 64), imageBlock(0x840));
}

void TestSimBoot::eventsTellWhatHappened()
{
    Simulator s(QDir::tempPath());
    s.board().setProgramAfterReset(Board::Program::Bootloader);
    s.bootloader().setFailAt(0x840);
    s.bootloader().setSilentAt(0x880);
    QList<QByteArray> requests{Reset, framed("00 01 09 C2 03 12 34")};
    for (quint32 a : {0x800u, 0x840u, 0x880u})
        requests.append(blockRequest(a, imageBlock(a)));
    for (const QByteArray &r : requests)
        s.boardLine().handleFrame(r);
    s.bootloader().leave();
    const QStringList expected{QStringLiteral("software reset into the bootloader"),
        QStringLiteral("entered the bootloader 1.05, PIC18F4520 (device id 0x1080) rev 7, "
                       "32768 bytes, at 57600 baud"),
        QStringLiteral("upgrade started: image byte 0x801 = 12, 0x800 = 34"),
        QStringLiteral("block 0x000800 written and verified"),
        QStringLiteral("block 0x000840 verification failed"),
        QStringLiteral("hangs at block 0x000880: no answers until boot silent off or a restart"),
        QStringLiteral("left the bootloader: the application runs")};
    QStringList events;
    for (const QString &line : s.log())
        if (!line.contains(QLatin1String("<-")) && !line.contains(QLatin1String("->")))
            events << line;
    QCOMPARE(events, expected);
}

TEVO7_TEST_GUILESS_MAIN(TestSimBoot)
#include "tst_sim_boot.moc"
