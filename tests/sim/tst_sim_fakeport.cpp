// The simulated board behind the tool's fake port: request frames written to
// a FakeSerialPort, answers read back at the fake times they would arrive.

#include "SimBytes.h"
#include "SimulatedBoardPort.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace sim;

namespace {

const QByteArray WriteEnableRequest = framed("00 01 08 18 01 FE");
const QByteArray WriteEnableReply = hexBytes("00 01 06 18 94 47");
// Mode read for board 1 through the PLC at address 5.
const QByteArray ModeReadThroughGateway
    = hexBytes("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60");

// The fake port and clock with the board behind them, the port open.
struct Bench
{
    explicit Bench(quint32 start = 1000)
        : clock(start)
        , port(clock)
        , board(port, clock)
    {
        port.open();
    }

    // Bytes readable once the clock has moved on by `ms`.
    QByteArray readAfter(int ms)
    {
        clock.advance(ms);
        return port.readAll();
    }

    FakeClock clock;
    FakeSerialPort port;
    SimulatedBoardPort board;
};

} // namespace

class TestSimFakePort : public QObject
{
    Q_OBJECT
private slots:
    void directAnswerIsThereAtOnce();
    void gatewayAnswerArrivesAfterItsDelay();
    void wireDelayTakesTheLinesTimeAtThePortsSpeed_data();
    void wireDelayTakesTheLinesTimeAtThePortsSpeed();
    void splitAnswerComesPieceByPiece();
    void answersQueueBehindWhatIsGoingOut();
    void boardHearsOnlyAtItsSpeed();
    void portVanishesAtTheChosenRequest();
    void unpromptedBytesNeedNoRequest();
    void frameCutByAWrappingClockIsStillOne();
};

void TestSimFakePort::directAnswerIsThereAtOnce()
{
    Bench b;
    b.port.write(WriteEnableRequest);
    QCOMPARE(spacedHex(b.port.readAll()), spacedHex(WriteEnableReply));
    QCOMPARE(b.clock.ms(), 1000u);
    QVERIFY(b.board.board().writeEnabled());
    QCOMPARE(b.board.exchanges().size(), 1);
    QCOMPARE(b.board.exchanges().first().answer, WriteEnableReply);
}

void TestSimFakePort::gatewayAnswerArrivesAfterItsDelay()
{
    Bench b;
    b.board.gateway().setDelayMs(120);
    b.port.write(ModeReadThroughGateway);
    QVERIFY(b.readAfter(119).isEmpty());
    QCOMPARE(b.readAfter(1).mid(6, 9), hexBytes("00 01 89 01 74 FA 03 49 2E"));

    // The tool's wait for bytes moves the fake clock just as far.
    b.port.write(ModeReadThroughGateway);
    QVERIFY(b.port.waitForBytes(300));
    QCOMPARE(b.clock.ms(), 1000u + 240u);
    QCOMPARE(b.port.readAll().size(), 17);
}

void TestSimFakePort::wireDelayTakesTheLinesTimeAtThePortsSpeed_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("lastByteMs");
    QTest::addColumn<int>("bytesBefore");
    // 73 bytes of ten bits take 76.04 ms at 9600 baud and 12.67 ms at 57600;
    // 72 bytes take 75 ms and 69 take 11.98 ms, so a millisecond before the
    // last byte those are there.
    QTest::newRow("9600") << 9600 << 77 << 72;
    QTest::newRow("57600") << 57600 << 13 << 69;
}

void TestSimFakePort::wireDelayTakesTheLinesTimeAtThePortsSpeed()
{
    QFETCH(int, baud);
    QFETCH(int, lastByteMs);
    QFETCH(int, bytesBefore);
    Bench b;
    b.port.close();
    b.port.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
    b.port.open();
    b.board.board().setSpeed(baud);
    b.board.setWireDelay(true);
    b.board.board().memory().store(
        1, IrRecord::make(QStringLiteral("LONG"), 0, 38, QByteArray(64, '\x5A')));

    b.port.write(framed("00 01 89 01 74 01 01"));
    const QByteArray early = b.readAfter(lastByteMs - 1);
    QCOMPARE(early.size(), bytesBefore);
    const QByteArray answer = early + b.readAfter(1);
    QCOMPARE(answer.size(), 73);
    QVERIFY(crc16Check(answer));
}

void TestSimFakePort::splitAnswerComesPieceByPiece()
{
    Bench b;
    b.board.faults().set(Fault::Split);
    b.port.write(WriteEnableRequest);
    QByteArray got = b.port.readAll();
    QCOMPARE(got.size(), 1);
    for (int i = 1; i < 6; ++i) {
        QVERIFY(b.readAfter(Faults::SplitPauseMs - 1).isEmpty());
        got += b.readAfter(1);
        QCOMPARE(got.size(), i + 1);
    }
    QCOMPARE(got, WriteEnableReply);
}

// On a real line an answer cannot overtake one still waiting to go out.
void TestSimFakePort::answersQueueBehindWhatIsGoingOut()
{
    Bench b;
    b.port.write(ModeReadThroughGateway);
    b.port.write(WriteEnableRequest);
    QVERIFY(b.readAfter(VarnelGateway::DefaultDelayMs - 1).isEmpty());
    const QByteArray both = b.readAfter(1);
    QCOMPARE(both.size(), 17 + 6);
    QCOMPARE(both.right(6), WriteEnableReply);
}

void TestSimFakePort::boardHearsOnlyAtItsSpeed()
{
    Bench b;
    b.port.close();
    b.port.setSettings(QStringLiteral("9600,n,8,1"));
    b.port.open();
    b.port.write(WriteEnableRequest);
    QVERIFY(!b.port.waitForBytes(500));
    QVERIFY(!b.board.board().writeEnabled());
    QVERIFY(b.board.exchanges().isEmpty());
}

// "The port vanishes at index 5": four requests answered, the fifth makes the
// port vanish before any answer.
void TestSimFakePort::portVanishesAtTheChosenRequest()
{
    Bench b;
    QSignalSpy vanished(&b.port, &SerialPort::vanished);
    b.board.faults().set(Fault::Vanish, FaultScope::NextAnswer, 4);
    for (int i = 0; i < 4; ++i) {
        b.port.write(WriteEnableRequest);
        QCOMPARE(b.port.readAll(), WriteEnableReply);
    }
    QCOMPARE(vanished.count(), 0);
    b.port.write(framed("00 01 88 01 74 FA"));
    QCOMPARE(vanished.count(), 1);
    QVERIFY(!b.port.isOpen());
    QVERIFY(b.board.exchanges().last().answer.isEmpty());

    // Opened again, the board answers as before.
    QVERIFY(b.port.open());
    b.port.write(WriteEnableRequest);
    QCOMPARE(b.port.readAll(), WriteEnableReply);
}

void TestSimFakePort::unpromptedBytesNeedNoRequest()
{
    Bench b;
    b.board.line().sendUnprompted({{10, hexBytes("AB")}, {5, hexBytes("CD")}});
    QVERIFY(b.port.writes.isEmpty());
    QVERIFY(b.readAfter(9).isEmpty());
    QCOMPARE(b.readAfter(1), hexBytes("AB"));
    QVERIFY(b.readAfter(4).isEmpty());
    QCOMPARE(b.readAfter(1), hexBytes("CD"));
}

// The fake clock is 32-bit and wraps; half a frame before the wrap and the
// rest just after it are one frame to the board, not two pieces a long
// silence apart.
void TestSimFakePort::frameCutByAWrappingClockIsStillOne()
{
    Bench b(0xFFFFFFF8u);
    b.port.write(WriteEnableRequest.left(3));
    b.clock.advance(16);
    QCOMPARE(b.clock.ms(), 8u);
    b.port.write(WriteEnableRequest.mid(3));
    QCOMPARE(b.port.readAll(), WriteEnableReply);

    // An answer due after the wrap arrives then.
    Bench late(0xFFFFFFF0u);
    late.board.gateway().setDelayMs(20);
    late.port.write(ModeReadThroughGateway);
    QVERIFY(late.readAfter(19).isEmpty());
    QCOMPARE(late.readAfter(1).size(), 17);
    QCOMPARE(late.clock.ms(), 4u);
}

TEVO7_TEST_GUILESS_MAIN(TestSimFakePort)
#include "tst_sim_fakeport.moc"
