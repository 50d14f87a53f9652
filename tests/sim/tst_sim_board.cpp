// The TEVO7 board as the tool reaches it directly: request bytes in, answer
// bytes out, through the board line's frame handler.

#include "SimBytes.h"
#include "TestMain.h"

#include <QTest>
#include <utility>

using namespace sim;

namespace {

const char *const WriteEnable = "00 01 08 18 01 FE";
const QByteArray Refused = hexBytes("00 01 06 00 94 17");

// A header for `index` announcing `length` bytes (name "IR", no repeat, 38 kHz).
QByteArray header(int index, int length)
{
    QByteArray data = hexBytes("00 01 1C 01 74");
    data.append(char(index));
    data.append(char(0));
    data.append(IrRecord::encodeConfig(QStringLiteral("IR"), 0, 38, length));
    return withCrc(data);
}

QByteArray block(int index, int k, char fill)
{
    QByteArray data = hexBytes("00 01 49 01 74");
    data.append(char(index));
    data.append(char(k));
    data.append(QByteArray(64, fill));
    return withCrc(data);
}

QByteArray writeAck(int index, int status)
{
    QByteArray data = hexBytes("00 01 09 01 74");
    data.append(char(index));
    data.append(char(status));
    return withCrc(data);
}

// A port whose output leaves only when the test says so.
class HoldingPort : public LinePort
{
public:
    void sendUnprompted(const WireOutput &) override { }
    void unplug() override { }
    qint32 toolSpeed() const override { return Board::DefaultSpeed; }
    void whenSent(std::function<void()> action) override { m_waiting.append(std::move(action)); }

    void answerHasLeft()
    {
        for (const std::function<void()> &action : std::exchange(m_waiting, {}))
            action();
    }

private:
    QList<std::function<void()>> m_waiting;
};

} // namespace

class TestSimBoard : public QObject
{
    Q_OBJECT
private slots:
    void writeEnableIsAcknowledged();
    void modeReadAnswersTheMode();
    void storingWritesNeedWriteEnable_data();
    void storingWritesNeedWriteEnable();
    void writeEnableArmsOneWrite();
    void headerKeepsTheRecordOpenForItsBlocks();
    void blocksAreRefusedOnceTheRecordIsClosed();
    void storedCommandReadsBackBlockByBlock();
    void longestRecordIsAcceptedAndReadBack();
    void emptySlotReadsAsZeroConfig();
    void usedIndexIsReportedWith255();
    void fullMemoryIsReportedWith254();
    void freeMemoryFollowsWhatIsStored();
    void deleteOneAndAll();
    void transmissionsAreRecorded();
    void productionTestIsRecorded();
    void testFrameIsAcknowledgedAndRecorded();
    void testBlockWithoutHeaderGetsNoAnswer();
    void statusCountersReadAndWrite();
    void countersCountWhatHappened();
    void damagedRequestsAreCounted_data();
    void damagedRequestsAreCounted();
    void identificationAndFactoryConfiguration();
    void baudRateCodes_data();
    void baudRateCodes();
    void newSpeedWaitsForTheAcknowledgementToLeave();
    void busAddressChangesAfterTheAcknowledgement();
    void softwareResetIsSilentAndDropsWriteEnable();
    void otherAddressesAndBadFramesAreIgnored();
    void unknownRequestsAreRefused_data();
    void unknownRequestsAreRefused();
    void requestsAreNamedAsTheyAreRead_data();
    void requestsAreNamedAsTheyAreRead();
};

void TestSimBoard::writeEnableIsAcknowledged()
{
    BoardLine line;
    QCOMPARE(spacedHex(answerTo(line, WriteEnable)), QStringLiteral("00 01 06 18 94 47"));
    QVERIFY(line.board().writeEnabled());
}

void TestSimBoard::modeReadAnswersTheMode()
{
    BoardLine line;
    const QByteArray request = hexBytes("00 01 88 01 74 FA 1A 49");
    QCOMPARE(spacedHex(answerTo(line, request)), QStringLiteral("00 01 89 01 74 FA 03 49 2E"));
    line.board().setMode(5);
    QCOMPARE(answerTo(line, request), framed("00 01 89 01 74 FA 05"));
}

void TestSimBoard::storingWritesNeedWriteEnable_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("command header") << header(5, 10);
    QTest::newRow("delete") << framed("00 01 08 01 75 05");
    QTest::newRow("delete all") << framed("00 01 08 01 75 FF");
    QTest::newRow("mode") << framed("00 01 09 01 74 FA 04");
    QTest::newRow("counter") << framed("00 01 09 01 02 02 01");
    QTest::newRow("factory configuration") << framed("00 01 06 03");
    QTest::newRow("baud rate") << framed("00 01 0B 1E 02 00 00 00 00");
    QTest::newRow("bus address") << framed("00 01 09 25 03 11 00");
}

// Without write enable nothing stored changes and the answer is a refusal.
void TestSimBoard::storingWritesNeedWriteEnable()
{
    QFETCH(QByteArray, request);
    BoardLine line;
    Board &b = line.board();
    b.memory().store(5, IrRecord::make(QStringLiteral("KEEP"), 0, 36, QByteArray(10, '\x55')));
    b.setCounter(2, 7);
    const CommandStore before = b.memory();

    QCOMPARE(spacedHex(answerTo(line, request)), spacedHex(Refused));
    QCOMPARE(b.memory().usedIndices(), before.usedIndices());
    QCOMPARE(*b.memory().record(5), *before.record(5));
    QCOMPARE(b.mode(), Board::DefaultMode);
    QCOMPARE(b.counter(2), quint16(7));
    QCOMPARE(b.speed(), Board::DefaultSpeed);
    QCOMPARE(b.address(), Board::DefaultAddress);
}

void TestSimBoard::writeEnableArmsOneWrite()
{
    BoardLine line;
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 09 01 74 FA 04"), framed("00 01 09 01 74 FA 04"));
    QCOMPARE(line.board().mode(), 4);
    QVERIFY(!line.board().writeEnabled());
    QCOMPARE(answerTo(line, "00 01 09 01 74 FA 06"), Refused);
    QCOMPARE(line.board().mode(), 4);

    // Reads and transmissions leave an armed write enable alone.
    answerTo(line, WriteEnable);
    answerTo(line, "00 01 88 01 74 FA");
    answerTo(line, "00 01 08 01 73 01");
    QVERIFY(line.board().writeEnabled());
    // A refused storing write uses it up as well.
    QCOMPARE(answerTo(line, "00 01 09 01 74 FA 09"), Refused);
    QCOMPARE(answerTo(line, "00 01 09 01 74 FA 06"), Refused);
}

void TestSimBoard::headerKeepsTheRecordOpenForItsBlocks()
{
    BoardLine line;
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(9, 130)), writeAck(9, 0));
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(answerTo(line, block(9, k, char(0x10 + k))), writeAck(9, 0));
    // Another index's blocks are not part of this write.
    QCOMPARE(answerTo(line, block(8, 1, 0)), Refused);
    // Nor are blocks beyond the announced length.
    QCOMPARE(answerTo(line, block(9, 4, 0)), Refused);

    const IrRecord *r = line.board().memory().record(9);
    QVERIFY(r);
    QCOMPARE(r->length(), 130);
    QCOMPARE(r->block(2), QByteArray(64, '\x12'));
    QCOMPARE(r->frame().right(2), QByteArray(2, '\x13'));
}

void TestSimBoard::blocksAreRefusedOnceTheRecordIsClosed()
{
    BoardLine line;
    QCOMPARE(answerTo(line, block(3, 1, 0)), Refused);

    answerTo(line, WriteEnable);
    answerTo(line, header(3, 100));
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, block(3, 1, 0)), Refused);

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 08 01 75 04"), framed("00 01 08 01 75 04"));
    QCOMPARE(answerTo(line, block(3, 2, 0)), Refused);
}

void TestSimBoard::storedCommandReadsBackBlockByBlock()
{
    BoardLine line;
    QByteArray frame;
    for (int i = 0; i < 65; ++i)
        frame.append(char(i));
    line.board().memory().store(5, IrRecord::make(QStringLiteral("TV ON"), 0, 38, frame));

    QCOMPARE(spacedHex(answerTo(line, hexBytes("00 01 89 01 74 05 00 CB 2B"))),
        spacedHex(framed("00 01 9C 01 74 05 00"
                         " 54 56 20 4F 4E 00 00 00 00 00 00 00 00 00 00 00 26 41 00")));

    const QByteArray first = answerTo(line, "00 01 89 01 74 05 01");
    QCOMPARE(first.size(), 73);
    QCOMPARE(spacedHex(first.left(7)), QStringLiteral("00 01 C9 01 74 05 01"));
    QCOMPARE(first.mid(7, 64), frame.left(64));
    QVERIFY(crc16Check(first));

    const QByteArray last = answerTo(line, "00 01 89 01 74 05 02");
    QCOMPARE(spacedHex(last.left(7)), QStringLiteral("00 01 C9 01 74 05 FF"));
    QCOMPARE(last.mid(7, 64), QByteArray(1, '\x40') + QByteArray(63, '\0'));
    QVERIFY(crc16Check(last));

    QCOMPARE(answerTo(line, "00 01 89 01 74 05 03"), Refused);
}

// 254 data blocks, the most one-byte block numbers can count with 255 kept
// for the last block of a read. No acknowledgement may read as memory full
// (254) or index in use (255), which the block numbers 254 and 255 would.
void TestSimBoard::longestRecordIsAcceptedAndReadBack()
{
    BoardLine line;
    const int length = 254 * 64;
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(7, length)), writeAck(7, 0));
    for (int k = 1; k <= 254; ++k)
        QCOMPARE(answerTo(line, block(7, k, char(k))), writeAck(7, 0));

    const IrRecord *r = line.board().memory().record(7);
    QVERIFY(r);
    QCOMPARE(r->length(), 16256);
    QCOMPARE(r->blockCount(), 254);

    QCOMPARE(answerTo(line, "00 01 89 01 74 07 00").mid(24, 2), hexBytes("80 3F"));
    for (int k = 1; k <= 254; ++k) {
        QByteArray request = hexBytes("00 01 89 01 74 07");
        request.append(char(k));
        const QByteArray read = answerTo(line, withCrc(request));
        QCOMPARE(read.size(), 73);
        QCOMPARE(quint8(read.at(6)), quint8(k == 254 ? 255 : k));
        QCOMPARE(read.mid(7, 64), QByteArray(64, char(k)));
    }
    QCOMPARE(answerTo(line, "00 01 89 01 74 07 FF"), Refused);
}

void TestSimBoard::emptySlotReadsAsZeroConfig()
{
    BoardLine line;
    QCOMPARE(answerTo(line, "00 01 89 01 74 80 00"),
        framed("00 01 9C 01 74 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
               "00"));
    QCOMPARE(answerTo(line, "00 01 89 01 74 80 01"), Refused);
    QCOMPARE(answerTo(line, "00 01 89 01 74 81 00"), Refused);
}

void TestSimBoard::usedIndexIsReportedWith255()
{
    BoardLine line;
    line.board().memory().store(5, IrRecord::make(QStringLiteral("OLD"), 0, 36, "abc"));
    answerTo(line, WriteEnable);
    QCOMPARE(spacedHex(answerTo(line, header(5, 10))), spacedHex(writeAck(5, 255)));
    QCOMPARE(line.board().memory().record(5)->name(), QStringLiteral("OLD"));
    // No record was opened for the refused header.
    QCOMPARE(answerTo(line, block(5, 1, 0)), Refused);
}

void TestSimBoard::fullMemoryIsReportedWith254()
{
    BoardLine line;
    CommandStore &memory = line.board().memory();
    memory.setCapacityBlocks(4);
    memory.store(1, IrRecord::make(QStringLiteral("A"), 0, 38, QByteArray(129, 'x')));

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(2, 65)), writeAck(2, 254));
    QVERIFY(!memory.isUsed(2));

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(2, 64)), writeAck(2, 0));
    QCOMPARE(memory.usedBlocks(), 4);

    // A record needing more blocks than a block number can count never fits.
    memory.clear();
    memory.setCapacityBlocks(1000);
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(3, 255 * 64)), writeAck(3, 254));
}

void TestSimBoard::freeMemoryFollowsWhatIsStored()
{
    BoardLine line;
    const QByteArray request = hexBytes("00 01 87 01 70 99 4F");
    QCOMPARE(answerTo(line, request), framed("00 01 88 01 70 64"));
    line.board().memory().setCapacityBlocks(8);
    line.board().memory().store(
        1, IrRecord::make(QStringLiteral("A"), 0, 38, QByteArray(130, 'x')));
    QCOMPARE(answerTo(line, request), framed("00 01 88 01 70 3E")); // 5 of 8 blocks free: 62 %
}

void TestSimBoard::deleteOneAndAll()
{
    BoardLine line;
    CommandStore &memory = line.board().memory();
    for (int i : {1, 2, 128})
        memory.store(i, IrRecord::make(QStringLiteral("C"), 0, 38, QByteArray(10, 'x')));

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 08 01 75 02"), framed("00 01 08 01 75 02"));
    QCOMPARE(memory.usedIndices(), QList<int>({1, 128}));

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 08 01 75 FF"), framed("00 01 08 01 75 FF"));
    QVERIFY(memory.usedIndices().isEmpty());

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 08 01 75 81"), Refused);
}

void TestSimBoard::transmissionsAreRecorded()
{
    BoardLine line;
    QCOMPARE(answerTo(line, "00 01 08 01 73 05"), framed("00 01 08 01 73 05"));
    // Row 0 = 0x8001 (commands 1 and 16), row 7 = 0x0001 (command 113).
    QCOMPARE(answerTo(line, "00 01 17 01 72 01 80 00 00 00 00 00 00 00 00 00 00 00 00 01 00"),
        framed("00 01 07 01 72"));
    QCOMPARE(answerTo(line, "00 01 08 01 73 00"), Refused);

    const QList<Transmission> sent = line.board().transmissions();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].kind, Transmission::Kind::StoredCommand);
    QCOMPARE(sent[0].indices, QList<int>({5}));
    QCOMPARE(sent[0].describe(), QStringLiteral("transmitted command 5"));
    QCOMPARE(sent[1].kind, Transmission::Kind::CommandMask);
    QCOMPARE(sent[1].indices, QList<int>({1, 16, 113}));
}

// The tool's production test: command 1 written, transmitted, then every
// command erased after a write enable.
void TestSimBoard::productionTestIsRecorded()
{
    BoardLine line;
    QStringList events;
    line.setEventSink([&events](const QString &text) { events << text; });
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, header(1, 10)), writeAck(1, 0));
    QCOMPARE(answerTo(line, block(1, 1, '\x55')), writeAck(1, 0));
    events.clear();

    QCOMPARE(answerTo(line, "00 01 08 01 73 01"), framed("00 01 08 01 73 01"));
    QCOMPARE(answerTo(line, WriteEnable), hexBytes("00 01 06 18 94 47"));
    QCOMPARE(answerTo(line, "00 01 08 01 75 FF"), framed("00 01 08 01 75 FF"));

    QCOMPARE(events, QStringList({"transmitted command 1", "deleted all commands"}));
    QCOMPARE(line.board().transmissions().size(), 1);
    QCOMPARE(line.board().transmissions().first().indices, QList<int>({1}));
    QCOMPARE(line.board().deletions(), QList<int>({255}));
    QVERIFY(line.board().memory().usedIndices().isEmpty());

    // A refused delete is not one carried out.
    QCOMPARE(answerTo(line, "00 01 08 01 75 02"), Refused);
    QCOMPARE(line.board().deletions(), QList<int>({255}));
}

void TestSimBoard::testFrameIsAcknowledgedAndRecorded()
{
    BoardLine line;
    // 130 bytes at 40 kHz: header and three blocks, no write enable.
    QCOMPARE(answerTo(line, "00 01 0B 01 6F 00 28 82 00"), framed("00 01 08 01 6F 00"));
    QByteArray sent;
    for (int k = 1; k <= 3; ++k) {
        QByteArray data = hexBytes("00 01 48 01 6F");
        data.append(char(k));
        const QByteArray blockBytes(64, char(k));
        data.append(blockBytes);
        sent.append(blockBytes);
        QVERIFY(line.board().transmissions().isEmpty());
        QCOMPARE(answerTo(line, withCrc(data)).left(6), hexBytes("00 01 08 01 6F") + char(k));
    }
    QCOMPARE(line.board().transmissions().size(), 1);
    const Transmission t = line.board().transmissions().first();
    QCOMPARE(t.kind, Transmission::Kind::TestFrame);
    QCOMPARE(t.carrierKHz, 40);
    QCOMPARE(t.frame, sent.left(130));
}

void TestSimBoard::testBlockWithoutHeaderGetsNoAnswer()
{
    BoardLine line;
    QByteArray data = hexBytes("00 01 48 01 6F 01");
    data.append(QByteArray(64, '\0'));
    QVERIFY(answerTo(line, withCrc(data)).isEmpty());
    QVERIFY(line.board().transmissions().isEmpty());
}

void TestSimBoard::statusCountersReadAndWrite()
{
    BoardLine line;
    Board &b = line.board();
    for (int i = 0; i < Board::CounterCount; ++i)
        b.setCounter(i, quint16(i + 1));
    b.setCounter(0, 0x1234);
    const QByteArray request = hexBytes("00 01 86 01");
    QCOMPARE(spacedHex(answerTo(line, withCrc(request))),
        spacedHex(framed("00 01 9C 01 34 12 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00"
                         " 00 00 00 00")));

    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 09 01 02 02 01"), framed("00 01 09 01 02 02 01"));
    QCOMPARE(b.counter(2), quint16(258));
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 09 01 08 FF FF"), framed("00 01 09 01 08 FF FF"));
    QCOMPARE(b.counter(8), quint16(65535));
}

// Switched on once, reset once, one request whose CRC failed and one cut
// short by a pause: the counter read tells each where it belongs.
void TestSimBoard::countersCountWhatHappened()
{
    BoardLine line;
    const QByteArray read = framed("00 01 86 01");
    QCOMPARE(spacedHex(joined(line.receive(read, 0))),
        spacedHex(framed("00 01 9C 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                         " 00 00 00 00")));
    line.receive(hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74"), 100);
    line.receive(hexBytes("00 01 88 01 74 FB 1A 49"), 200);
    line.receive(hexBytes("00 01 88 01 74"), 300);
    QCOMPARE(spacedHex(joined(line.receive(read, 400))),
        spacedHex(framed("00 01 9C 01 01 00 00 00 01 00 00 00 00 00 00 00 00 00 01 00 01 00"
                         " 00 00 00 00")));
}

void TestSimBoard::damagedRequestsAreCounted_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("crc1");
    QTest::addColumn<int>("crc2");
    const QByteArray modeRead = hexBytes("00 01 88 01 74 FA 1A 49");
    const QByteArray badModeRead = hexBytes("00 01 88 01 74 FB 1A 49");
    QTest::newRow("intact requests") << modeRead << modeRead << false << 0 << 0;
    QTest::newRow("CRC fails") << badModeRead << modeRead << false << 1 << 0;
    QTest::newRow("CRC fails twice") << badModeRead << badModeRead << false << 2 << 0;
    QTest::newRow("one bit off in the CRC")
        << hexBytes("00 01 88 01 74 FA 1A 48") << modeRead << false << 1 << 0;
    QTest::newRow("cut short by the pause after it")
        << modeRead.left(6) << modeRead << false << 0 << 1;
    QTest::newRow("for another board")
        << hexBytes("00 02 88 01 74 FB 1A 49") << modeRead << false << 0 << 0;
    QTest::newRow("cut short, for another board")
        << hexBytes("00 02 88 01 74") << modeRead << false << 0 << 0;
    QTest::newRow("envelope for the PLC")
        << hexBytes("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 61") << modeRead << false << 0
        << 0;
    QTest::newRow("while the bootloader runs") << badModeRead << modeRead << true << 0 << 0;
}

// Each request 100 ms after the one before: a pause ends what was half sent.
void TestSimBoard::damagedRequestsAreCounted()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, bootloader);
    QFETCH(int, crc1);
    QFETCH(int, crc2);
    BoardLine line;
    if (bootloader)
        line.board().setProgram(Board::Program::Bootloader);
    line.receive(first, 0);
    line.receive(second, 100);
    QCOMPARE(line.board().counter(7), quint16(crc1));
    QCOMPARE(line.board().counter(8), quint16(crc2));
}

void TestSimBoard::identificationAndFactoryConfiguration()
{
    BoardLine line;
    Board &b = line.board();
    b.setFirmware({2, 7, "ABC"});
    QCOMPARE(answerTo(line, hexBytes("00 01 86 03 14 14")), framed("00 01 8B 03 02 07 41 42 43"));
    // The longest answer a length byte can announce: 127 bytes, read flag set.
    b.setFirmware({1, 0, QByteArray(200, 'x')});
    const QByteArray longest = answerTo(line, hexBytes("00 01 86 03 14 14"));
    QCOMPARE(longest.size(), 127);
    QCOMPARE(spacedHex(longest.left(6)), QStringLiteral("00 01 FF 03 01 00"));
    QVERIFY(crc16Check(longest));

    b.setCounter(5, 9);
    b.setMode(6);
    b.memory().store(1, IrRecord::make(QStringLiteral("A"), 0, 38, "x"));
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 06 03"), framed("00 01 06 03"));
    QCOMPARE(spacedHex(answerTo(line, "00 01 86 01")),
        spacedHex(framed("00 01 9C 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                         " 00 00 00 00")));
    QCOMPARE(b.mode(), Board::DefaultMode);
    QVERIFY(b.memory().isUsed(1));
    QCOMPARE(b.firmware(), (Board::Firmware{1, 0, QByteArray(119, 'x')}));
}

void TestSimBoard::baudRateCodes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("speed");
    QTest::newRow("1 = 9600") << framed("00 01 0B 1E 01 00 00 00 00") << framed("00 01 07 1E 01")
                              << 9600;
    QTest::newRow("2 = 19200") << framed("00 01 0B 1E 02 00 00 00 00") << framed("00 01 07 1E 02")
                               << 19200;
    QTest::newRow("3 = 38400") << framed("00 01 0B 1E 03 00 00 00 00") << framed("00 01 07 1E 03")
                               << 38400;
    QTest::newRow("4 = 57600") << framed("00 01 0B 1E 04 00 00 00 00") << framed("00 01 07 1E 04")
                               << 57600;
    QTest::newRow("5 = 115200") << framed("00 01 0B 1E 05 00 00 00 00") << framed("00 01 07 1E 05")
                                << 115200;
    QTest::newRow("code 0") << framed("00 01 0B 1E 00 00 00 00 00") << Refused << 57600;
    QTest::newRow("code 6") << framed("00 01 0B 1E 06 00 00 00 00") << Refused << 57600;
    QTest::newRow("code alone") << framed("00 01 07 1E 02") << Refused << 57600;
    QTest::newRow("a stray byte after the code")
        << framed("00 01 0B 1E 02 00 00 01 00") << Refused << 57600;
}

// Without a port to say when the answer has left, the new speed holds at once.
void TestSimBoard::baudRateCodes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, speed);
    BoardLine line;
    answerTo(line, WriteEnable);
    QCOMPARE(spacedHex(answerTo(line, request)), spacedHex(answer));
    QCOMPARE(line.speed(), speed);
    QCOMPARE(line.board().pendingSpeed(), std::nullopt);
}

void TestSimBoard::newSpeedWaitsForTheAcknowledgementToLeave()
{
    BoardLine line;
    HoldingPort port;
    line.attach(&port);
    answerTo(line, WriteEnable);
    QCOMPARE(answerTo(line, "00 01 0B 1E 02 00 00 00 00"), framed("00 01 07 1E 02"));
    QCOMPARE(line.speed(), 57600);
    QCOMPARE(line.board().pendingSpeed(), std::optional<qint32>(19200));
    port.answerHasLeft();
    QCOMPARE(line.speed(), 19200);
    QCOMPARE(line.board().pendingSpeed(), std::nullopt);

    // A speed set by hand meanwhile wins over the request's.
    answerTo(line, WriteEnable);
    answerTo(line, "00 01 0B 1E 05 00 00 00 00");
    line.board().setSpeed(9600);
    port.answerHasLeft();
    QCOMPARE(line.speed(), 9600);
    line.attach(nullptr);
}

void TestSimBoard::busAddressChangesAfterTheAcknowledgement()
{
    BoardLine line;
    answerTo(line, WriteEnable);
    // 300 = 0x012C, low byte first.
    QCOMPARE(answerTo(line, "00 01 09 25 03 2C 01"), framed("00 01 09 25 03 2C 01"));
    QCOMPARE(line.board().address(), quint16(300));
    QVERIFY(answerTo(line, "00 01 88 01 74 FA").isEmpty());
    QCOMPARE(answerTo(line, "01 2C 88 01 74 FA"), framed("01 2C 89 01 74 FA 03"));

    answerTo(line, "01 2C 08 18 01 FE");
    QCOMPARE(answerTo(line, "01 2C 09 25 03 E8 03"), framed("01 2C 06 00")); // 1000 is too high
    QCOMPARE(line.board().address(), quint16(300));
}

void TestSimBoard::softwareResetIsSilentAndDropsWriteEnable()
{
    BoardLine line;
    answerTo(line, WriteEnable);
    answerTo(line, header(4, 70));
    const quint16 resets = line.board().counter(Board::SoftwareResetCounter);
    const QByteArray reset = hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74");
    QVERIFY(answerTo(line, reset).isEmpty());
    QCOMPARE(line.board().counter(Board::SoftwareResetCounter), quint16(resets + 1));
    QVERIFY(!line.board().writeEnabled());
    QCOMPARE(answerTo(line, block(4, 1, 0)), Refused);
}

void TestSimBoard::otherAddressesAndBadFramesAreIgnored()
{
    BoardLine line;
    QVERIFY(answerTo(line, "00 02 08 18 01 FE").isEmpty());
    QByteArray corrupt = framed(WriteEnable);
    corrupt[4] = char(corrupt[4] ^ 0x01);
    QVERIFY(line.receive(corrupt, 0).isEmpty());
    QVERIFY(!line.board().writeEnabled());
    QVERIFY(line.exchanges().isEmpty());
    QCOMPARE(joined(line.receive(framed(WriteEnable), 1000)), hexBytes("00 01 06 18 94 47"));
    QCOMPARE(line.exchanges().size(), 1);
}

void TestSimBoard::unknownRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("unknown function") << framed("00 01 06 42");
    QTest::newRow("unknown read area") << framed("00 01 87 01 41");
    QTest::newRow("unknown write area") << framed("00 01 08 01 41 00");
    QTest::newRow("write enable with wrong key") << framed("00 01 08 18 01 FF");
    QTest::newRow("short mask") << framed("00 01 08 01 72 00");
    QTest::newRow("header one byte short")
        << framed("00 01 1B 01 74 05 00 49 52 00 00 00 00 00 00 00 00 00 00 00 00 00 00 26 0A");
    QTest::newRow("bus address without its 03") << framed("00 01 09 25 04 2C 01");
    QTest::newRow("bootloader request to the application") << framed("00 01 87 C2 01");
}

void TestSimBoard::unknownRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    BoardLine line;
    QCOMPARE(answerTo(line, request), Refused);
}

void TestSimBoard::requestsAreNamedAsTheyAreRead_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("name");
    QTest::newRow("status counters") << framed("00 01 86 01") << "read status counters";
    QTest::newRow("mode read") << framed("00 01 88 01 74 FA") << "read mode";
    QTest::newRow("record read") << framed("00 01 89 01 74 64 00") << "read command 100 block 0";
    QTest::newRow("free memory") << framed("00 01 87 01 70") << "read free memory";
    QTest::newRow("mode write") << framed("00 01 09 01 74 FA 04") << "set mode 4";
    QTest::newRow("counter write") << framed("00 01 09 01 02 02 01") << "set counter 2";
    QTest::newRow("header") << header(9, 130) << "write command 9 header";
    QTest::newRow("data block") << block(9, 3, 0) << "write command 9 block 3";
    QTest::newRow("delete all") << framed("00 01 08 01 75 FF") << "delete all commands";
    QTest::newRow("transmit one") << framed("00 01 08 01 73 05") << "transmit command 5";
    QTest::newRow("test header") << framed("00 01 0B 01 6F 00 28 82 00") << "test header";
    QTest::newRow("test block") << withCrc(hexBytes("00 01 48 01 6F 02") + QByteArray(64, '\0'))
                                << "test block 2";
    QTest::newRow("reset") << hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74")
                           << "software reset";
    QTest::newRow("baud rate") << framed("00 01 0B 1E 02 00 00 00 00") << "set baud rate code 2";
    QTest::newRow("bus address") << framed("00 01 09 25 03 2C 01") << "set bus address 300";
    QTest::newRow("bootloader") << framed("00 01 87 C2 02") << "bootloader sub-command 2";
    // A request read as something it is not would be described as that.
    QTest::newRow("header of the wrong size")
        << framed("00 01 09 01 74 05 00") << "write 0x74 not understood";
    QTest::newRow("reset without its key")
        << framed("00 01 0B 02 52 45 53 45 54") << "function 0x02 not understood";
    QTest::newRow("unknown function") << framed("00 01 06 42") << "function 0x42";
}

void TestSimBoard::requestsAreNamedAsTheyAreRead()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, name);
    QCOMPARE(Board().describeRequest(request), name);
}

TEVO7_TEST_GUILESS_MAIN(TestSimBoard)
#include "tst_sim_board.moc"
