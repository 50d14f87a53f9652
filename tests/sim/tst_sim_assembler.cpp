// Cutting the board line's byte stream into frames.

#include "Bytes.h"
#include "Crc16.h"
#include "FrameAssembler.h"
#include "Wire.h"

#include <QTest>

using namespace sim;

namespace {
const QByteArray ModeRead = hexBytes("00 01 88 01 74 FA 1A 49");
const QByteArray WriteEnable = withCrc(hexBytes("00 01 08 18 01 FE"));

struct Chunk
{
    qint64 atMs;
    QByteArray bytes;
};
} // namespace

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
    QTest::addColumn<QList<QByteArray>>("frames");

    QTest::newRow("whole frame") << QList<Chunk>{{0, ModeRead}} << QList<QByteArray>{ModeRead};
    QTest::newRow("byte by byte") << [] {
        QList<Chunk> chunks;
        for (qsizetype i = 0; i < ModeRead.size(); ++i)
            chunks.append({qint64(i), ModeRead.mid(i, 1)});
        return chunks;
    }() << QList<QByteArray>{ModeRead};
    QTest::newRow("two frames in one read")
        << QList<Chunk>{{0, ModeRead + WriteEnable}} << QList<QByteArray>{ModeRead, WriteEnable};
    QTest::newRow("garbage that cannot start a frame")
        << QList<Chunk>{{0, hexBytes("FF 00") + ModeRead}} << QList<QByteArray>{ModeRead};
    // 0x70 announces 112 bytes: the frame after it must not wait for them.
    QTest::newRow("garbage announcing a long frame")
        << QList<Chunk>{{0, hexBytes("12 34 70")}, {5, ModeRead}} << QList<QByteArray>{ModeRead};
    QTest::newRow("corrupted frame, then a good one") << [] {
        QByteArray bad = ModeRead;
        bad[5] = char(0xFB);
        return QList<Chunk>{{0, bad}, {100, WriteEnable}};
    }() << QList<QByteArray>{WriteEnable};
    QTest::newRow("silence ends a half frame")
        << QList<Chunk>{{0, ModeRead.left(5)}, {200, ModeRead}} << QList<QByteArray>{ModeRead};
    QTest::newRow("short pause keeps a frame together") << QList<Chunk>{
        {0, ModeRead.left(5)}, {20, ModeRead.mid(5)}} << QList<QByteArray>{ModeRead};
    QTest::newRow("long pause splits a frame for good")
        << QList<Chunk>{{0, ModeRead.left(5)}, {200, ModeRead.mid(5)}} << QList<QByteArray>{};
    QTest::newRow("length byte below the smallest frame")
        << QList<Chunk>{{0, hexBytes("00 01 05 18 01")}} << QList<QByteArray>{};
}

void TestSimAssembler::framesAreFound()
{
    QFETCH(QList<Chunk>, chunks);
    QFETCH(QList<QByteArray>, frames);
    FrameAssembler assembler;
    QList<QByteArray> found;
    for (const Chunk &c : chunks)
        found += assembler.feed(c.bytes, c.atMs);
    QCOMPARE(found, frames);
    QVERIFY(assembler.pendingBytes() < frame::MaxSize);
}

void TestSimAssembler::frameIsReadyAtItsLastByte()
{
    FrameAssembler assembler;
    QVERIFY(assembler.feed(ModeRead.left(7), 0).isEmpty());
    QCOMPARE(assembler.pendingBytes(), 7);
    QCOMPARE(assembler.feed(ModeRead.right(1), 1), QList<QByteArray>{ModeRead});
    QCOMPARE(assembler.pendingBytes(), 0);
    QCOMPARE(assembler.discardedBytes(), 0);
}

QTEST_GUILESS_MAIN(TestSimAssembler)
#include "tst_sim_assembler.moc"
