// The receiver instrument: its capture packets and their shapes, its
// register exchanges and the loop-back, without pseudo-terminals.

#include "SimBytes.h"
#include "Simulator.h"
#include "TestMain.h"
#include "console/Console.h"
#include "protocol/CaptureDecoder.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"

#include <QTest>

using namespace sim;

namespace {

// The receiver's port, keeping what is sent with its pauses.
class RecordingPort : public LinePort
{
public:
    void sendUnprompted(const WireOutput &output) override { sent += output; }
    void unplug() override { }
    qint32 toolSpeed() const override { return ReceiverLine::DefaultSpeed; }

    WireOutput sent;
};

QByteArray repeated(const char *spaced, int times)
{
    return hexBytes(spaced).repeated(times);
}

QByteArray end()
{
    return QByteArrayLiteral("END");
}

} // namespace

Q_DECLARE_METATYPE(sim::LoopDefects)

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
    void registerRequests_data();
    void registerRequests();
    void faultsActOnTheInstrumentsAnswers();
    void overheardCommandWaitsItsTimeAndTheTimeout();
    void loopDefectsBendWhatIsHeard_data();
    void loopDefectsBendWhatIsHeard();
    void jitterIsBoundedAndFollowsItsSeed();
    void loopDefectsFromTheConsole_data();
    void loopDefectsFromTheConsole();
    void loopBackCapturesWhatTheBoardTransmits_data();
    void loopBackCapturesWhatTheBoardTransmits();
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

// The faults the shape is there for: the tool must refuse a packet whose
// declared run count is not what it carries, either way, and take the packet
// after noise.
void TestSimCapture::wrongDeclaredCountIsRefusedByTheTool()
{
    const QByteArray frame = IrWaveform::sony12(0x12, 0x01);
    CaptureShape shape;
    shape.declaredOffset = 1;
    QVERIFY(!decodeCapture(joined(shapedCapture(frame, 40, shape))));
    shape.declaredOffset = -1;
    QVERIFY(!decodeCapture(joined(shapedCapture(frame, 40, shape))));
    shape.declaredOffset = 0;
    shape.noise = hexBytes("55 AA 00 FF 12");
    QCOMPARE(decodeCapture(joined(shapedCapture(frame, 40, shape)))->frame, frame);
}

void TestSimCapture::registerRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("registerAfter");
    QTest::addColumn<QString>("logged");
    // The register starts at 25 (250 ms).
    QTest::newRow("read") << hexBytes("00 01 87 01 6F 19 0E") << framed("00 01 88 01 6F 19") << 25
                          << "receiver <- 00 01 87 01 6F 19 0E  (read time-out register)";
    QTest::newRow("write 10") << hexBytes("00 01 08 01 6F 0A C2 56")
                              << hexBytes("00 01 08 01 6F 0A C2 56") << 10
                              << "write time-out register 10 (100 ms)";
    QTest::newRow("write 250") << framed("00 01 08 01 6F FA") << framed("00 01 08 01 6F FA") << 250
                               << "receiver -> 00 01 08 01 6F FA";
    QTest::newRow("write 1") << framed("00 01 08 01 6F 01") << framed("00 01 08 01 6F 01") << 1
                             << "write time-out register 1 (10 ms)";
    QTest::newRow("write 0 refused")
        << framed("00 01 08 01 6F 00") << QByteArray() << 25 << "outside 1-250, unanswered";
    QTest::newRow("write 251 refused")
        << framed("00 01 08 01 6F FB") << QByteArray() << 25 << "outside 1-250, unanswered";
    QTest::newRow("bad CRC") << hexBytes("00 01 87 01 6F 19 0F") << QByteArray() << 25
                             << "(CRC fails)";
    QTest::newRow("write with a bad CRC")
        << hexBytes("00 01 08 01 6F 0A C2 57") << QByteArray() << 25 << "(CRC fails)";
    QTest::newRow("another address")
        << framed("00 02 87 01 6F") << QByteArray() << 25 << "ignored 00 02 87 01 6F";
    QTest::newRow("another register")
        << framed("00 01 87 01 70") << QByteArray() << 25 << "register 0x70 not known";
    QTest::newRow("another function")
        << framed("00 01 87 02 6F") << QByteArray() << 25 << "function 0x02 not known";
    QTest::newRow("read with a value")
        << framed("00 01 88 01 6F 0A") << QByteArray() << 25 << "not understood";
    QTest::newRow("write without a value")
        << framed("00 01 07 01 6F") << QByteArray() << 25 << "not understood";
}

void TestSimCapture::registerRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, registerAfter);
    QFETCH(QString, logged);
    ReceiverLine line;
    QStringList traffic;
    line.setTrafficSink([&traffic](const QString &text) { traffic << text; });
    QVERIFY(line.instrument().setTimeoutRegister(25));
    QCOMPARE(spacedHex(joined(line.receive(request, 1000))), spacedHex(answer));
    QCOMPARE(line.instrument().timeoutRegister(), registerAfter);
    QVERIFY2(traffic.join(QLatin1Char('\n')).contains(logged), qPrintable(traffic.join('\n')));
    // Heard in any case.
    QCOMPARE(line.received(), request);
}

void TestSimCapture::faultsActOnTheInstrumentsAnswers()
{
    ReceiverLine line;
    const QByteArray read = hexBytes("00 01 87 01 6F 19 0E");
    const QByteArray value = framed("00 01 88 01 6F 0A");
    qint64 now = 0;
    auto ask = [&](const QByteArray &request) { return line.receive(request, now += 1000); };

    line.faults().set(Fault::WrongCrc);
    const QByteArray spoiled = joined(ask(read));
    QCOMPARE(spoiled.left(6), value.left(6));
    QVERIFY(!crc16Check(spoiled));
    QCOMPARE(joined(ask(read)), value);

    // Silenced, a write is not carried out.
    line.faults().set(Fault::Silence);
    QVERIFY(ask(framed("00 01 08 01 6F 30")).isEmpty());
    QCOMPARE(line.instrument().timeoutRegister(), Qmr4::DefaultTimeout);

    line.faults().set(Fault::Split);
    const WireOutput pieces = ask(read);
    QCOMPARE(pieces.size(), value.size());
    QCOMPARE(joined(pieces), value);

    line.faults().set(Fault::Silence, FaultScope::UntilCleared, 2);
    QVERIFY(!ask(read).isEmpty());
    QVERIFY(!ask(read).isEmpty());
    QVERIFY(ask(read).isEmpty());
    QVERIFY(ask(read).isEmpty());
    line.faults().clearAll();
    QCOMPARE(joined(ask(read)), value);

    const QList<Exchange> seen = line.exchanges();
    QCOMPARE(seen.size(), 9);
    QCOMPARE(seen.first().route, Exchange::Route::Receiver);
    QCOMPARE(seen.first().request, read);
    QCOMPARE(seen.first().answer, spoiled);
    QVERIFY(seen[2].answer.isEmpty());
}

// The capture of a command heard over the loop-back leaves once the command
// has lasted its time and the end-of-command time-out has passed.
void TestSimCapture::overheardCommandWaitsItsTimeAndTheTimeout()
{
    ReceiverLine line;
    RecordingPort port;
    line.attach(&port);
    // 320 samples of carrier, 16 ms, and the default 100 ms time-out.
    const QByteArray mark = repeated("FF", 40) + hexBytes("00");
    line.instrument().overhear(mark, 38);
    QVERIFY(line.instrument().setTimeoutRegister(3));
    CaptureShape split;
    split.pieces = 2;
    split.gapMs = 15;
    line.instrument().setShape(split);
    line.instrument().overhear(hexBytes("FF"), 36);

    const QByteArray packet = capturePacket(mark, 38);
    QCOMPARE(port.sent.size(), 3);
    QCOMPARE(port.sent[0], (WirePiece{16 + 100, packet}));
    // 0.4 ms of carrier take a whole millisecond.
    QCOMPARE(port.sent[1].pauseMs, 1 + 30);
    QCOMPARE(port.sent[2].pauseMs, 15);
    QCOMPARE(port.sent[1].bytes + port.sent[2].bytes, capturePacket(hexBytes("FF"), 36));
    QCOMPARE(line.instrument().captures(),
        QList<QByteArray>({packet, capturePacket(hexBytes("FF"), 36)}));
}

void TestSimCapture::loopBackCapturesWhatTheBoardTransmits_data()
{
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QList<QByteArray>>("captures");
    const QByteArray tvOn = capturePacket(IrWaveform::nec(0x04, 0x08), 38);
    const QByteArray clima = capturePacket(IrWaveform::sony12(0x12, 0x01), 40);
    // The demo commands: 1 NEC, 2 RC5, 3 Sony.
    QTest::newRow("stored command")
        << true << QStringList{"00 01 08 01 73 01"} << QList<QByteArray>{tvOn};
    QTest::newRow("commands 1 and 3 by mask")
        << true << QStringList{"00 01 17 01 72 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}
        << QList<QByteArray>{tvOn, clima};
    QTest::newRow("an empty slot sends nothing")
        << true << QStringList{"00 01 08 01 73 09"} << QList<QByteArray>{};
    QTest::newRow("loop-back off")
        << false << QStringList{"00 01 08 01 73 01"} << QList<QByteArray>{};
    // A test frame of 3 bytes at 56 kHz: header, then its one block.
    QTest::newRow("test frame") << true
                                << QStringList{"00 01 0B 01 6F 00 38 03 00",
                                       "00 01 48 01 6F 01 F0 0F 80"
                                           + QStringLiteral(" 00").repeated(61)}
                                << QList<QByteArray>{capturePacket(hexBytes("F0 0F 80"), 56)};
}

void TestSimCapture::loopBackCapturesWhatTheBoardTransmits()
{
    QFETCH(bool, loopback);
    QFETCH(QStringList, requests);
    QFETCH(QList<QByteArray>, captures);
    Simulator s(QDir::tempPath());
    for (const auto &[index, record] : IrWaveform::demoCommands())
        s.board().memory().store(index, record);
    s.instrument().setLoopback(loopback);
    for (const QString &request : requests)
        QVERIFY(!answerTo(s.boardLine(), qPrintable(request)).isEmpty());
    QVERIFY(!s.board().transmissions().isEmpty());
    QCOMPARE(s.instrument().captures(), captures);
}

namespace {

// Sample numbers where the level changes, the first mark's start first.
QList<int> edgeSamples(const QByteArray &frame)
{
    QList<int> edges;
    bool level = false;
    for (int i = 0; i < frame.size() * 8; ++i) {
        const bool on = (quint8(frame.at(i / 8)) >> (7 - i % 8)) & 1;
        if (on != level)
            edges.append(i);
        level = on;
    }
    if (level)
        edges.append(int(frame.size() * 8));
    return edges;
}

// Stored command 1 (NEC 04 08) through the loop-back with `defects`: what the
// tool decodes of its capture.
DecodedCapture heardWith(const LoopDefects &defects)
{
    Simulator s(QDir::tempPath());
    for (const auto &[index, record] : IrWaveform::demoCommands())
        s.board().memory().store(index, record);
    s.instrument().setLoopback(true);
    s.instrument().setLoopDefects(defects);
    answerTo(s.boardLine(), "00 01 08 01 73 01");
    const std::optional<DecodedCapture> c = decodeCapture(s.instrument().captures().value(0));
    return c.value_or(DecodedCapture{});
}

} // namespace

void TestSimCapture::loopDefectsBendWhatIsHeard_data()
{
    QTest::addColumn<LoopDefects>("defects");
    QTest::addColumn<QList<int>>("edges");
    QTest::addColumn<int>("carrierKHz");

    const QList<int> sent = edgeSamples(IrWaveform::nec(0x04, 0x08));
    QCOMPARE(sent.size(), 68);
    const auto marksLonger = [&sent](int samples) {
        QList<int> e = sent;
        for (qsizetype i = 1; i < e.size(); i += 2)
            e[i] += samples;
        return e;
    };
    QTest::newRow("none") << LoopDefects{} << sent << 38;
    QTest::newRow("marks +150 us") << LoopDefects{150, 0, 1, 0, 0} << marksLonger(3) << 38;
    QTest::newRow("marks -100 us") << LoopDefects{-100, 0, 1, 0, 0} << marksLonger(-2) << 38;
    QList<int> lost = sent;
    lost.remove(20, 2);
    QTest::newRow("edge 21 lost") << LoopDefects{0, 0, 1, 0, 21} << lost << 38;
    QTest::newRow("edge past the last not lost") << LoopDefects{0, 0, 1, 0, 68} << sent << 38;
    QTest::newRow("carrier +3 kHz") << LoopDefects{0, 0, 1, 3, 0} << sent << 41;
    QTest::newRow("carrier -40 kHz kept above 0") << LoopDefects{0, 0, 1, -40, 0} << sent << 1;
}

void TestSimCapture::loopDefectsBendWhatIsHeard()
{
    QFETCH(LoopDefects, defects);
    QFETCH(QList<int>, edges);
    QFETCH(int, carrierKHz);
    const DecodedCapture c = heardWith(defects);
    QCOMPARE(edgeSamples(c.frame), edges);
    QCOMPARE(c.carrierKHz, carrierKHz);
}

void TestSimCapture::jitterIsBoundedAndFollowsItsSeed()
{
    const QList<int> sent = edgeSamples(IrWaveform::nec(0x04, 0x08));
    const LoopDefects jitter{0, 120, 7, 0, 0};
    const QList<int> heard = edgeSamples(heardWith(jitter).frame);
    QCOMPARE(heard.size(), sent.size());
    QCOMPARE(heard.first(), sent.first());
    int moved = 0;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        // 120 us and the half sample each edge is rounded by.
        QVERIFY2(qAbs(heard[i] - sent[i]) <= 3, qPrintable(QString::number(i)));
        moved += heard[i] != sent[i];
    }
    QVERIFY(moved > sent.size() / 2);
    QCOMPARE(edgeSamples(heardWith(jitter).frame), heard);
    QVERIFY(edgeSamples(heardWith(LoopDefects{0, 120, 8, 0, 0}).frame) != heard);
}

void TestSimCapture::loopDefectsFromTheConsole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<LoopDefects>("defects");

    const QString usage = QStringLiteral(
        "usage: receiver defects [none | stretch US | jitter US SEED | carrier KHZ | lose N]...");
    QTest::newRow("shown") << "receiver defects"
                           << "receiver loop-back defects none" << LoopDefects{};
    QTest::newRow("all four") << "receiver defects stretch 150 jitter 30 7 carrier -3 lose 21"
                              << "receiver loop-back defects marks +150 us, jitter 30 us seed 7, "
                                 "carrier -3 kHz, edge 21 lost"
                              << LoopDefects{150, 30, 7, -3, 21};
    QTest::newRow("jitter without its seed")
        << "receiver defects jitter 30" << usage << LoopDefects{};
    QTest::newRow("first edge never lost") << "receiver defects lose 1" << usage << LoopDefects{};
    QTest::newRow("stray word") << "receiver defects stretch 10 bogus" << usage << LoopDefects{};
}

void TestSimCapture::loopDefectsFromTheConsole()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(LoopDefects, defects);
    Simulator s(QDir::tempPath());
    Console console(s);
    QCOMPARE(console.execute(command), answer);
    QCOMPARE(s.instrument().loopDefects(), defects);
    QVERIFY(console.execute(QStringLiteral("help")).contains(QLatin1String("receiver defects")));
    console.execute(QStringLiteral("receiver defects none"));
    QCOMPARE(s.instrument().loopDefects(), LoopDefects{});
}

TEVO7_TEST_GUILESS_MAIN(TestSimCapture)
#include "tst_sim_capture.moc"
