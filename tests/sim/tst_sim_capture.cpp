// The receiver instrument's capture packets and their shapes.

#include "CaptureDecoder.h"
#include "CapturePacket.h"
#include "IrWaveform.h"
#include "SimBytes.h"

#include <QTest>

using namespace sim;

namespace {

QByteArray repeated(const char *spaced, int times)
{
    return hexBytes(spaced).repeated(times);
}

QByteArray end()
{
    return QByteArrayLiteral("END");
}

} // namespace

class TestSimCapture : public QObject
{
    Q_OBJECT
private slots:
    void packetLayout_data();
    void packetLayout();
    void declaredCountTakesTwoBytes();
    void toolDecodesWhatWasCaptured_data();
    void toolDecodesWhatWasCaptured();
    void shapes_data();
    void shapes();
    void wrongDeclaredCountIsRefusedByTheTool();
};

void TestSimCapture::packetLayout_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("eight marks") << hexBytes("FF") << 38 << hexBytes("88 64 02 00 26") + end();
    QTest::newRow("starts with a space")
        << hexBytes("0F") << 38 << hexBytes("04 84 64 03 00 26") + end();
    QTest::newRow("127 marks in one byte")
        << repeated("FF", 15) + hexBytes("FE") << 38 << hexBytes("FF 64 02 00 26") + end();
    QTest::newRow("128 marks in two")
        << repeated("FF", 16) << 38 << hexBytes("FF 81 64 03 00 26") + end();
    QTest::newRow("200 marks in two")
        << repeated("FF", 25) << 38 << hexBytes("FF C9 64 03 00 26") + end();
    QTest::newRow("167 spaces between two marks") << hexBytes("80") + repeated("00", 20)
            + hexBytes("80") << 38 << hexBytes("81 7F 28 81 64 05 00 26") + end();
    QTest::newRow("100 spaces inside look like fill") << hexBytes("80") + repeated("00", 11)
            + hexBytes("04") << 38 << hexBytes("81 64 81 64 04 00 26") + end();
    QTest::newRow("alternating samples")
        << hexBytes("AA") << 38 << hexBytes("81 01 81 01 81 01 81 64 08 00 26") + end();
    QTest::newRow("zeros after the last mark are not sent")
        << hexBytes("F0 00 00") << 38 << hexBytes("84 64 02 00 26") + end();
    QTest::newRow("last sample a mark")
        << hexBytes("01") << 38 << hexBytes("07 81 64 03 00 26") + end();
    QTest::newRow("no mark: idle fill alone")
        << hexBytes("00 00") << 38 << hexBytes("64 01 00 26") + end();
    QTest::newRow("empty frame") << QByteArray() << 38 << hexBytes("64 01 00 26") + end();
    QTest::newRow("36 kHz") << hexBytes("FF") << 36 << hexBytes("88 64 02 00 24") + end();
    QTest::newRow("40 kHz") << hexBytes("C0") << 40 << hexBytes("82 64 02 00 28") + end();
}

void TestSimCapture::packetLayout()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, carrier);
    QFETCH(QByteArray, packet);
    QCOMPARE(spacedHex(capturePacket(frame, carrier)), spacedHex(packet));
    // The runs alone: the packet less the fill and the trailer.
    QCOMPARE(spacedHex(captureRuns(frame)), spacedHex(packet.left(packet.size() - 7)));
}

void TestSimCapture::declaredCountTakesTwoBytes()
{
    // 38 bytes of alternating samples: 303 runs to the last mark, and the fill.
    const QByteArray packet = capturePacket(repeated("AA", 38), 38);
    QCOMPARE(packet.size(), 304 + 6);
    QCOMPARE(spacedHex(packet.right(6)), QStringLiteral("30 01 26 45 4E 44"));
    QCOMPARE(spacedHex(capturePacketOf(hexBytes("81 01"), 0x1234, 56)),
        QStringLiteral("81 01 34 12 38 45 4E 44"));
}

// What the tool's own decoder makes of a packet: the frame up to the byte of
// its last mark, padded with zero samples.
void TestSimCapture::toolDecodesWhatWasCaptured_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<QByteArray>("decoded");
    const QByteArray nec = IrWaveform::nec(0x04, 0x08);
    const QByteArray rc5 = IrWaveform::rc5(0x00, 0x10, true);
    const QByteArray sony = IrWaveform::sony12(0x12, 0x01);
    QTest::newRow("NEC") << nec << 38 << nec;
    QTest::newRow("RC5") << rc5 << 36 << rc5;
    QTest::newRow("Sony") << sony << 40 << sony;
    QTest::newRow("leading zero bytes") << hexBytes("00 00 0F F0") << 38 << hexBytes("00 00 0F F0");
    QTest::newRow("runs past 127 both ways") << repeated("FF", 30) + repeated("00", 40)
            + hexBytes("C3") << 38 << repeated("FF", 30) + repeated("00", 40) + hexBytes("C3");
    QTest::newRow("100 spaces inside") << hexBytes("80") + repeated("00", 11) + hexBytes("04") << 38
                                       << hexBytes("80") + repeated("00", 11) + hexBytes("04");
    QTest::newRow("trailing zero bytes dropped")
        << hexBytes("B5 09 00 00") << 38 << hexBytes("B5 09");
    QTest::newRow("no mark gives 00") << hexBytes("00 00 00") << 38 << hexBytes("00");
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    noise.append('\x01');
    QTest::newRow("300 bytes of noise") << noise << 38 << noise;
}

void TestSimCapture::toolDecodesWhatWasCaptured()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, carrier);
    QFETCH(QByteArray, decoded);
    const std::optional<DecodedCapture> capture = decodeCapture(capturePacket(frame, carrier));
    QVERIFY(capture);
    QCOMPARE(capture->carrierKHz, carrier);
    QCOMPARE(spacedHex(capture->frame), spacedHex(decoded));
    QCOMPARE(spacedHex(capturedFrame(frame)), spacedHex(decoded));
}

void TestSimCapture::shapes_data()
{
    QTest::addColumn<CaptureShape>("shape");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<WireOutput>("output");
    const QByteArray packet = hexBytes("88 64 02 00 26") + end();
    QTest::newRow("plain") << CaptureShape{} << 0 << WireOutput{{0, packet}};
    QTest::newRow("plain, later") << CaptureShape{} << 130 << WireOutput{{130, packet}};
    CaptureShape split;
    split.pieces = 3;
    split.gapMs = 20;
    QTest::newRow("three pieces") << split << 5
                                  << WireOutput{{5, packet.mid(0, 2)}, {20, packet.mid(2, 3)},
                                         {20, packet.mid(5)}};
    CaptureShape crumbs;
    crumbs.pieces = 100;
    crumbs.gapMs = 1;
    WireOutput bytes;
    for (int i = 0; i < packet.size(); ++i)
        bytes.append({i == 0 ? 0 : 1, packet.mid(i, 1)});
    QTest::newRow("more pieces than bytes") << crumbs << 0 << bytes;
    CaptureShape twice;
    twice.copies = 2;
    QTest::newRow("twice in one write") << twice << 0 << WireOutput{{0, packet + packet}};
    CaptureShape noisy;
    noisy.noise = hexBytes("55 AA 00");
    noisy.copies = 2;
    noisy.pieces = 2;
    noisy.gapMs = 7;
    const QByteArray all = hexBytes("55 AA 00") + packet + packet;
    QTest::newRow("noise, twice, in two")
        << noisy << 0 << WireOutput{{0, all.left(9)}, {7, all.mid(9)}};
    CaptureShape declared;
    declared.declaredOffset = 3;
    QTest::newRow("declares three runs more")
        << declared << 0 << WireOutput{{0, hexBytes("88 64 05 00 26") + end()}};
    declared.declaredOffset = -1;
    QTest::newRow("declares one run less")
        << declared << 0 << WireOutput{{0, hexBytes("88 64 01 00 26") + end()}};
}

void TestSimCapture::shapes()
{
    QFETCH(CaptureShape, shape);
    QFETCH(int, delayMs);
    QFETCH(WireOutput, output);
    QCOMPARE(shapedCapture(hexBytes("FF"), 38, shape, delayMs), output);
}

// The fault the shape is there for: the tool must refuse a packet that
// declares more runs than it carries, and take one that declares fewer.
void TestSimCapture::wrongDeclaredCountIsRefusedByTheTool()
{
    const QByteArray frame = IrWaveform::sony12(0x12, 0x01);
    CaptureShape shape;
    shape.declaredOffset = 1;
    QVERIFY(!decodeCapture(joined(shapedCapture(frame, 40, shape))));
    shape.declaredOffset = -1;
    QCOMPARE(decodeCapture(joined(shapedCapture(frame, 40, shape)))->frame, frame);
}

QTEST_GUILESS_MAIN(TestSimCapture)
#include "tst_sim_capture.moc"
