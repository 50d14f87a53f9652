// The receiver instrument on its pseudo-terminal, reached with the port
// class the tool itself uses: the time-out register's exchanges, capture
// packets in their shapes, and the loop-back from the board's emitter.

#include "Bytes.h"
#include "Crc16.h"
#include "SimulatorThread.h"
#include "TestMain.h"
#include "console/Console.h"
#include "protocol/CaptureDecoder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

using namespace sim;

namespace {

const QByteArray ReadTimeout = hexBytes("00 01 87 01 6F 19 0E");
const QByteArray WriteTen = hexBytes("00 01 08 01 6F 0A C2 56");

QByteArray valueAnswer(int value)
{
    return withCrc(hexBytes("00 01 88 01 6F") + char(value));
}

// What the port reads in `timeoutMs`, up to `expected` bytes.
QByteArray readReceiverFor(QSerialPort &port, qsizetype expected, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < expected && clock.elapsed() < timeoutMs) {
        port.waitForReadyRead(5);
        got += port.readAll();
    }
    return got;
}

QByteArray receiverExchange(
    QSerialPort &port, const QByteArray &request, qsizetype expected, int timeoutMs = 1000)
{
    port.clear(QSerialPort::Input);
    port.write(request);
    port.waitForBytesWritten(timeoutMs);
    return readReceiverFor(port, expected, timeoutMs);
}

} // namespace

class TestSimReceiver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void timeoutRegisterOverTheLine();
    void damagedAndForeignRequestsGoUnanswered();
    void answersOnlyAtItsOwnSpeed();
    void splitPacketArrivesInPiecesWithGaps();
    void shapedPacketsReachTheTool_data();
    void shapedPacketsReachTheTool();
    void overlongPacketTakesItsTimeOnTheWire();
    void loopBackCapturesTheBoardsTestFrame();
    void receiverVanishesAtARequestAndComesBack();

private:
    // The receiver link opened as the tool opens it, at 115200 baud.
    bool openReceiver(QSerialPort &port);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
};

void TestSimReceiver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestSimReceiver::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

bool TestSimReceiver::openReceiver(QSerialPort &port)
{
    port.setPortName(m_sim->receiverLinkPath());
    port.setBaudRate(QSerialPort::Baud115200);
    return port.open(QIODevice::ReadWrite);
}

void TestSimReceiver::timeoutRegisterOverTheLine()
{
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    const QByteArray answer = receiverExchange(port, ReadTimeout, 8);
    QCOMPARE(spacedHex(answer), QStringLiteral("00 01 88 01 6F 0A 42 69"));
    QVERIFY(crc16Check(answer));

    QVERIFY(m_sim->setReceiverTimeoutRegister(30));
    QVERIFY(!m_sim->setReceiverTimeoutRegister(0));
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(30));
    QCOMPARE(receiverExchange(port, WriteTen, 8), WriteTen);
    QCOMPARE(m_sim->receiverTimeoutRegister(), 10);
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));

    // 0 is refused: no answer, the value kept.
    QVERIFY(receiverExchange(port, withCrc(hexBytes("00 01 08 01 6F 00")), 1, 300).isEmpty());
    QCOMPARE(m_sim->receiverTimeoutRegister(), 10);

    const QList<Exchange> seen = m_sim->receiverExchanges();
    QCOMPARE(seen.size(), 5);
    QCOMPARE(seen[2].route, Exchange::Route::Receiver);
    QCOMPARE(seen[2].request, WriteTen);
    QCOMPARE(seen[2].answer, WriteTen);
    QVERIFY(seen[4].answer.isEmpty());
    QVERIFY(m_sim->exchanges().isEmpty());
}

void TestSimReceiver::damagedAndForeignRequestsGoUnanswered()
{
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    QVERIFY(receiverExchange(port, hexBytes("00 01 87 01 6F 19 0F"), 1, 200).isEmpty());
    QVERIFY(receiverExchange(port, withCrc(hexBytes("00 02 87 01 6F")), 1, 200).isEmpty());
    QVERIFY(receiverExchange(port, withCrc(hexBytes("00 01 87 01 70")), 1, 200).isEmpty());
    // The line still serves what comes after them.
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));

    // Only the requests for the instrument's address reached it.
    const QList<Exchange> seen = m_sim->receiverExchanges();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].request, withCrc(hexBytes("00 01 87 01 70")));
    QVERIFY(seen[0].answer.isEmpty());
    const QString log = m_sim->log().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("receiver <- 00 01 87 01 6F 19 0F  (CRC fails)")),
        qPrintable(log));
    QVERIFY(log.contains(QLatin1String("ignored 00 02 87 01 6F")));
}

void TestSimReceiver::answersOnlyAtItsOwnSpeed()
{
    QSerialPort port(m_sim->receiverLinkPath());
    port.setBaudRate(QSerialPort::Baud57600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QVERIFY(receiverExchange(port, ReadTimeout, 1, 300).isEmpty());
    QVERIFY(m_sim->receiverExchanges().isEmpty());
    m_sim->setReceiverSpeed(57600);
    QCOMPARE(m_sim->receiverSpeed(), 57600);
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));
}

void TestSimReceiver::splitPacketArrivesInPiecesWithGaps()
{
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    const QByteArray frame = hexBytes("FF 00 F0 0F AA");
    const QByteArray packet = hexBytes("88 08 84 08 85 01 81 01 81 01 81 64 0C 00 28 45 4E 44");
    CaptureShape split;
    split.pieces = 3;
    split.gapMs = 80;
    m_sim->sendCapture(frame, 40, split);

    QByteArray got;
    QList<qint64> arrivals;
    QList<qsizetype> sizes;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < packet.size() && clock.elapsed() < 2000) {
        port.waitForReadyRead(2);
        const QByteArray bytes = port.readAll();
        if (bytes.isEmpty())
            continue;
        got += bytes;
        arrivals << clock.elapsed();
        sizes << got.size();
    }
    QCOMPARE(spacedHex(got), spacedHex(packet));
    // Six bytes, then after a gap six more, then after another the last six.
    QCOMPARE(sizes.first(), 6);
    QVERIFY(sizes.contains(12));
    QVERIFY2(arrivals.last() - arrivals.first() >= 150,
        qPrintable(QString::number(arrivals.last() - arrivals.first())));
    QCOMPARE(decodeCapture(got)->frame, frame);
    // The shape was for that capture only.
    QVERIFY(m_sim->captureShape().isPlain());
    QCOMPARE(m_sim->receiverCaptures(), QList<QByteArray>{packet});
}

void TestSimReceiver::shapedPacketsReachTheTool_data()
{
    QTest::addColumn<CaptureShape>("shape");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    // The frame FF at 38 kHz.
    const QByteArray packet = hexBytes("88 64 02 00 26 45 4E 44");
    CaptureShape twice;
    twice.copies = 2;
    QTest::newRow("two packets in one write") << twice << packet + packet << true;
    CaptureShape noise;
    noise.noise = hexBytes("00 55");
    QTest::newRow("noise before it") << noise << hexBytes("00 55") + packet << false;
    CaptureShape declared;
    declared.declaredOffset = 2;
    QTest::newRow("two runs more declared")
        << declared << hexBytes("88 64 04 00 26 45 4E 44") << false;
}

// The shape set acts on every capture sent without one, the loop-back's too.
void TestSimReceiver::shapedPacketsReachTheTool()
{
    QFETCH(CaptureShape, shape);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    m_sim->setCaptureShape(shape);
    QCOMPARE(m_sim->captureShape(), shape);
    m_sim->sendCapture(hexBytes("FF"), 38);
    const QByteArray got = readReceiverFor(port, bytes.size(), 1000);
    QCOMPARE(spacedHex(got), spacedHex(bytes));
    QVERIFY(port.waitForReadyRead(100) == false);
    // What the tool makes of the first packet's worth of bytes.
    const std::optional<DecodedCapture> first = decodeCapture(got.left(8));
    QCOMPARE(first.has_value() && first->frame == hexBytes("FF"), decodes);
}

void TestSimReceiver::overlongPacketTakesItsTimeOnTheWire()
{
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    m_sim->call([](Simulator &s) { s.setWireDelay(true); });
    QElapsedTimer clock;
    clock.start();
    const QString out = m_sim->call(
        [](Simulator &s) { return Console(s).execute(QStringLiteral("capture long 3000")); });
    QVERIFY2(out.startsWith(QLatin1String("capture sent: 3000 byte(s)")), qPrintable(out));
    const QByteArray got = readReceiverFor(port, 3000, 3000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(got.size(), 3000);
    QCOMPARE(got, m_sim->receiverCaptures().last());
    QVERIFY(got.endsWith("END"));
    // 3000 bytes of ten bits at 115200 baud take 260 ms.
    QVERIFY2(elapsed >= 250, qPrintable(QString::number(elapsed)));
}

// A test frame the tool has the board send comes back on the receiver line
// once its answer has left and the instrument's time-out has passed.
void TestSimReceiver::loopBackCapturesTheBoardsTestFrame()
{
    m_sim->setReceiverLoopback(true);
    QVERIFY(m_sim->receiverLoopback());
    QVERIFY(m_sim->setReceiverTimeoutRegister(20));
    QSerialPort board(m_sim->boardLinkPath());
    board.setBaudRate(QSerialPort::Baud57600);
    QVERIFY2(board.open(QIODevice::ReadWrite), qPrintable(board.errorString()));
    QSerialPort receiver;
    QVERIFY2(openReceiver(receiver), qPrintable(receiver.errorString()));

    // Header: 56 kHz, 3 bytes; then its one block.
    QCOMPARE(receiverExchange(board, withCrc(hexBytes("00 01 0B 01 6F 00 38 03 00")), 8).size(), 8);
    QVERIFY(readReceiverFor(receiver, 1, 100).isEmpty());
    QByteArray block = hexBytes("00 01 48 01 6F 01 F0 0F 80");
    block.append(QByteArray(61, '\0'));
    QCOMPARE(receiverExchange(board, withCrc(block), 8).size(), 8);
    QElapsedTimer clock;
    clock.start();

    // 1.1 ms of frame and the 200 ms time-out.
    QVERIFY(readReceiverFor(receiver, 1, 150).isEmpty());
    const QByteArray packet = readReceiverFor(receiver, 10, 2000);
    QVERIFY2(clock.elapsed() >= 195, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(spacedHex(packet), QStringLiteral("84 08 85 64 04 00 38 45 4E 44"));
    const std::optional<DecodedCapture> capture = decodeCapture(packet);
    QVERIFY(capture);
    QCOMPARE(capture->carrierKHz, 56);
    QCOMPARE(capture->frame, hexBytes("F0 0F 80"));
    QCOMPARE(m_sim->transmissions().last().kind, Transmission::Kind::TestFrame);
    QCOMPARE(m_sim->receiverCaptures(), QList<QByteArray>{packet});
}

void TestSimReceiver::receiverVanishesAtARequestAndComesBack()
{
    m_sim->setReceiverFault(Fault::Vanish, FaultScope::NextAnswer, 1);
    {
        QSerialPort port;
        QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
        QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));
        QVERIFY(receiverExchange(port, ReadTimeout, 1, 300).isEmpty());
    }
    QVERIFY(!QFileInfo(m_sim->receiverLinkPath()).isSymLink());
    // Its captures are lost while it is away; the board stays.
    m_sim->sendCapture(hexBytes("FF"), 38);
    QVERIFY(QFileInfo(m_sim->boardLinkPath()).isSymLink());

    QVERIFY(m_sim->reappearReceiver());
    QSerialPort port;
    QVERIFY2(openReceiver(port), qPrintable(port.errorString()));
    QVERIFY(readReceiverFor(port, 1, 100).isEmpty());
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));

    m_sim->setReceiverFault(Fault::WrongCrc, FaultScope::UntilCleared);
    QVERIFY(!crc16Check(receiverExchange(port, ReadTimeout, 8)));
    m_sim->clearReceiverFaults();
    QCOMPARE(receiverExchange(port, ReadTimeout, 8), valueAnswer(10));
}

TEVO7_TEST_GUILESS_MAIN(TestSimReceiver)
#include "tst_sim_receiver.moc"
