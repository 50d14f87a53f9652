// Cutting the board line's byte stream into frames, and telling the damaged
// ones where a frame was due.

#include "Bytes.h"
#include "Crc16.h"
#include "TestMain.h"
#include "line/FrameAssembler.h"
#include "line/Wire.h"

#include <QTest>

using namespace sim;

namespace {
const QByteArray ModeReadFrame = hexBytes("00 01 88 01 74 FA 1A 49");
// The mode read with its area byte changed: the CRC no longer holds.
const QByteArray BadModeRead = hexBytes("00 01 88 01 74 FB 1A 49");
const QByteArray WriteEnableFrame = withCrc(hexBytes("00 01 08 18 01 FE"));

struct Chunk
{
    qint64 atMs;
    QByteArray bytes;
};

using Found = FrameAssembler::Found;
using Kind = Found::Kind;

Found intact(const QByteArray &bytes)
{
    return {Kind::Frame, bytes};
}

Found crcFailed(const QByteArray &bytes)
{
    return {Kind::CrcFailed, bytes};
}

Found cutShort(const QByteArray &bytes)
{
    return {Kind::CutShort, bytes};
}
} // namespace

namespace sim {
// How QCOMPARE shows what was found.
char *toString(const FrameAssembler::Found &found)
{
    const char *kind = found.kind == Kind::Frame ? "frame"
        : found.kind == Kind::CrcFailed          ? "CRC failed"
                                                 : "cut short";
    return QTest::toString(
        QStringLiteral("%1: %2").arg(QLatin1String(kind), spacedHex(found.bytes)));
}
} // namespace sim

Q_DECLARE_METATYPE(QList<Chunk>)

class TestSimAssembler : public QObject
{
    Q_OBJECT
private slots:
    void framesAreFound_data();
    void framesAreFound();
    void frameIsReadyAtItsLastByte();
};

void TestSimAssembler::framesAreFound_data()
{
    QTest::addColumn<QList<Chunk>>("chunks");
    QTest::addColumn<QList<Found>>("found");

    QTest::newRow("whole frame") << QList<Chunk>{{0, ModeReadFrame}}
                                 << QList<Found>{intact(ModeReadFrame)};
    QTest::newRow("byte by byte") << [] {
        QList<Chunk> chunks;
        for (qsizetype i = 0; i < ModeReadFrame.size(); ++i)
            chunks.append({qint64(i), ModeReadFrame.mid(i, 1)});
        return chunks;
    }() << QList<Found>{intact(ModeReadFrame)};
    QTest::newRow("two frames in one read")
        << QList<Chunk>{{0, ModeReadFrame + WriteEnableFrame}}
        << QList<Found>{intact(ModeReadFrame), intact(WriteEnableFrame)};
    QTest::newRow("garbage that cannot start a frame") << QList<Chunk>{
        {0, hexBytes("FF 00") + ModeReadFrame}} << QList<Found>{intact(ModeReadFrame)};
    // 0x70 announces 112 bytes: the frame after it must not wait for them.
    QTest::newRow("garbage announcing a long frame") << QList<Chunk>{{0, hexBytes("12 34 70")},
        {5, ModeReadFrame}} << QList<Found>{cutShort(hexBytes("12 34 70")), intact(ModeReadFrame)};
    QTest::newRow("corrupted frame, then a good one") << QList<Chunk>{{0, BadModeRead},
        {100, WriteEnableFrame}} << QList<Found>{crcFailed(BadModeRead), intact(WriteEnableFrame)};
    QTest::newRow("corrupted frame and a good one in one read")
        << QList<Chunk>{{0, BadModeRead + WriteEnableFrame}}
        << QList<Found>{crcFailed(BadModeRead), intact(WriteEnableFrame)};
    QTest::newRow("two corrupted frames back to back") << QList<Chunk>{{0, BadModeRead},
        {1, BadModeRead}} << QList<Found>{crcFailed(BadModeRead), crcFailed(BadModeRead)};
    QTest::newRow("silence ends a half frame")
        << QList<Chunk>{{0, ModeReadFrame.left(5)}, {200, ModeReadFrame}}
        << QList<Found>{cutShort(ModeReadFrame.left(5)), intact(ModeReadFrame)};
    QTest::newRow("short pause keeps a frame together") << QList<Chunk>{{0, ModeReadFrame.left(5)},
        {20, ModeReadFrame.mid(5)}} << QList<Found>{intact(ModeReadFrame)};
    QTest::newRow("long pause splits a frame for good") << QList<Chunk>{{0, ModeReadFrame.left(5)},
        {200, ModeReadFrame.mid(5)}} << QList<Found>{cutShort(ModeReadFrame.left(5))};
    QTest::newRow("next frame before the last one ended")
        << QList<Chunk>{{0, ModeReadFrame.left(5)}, {5, WriteEnableFrame}}
        << QList<Found>{cutShort(ModeReadFrame.left(5)), intact(WriteEnableFrame)};
    QTest::newRow("length byte below the smallest frame")
        << QList<Chunk>{{0, hexBytes("00 01 05 18 01")}, {200, WriteEnableFrame}}
        << QList<Found>{intact(WriteEnableFrame)};
    QTest::newRow("two bytes then silence tell nothing") << QList<Chunk>{
        {0, hexBytes("00 01")}, {200, WriteEnableFrame}} << QList<Found>{intact(WriteEnableFrame)};
    // Past bytes that start no frame, any byte might start one: none is judged.
    QTest::newRow("corrupted frame after garbage")
        << QList<Chunk>{{0, hexBytes("FF 00") + BadModeRead}, {200, WriteEnableFrame}}
        << QList<Found>{intact(WriteEnableFrame)};
}

void TestSimAssembler::framesAreFound()
{
    QFETCH(QList<Chunk>, chunks);
    QFETCH(QList<Found>, found);
    FrameAssembler assembler;
    QList<Found> all;
    for (const Chunk &c : chunks)
        all += assembler.feed(c.bytes, c.atMs);
    QCOMPARE(all, found);
    QVERIFY(assembler.pendingBytes() < frame::MaxSize);
}

void TestSimAssembler::frameIsReadyAtItsLastByte()
{
    FrameAssembler assembler;
    QVERIFY(assembler.feed(ModeReadFrame.left(7), 0).isEmpty());
    QCOMPARE(assembler.pendingBytes(), 7);
    QCOMPARE(assembler.feed(ModeReadFrame.right(1), 1), QList<Found>{intact(ModeReadFrame)});
    QCOMPARE(assembler.pendingBytes(), 0);
    QCOMPARE(assembler.discardedBytes(), 0);
}

TEVO7_TEST_GUILESS_MAIN(TestSimAssembler)
#include "tst_sim_assembler.moc"
