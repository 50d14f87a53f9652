// The simulator on real pseudo-terminals, reached the way the tool reaches a
// serial port: a plain descriptor on the link, raw mode, a line speed.

#include "Bytes.h"
#include "Crc16.h"
#include "SimulatorThread.h"
#include "TestMain.h"
#include "console/Console.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;

namespace {

const QByteArray WriteEnableOnLine = withCrc(hexBytes("00 01 08 18 01 FE"));
const QByteArray WriteEnableAnswerOnLine = hexBytes("00 01 06 18 94 47");

speed_t speedConstant(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B38400;
    }
}

// The tool's end of a line.
class Port
{
public:
    explicit Port(const QString &path, int baud = 57600)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0)
            setSpeed(baud);
    }
    ~Port() { close(); }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void setSpeed(int baud)
    {
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, speedConstant(baud));
        tcsetattr(m_fd, TCSANOW, &t);
    }
    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Collects up to `expected` bytes for at most `timeoutMs`.
    QByteArray read(qsizetype expected, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        m_hungUp = false;
        while (got.size() < expected && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed()))) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                m_hungUp = true;
                break;
            }
        }
        return got;
    }
    QByteArray exchange(const QByteArray &request, qsizetype expected, int timeoutMs = 1000)
    {
        write(request);
        return read(expected, timeoutMs);
    }
    bool hungUp() const { return m_hungUp; }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

// What the tool's QSerialPort reads in `timeoutMs`, up to `expected` bytes.
QByteArray readFor(QSerialPort &port, qsizetype expected, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < expected && clock.elapsed() < timeoutMs) {
        port.waitForReadyRead(10);
        got += port.readAll();
    }
    return got;
}

QByteArray exchange(QSerialPort &port, const QByteArray &request, qsizetype expected, int timeoutMs)
{
    port.clear(QSerialPort::Input);
    port.write(request);
    port.waitForBytesWritten(timeoutMs);
    return readFor(port, expected, timeoutMs);
}

} // namespace

class TestSimPty : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linksPointAtPseudoTerminals();
    void frameExchange();
    void answersOnlyAtTheBoardsSpeed();
    void newBaudRateTakesOverOnceItsAnswerHasLeft();
    void reopeningThePortKeepsTheLine();
    void boardIsSetAndReadFromTheTestsThread();
    void qtSerialPortReachesTheBoard();
    void upgradeThroughTheBootloader();
    void devicesSpeakUnprompted();
    void unpromptedBytesQueueBehindAnAnswer();
    void consoleSendsOnEitherLine();
    void splitAnswerArrivesWhole();
    void wireDelayTakesTheLinesTime();
    void gatewayAnswersLater();
    void vanishedBoardHangsUpAndComesBack();
    void boardVanishesAtAGivenRequest();
    void stopRemovesTheLinks();
    void executableRunsWithoutConsole();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
};

void TestSimPty::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestSimPty::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestSimPty::linksPointAtPseudoTerminals()
{
    QCOMPARE(m_sim->boardLinkPath(), m_dir->filePath(QStringLiteral("board")));
    QCOMPARE(m_sim->receiverLinkPath(), m_dir->filePath(QStringLiteral("receiver")));
    const QString board = m_sim->call([](Simulator &s) { return s.boardDevicePath(); });
    QVERIFY(board.startsWith(QLatin1String("/dev/pts/")));
    QCOMPARE(QFileInfo(m_sim->boardLinkPath()).symLinkTarget(), board);
    QVERIFY(QFileInfo(m_sim->receiverLinkPath())
                .symLinkTarget()
                .startsWith(QLatin1String("/dev/pts/")));
}

void TestSimPty::frameExchange()
{
    Port port(m_sim->boardLinkPath());
    QVERIFY(port.isOpen());
    QCOMPARE(spacedHex(port.exchange(WriteEnableOnLine, 6)), spacedHex(WriteEnableAnswerOnLine));
    QCOMPARE(spacedHex(port.exchange(hexBytes("00 01 88 01 74 FA 1A 49"), 9)),
        QStringLiteral("00 01 89 01 74 FA 03 49 2E"));
    // Nothing more follows an answer.
    QVERIFY(port.read(1, 100).isEmpty());
    const QList<Exchange> seen = m_sim->exchanges();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].request, WriteEnableOnLine);
    QCOMPARE(seen[0].answer, WriteEnableAnswerOnLine);
}

void TestSimPty::answersOnlyAtTheBoardsSpeed()
{
    Port port(m_sim->boardLinkPath(), 9600);
    QVERIFY(port.exchange(WriteEnableOnLine, 1, 300).isEmpty());
    QVERIFY(m_sim->exchanges().isEmpty());
    QVERIFY(!m_sim->call([](Simulator &s) { return s.board().writeEnabled(); }));

    port.setSpeed(57600);
    QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);

    // The receiver listens at 115200 only: at another speed it does not even hear.
    Port receiver(m_sim->receiverLinkPath(), 57600);
    receiver.write("AB");
    QTest::qWait(100);
    QVERIFY(m_sim->call([](Simulator &s) { return s.receiver().received(); }).isEmpty());
    receiver.setSpeed(115200);
    receiver.write("AB");
    QTRY_COMPARE(
        m_sim->call([](Simulator &s) { return s.receiver().received(); }), QByteArray("AB"));
}

// The acknowledgement leaves at the old speed; only then does the board
// listen at the new one. Forwarded by the PLC, it waits 200 ms first.
void TestSimPty::newBaudRateTakesOverOnceItsAnswerHasLeft()
{
    m_sim->call([](Simulator &s) { s.gateway().setDelayMs(200); });
    auto speeds = [this] {
        return m_sim->call([](Simulator &s) {
            return QList<qint32>{s.board().speed(), s.board().pendingSpeed().value_or(0)};
        });
    };
    QSerialPort port(m_sim->boardLinkPath());
    port.setBaudRate(QSerialPort::Baud57600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QCOMPARE(exchange(port, WriteEnableOnLine, 6, 1000), WriteEnableAnswerOnLine);

    // Speed code 2 (19200) for board 1 through the PLC at address 5.
    port.write(withCrc(hexBytes("00 05 13 01 82 01 00 01 0B 1E 02 00 00 00 00 00 00")));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->exchanges().size(), 2, 150);
    QCOMPARE(speeds(), QList<qint32>({57600, 19200}));
    QCOMPARE(spacedHex(readFor(port, 15, 1000)),
        spacedHex(withCrc(hexBytes("00 05 0F 01 82 01") + withCrc(hexBytes("00 01 07 1E 02")))));
    QCOMPARE(speeds(), QList<qint32>({19200, 0}));

    QVERIFY(exchange(port, WriteEnableOnLine, 1, 300).isEmpty());
    QVERIFY(port.setBaudRate(QSerialPort::Baud19200));
    QCOMPARE(exchange(port, WriteEnableOnLine, 6, 1000), WriteEnableAnswerOnLine);
    QCOMPARE(m_sim->exchanges().size(), 3);
}

// What end-to-end tests set before the tool talks to the board, and read
// after it has.
void TestSimPty::boardIsSetAndReadFromTheTestsThread()
{
    m_sim->setBoardAddress(17);
    m_sim->setBoardSpeed(19200);
    m_sim->setMode(5);
    m_sim->setCounter(8, 0x0102);
    m_sim->setFirmware({2, 9, "XY"});
    m_sim->setPlcRunning(false);
    Port port(m_sim->boardLinkPath(), 19200);
    auto ask = [&port](const char *request, qsizetype expected) {
        return spacedHex(port.exchange(withCrc(hexBytes(request)), expected));
    };
    QCOMPARE(ask("00 11 88 01 74 FA", 9), spacedHex(withCrc(hexBytes("00 11 89 01 74 FA 05"))));
    QCOMPARE(ask("00 11 86 01", 28),
        spacedHex(withCrc(hexBytes("00 11 9C 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                   " 02 01 00 00 00 00"))));
    QCOMPARE(ask("00 11 86 03", 10), spacedHex(withCrc(hexBytes("00 11 8A 03 02 09 58 59"))));
    QCOMPARE(m_sim->firmware(), (Board::Firmware{2, 9, "XY"}));

    ask("00 11 08 18 01 FE", 6);
    ask("00 11 09 01 74 FA 02", 9);
    ask("00 11 08 18 01 FE", 6);
    ask("00 11 09 01 03 34 12", 9);
    ask("00 11 08 18 01 FE", 6);
    ask("00 11 08 01 75 FF", 8);
    ask("00 05 08 FE 01 01", 8);
    ask("00 11 08 18 01 FE", 6);
    ask("00 11 09 25 03 2C 01", 9);
    QCOMPARE(m_sim->mode(), 2);
    QCOMPARE(m_sim->counters(), QList<quint16>({1, 0, 0, 0x1234, 0, 0, 0, 0, 0x0102}));
    QCOMPARE(m_sim->deletions(), QList<int>({255}));
    QVERIFY(m_sim->plcRunning());
    QCOMPARE(m_sim->plcRunModeCommands(), QList<bool>({true}));
    QCOMPARE(m_sim->boardAddress(), quint16(300));
    QCOMPARE(m_sim->boardSpeed(), 19200);
}

void TestSimPty::reopeningThePortKeepsTheLine()
{
    for (int round = 0; round < 3; ++round) {
        Port port(m_sim->boardLinkPath());
        QVERIFY(port.isOpen());
        QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
    }
    // An answer the tool never read is still waiting for it, as on a real line.
    {
        Port port(m_sim->boardLinkPath());
        port.write(WriteEnableOnLine);
        QTRY_COMPARE(m_sim->exchanges().size(), 4);
    }
    Port port(m_sim->boardLinkPath());
    QCOMPARE(
        port.exchange(WriteEnableOnLine, 12), WriteEnableAnswerOnLine + WriteEnableAnswerOnLine);
}

// The port class the tool itself uses, with its own way of setting the speed.
void TestSimPty::qtSerialPortReachesTheBoard()
{
    for (int round = 0; round < 2; ++round) {
        QSerialPort port(m_sim->boardLinkPath());
        port.setBaudRate(QSerialPort::Baud9600);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY(exchange(port, WriteEnableOnLine, 1, 300).isEmpty());
        QVERIFY(port.setBaudRate(QSerialPort::Baud57600));
        QCOMPARE(exchange(port, WriteEnableOnLine, 6, 1000), WriteEnableAnswerOnLine);
        port.close();
    }
}

// The tool's upgrade on a real line: a software reset at the application's
// speed, then the bootloader at 57600 baud, each block answered once flashed.
void TestSimPty::upgradeThroughTheBootloader()
{
    m_sim->setBoardSpeed(19200);
    m_sim->setProgramAfterReset(Board::Program::Bootloader);
    QVERIFY(m_sim->setBootModel(QStringLiteral("PIC18F8722")));
    m_sim->setBootVersion({2, 3});
    m_sim->setBootFlashMs(150);
    const QByteArray versionRead = hexBytes("00 01 87 C2 01 92 66");
    auto block = [](quint32 address, char fill) {
        QByteArray f = hexBytes("00 01 4A C2 04");
        f.append(char(address & 0xFF));
        f.append(char(address >> 8));
        f.append(char(address >> 16));
        return withCrc(f + QByteArray(64, fill));
    };

    QSerialPort port(m_sim->boardLinkPath());
    port.setBaudRate(QSerialPort::Baud19200);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74"));
    QTRY_COMPARE(m_sim->program(), Board::Program::Bootloader);
    QVERIFY(exchange(port, versionRead, 1, 300).isEmpty());

    QVERIFY(port.setBaudRate(QSerialPort::Baud57600));
    QCOMPARE(spacedHex(exchange(port, versionRead, 9, 1000)),
        QStringLiteral("00 01 89 C2 01 02 03 E3 87"));
    QCOMPARE(exchange(port, hexBytes("00 01 87 C2 02 92 6C"), 9, 1000),
        withCrc(hexBytes("00 01 89 C2 02 27 14")));
    QCOMPARE(exchange(port, hexBytes("00 01 09 C2 03 AB CD AB 02"), 9, 1000),
        hexBytes("00 01 09 C2 03 AB CD AB 02"));

    const QByteArray verified = hexBytes("00 01 08 C2 04 00 B7 50");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(exchange(port, block(0x800, 'a'), 8, 1000), verified);
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(exchange(port, block(0x1EFC0, 'b'), 8, 1000), verified);
    m_sim->setBootFailAt(0x840);
    QCOMPARE(exchange(port, block(0x840, 'c'), 8, 1000), hexBytes("00 01 08 C2 04 01 37 55"));
    m_sim->setBootSilentAt(0x880);
    QVERIFY(exchange(port, block(0x880, 'd'), 1, 400).isEmpty());
    QVERIFY(exchange(port, versionRead, 1, 300).isEmpty());

    QCOMPARE(m_sim->bootStartBytes(), std::optional<QByteArray>(hexBytes("AB CD")));
    QCOMPARE(m_sim->bootBlockWrites(), (QList<quint32>{0x800, 0x1EFC0, 0x840, 0x880}));
    const QByteArray memory = m_sim->bootMemory();
    QCOMPARE(memory.size(), 0x20000);
    QCOMPARE(memory.mid(0x800, 64), QByteArray(64, 'a'));
    QCOMPARE(memory.mid(0x1EFC0, 64), QByteArray(64, 'b'));
    QCOMPARE(memory.mid(0x840, 128), QByteArray(128, char(0xFF)));

    // Back in the application at its own speed once the fault is cleared
    // and the board restarted.
    m_sim->setBootSilentAt(std::nullopt);
    m_sim->setProgram(Board::Program::Application);
    QVERIFY(port.setBaudRate(QSerialPort::Baud19200));
    QCOMPARE(exchange(port, WriteEnableOnLine, 6, 1000), WriteEnableAnswerOnLine);
}

// The receiver instrument sends capture packets without being asked: the tool
// reads them having written nothing.
void TestSimPty::devicesSpeakUnprompted()
{
    QSerialPort port(m_sim->receiverLinkPath());
    port.setBaudRate(QSerialPort::Baud115200);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const QByteArray head = hexBytes("85 03 64");
    const QByteArray tail = hexBytes("03 00 26 45 4E 44");
    m_sim->sendUnprompted(Simulator::Line::Receiver, {{0, head}, {80, tail}});

    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    qint64 headAt = -1;
    while (got.size() < head.size() + tail.size() && clock.elapsed() < 2000) {
        port.waitForReadyRead(5);
        got += port.readAll();
        if (headAt < 0 && !got.isEmpty())
            headAt = clock.elapsed();
    }
    QCOMPARE(spacedHex(got), spacedHex(head + tail));
    // The second piece waited its pause after the first.
    QVERIFY2(clock.elapsed() - headAt >= 70, qPrintable(QString::number(clock.elapsed() - headAt)));
    QVERIFY(port.bytesToWrite() == 0 && m_sim->exchanges().isEmpty());
}

void TestSimPty::unpromptedBytesQueueBehindAnAnswer()
{
    m_sim->setFault(Fault::Split);
    Port port(m_sim->boardLinkPath());
    port.write(WriteEnableOnLine);
    QTRY_COMPARE(m_sim->exchanges().size(), 1);
    m_sim->sendUnprompted(Simulator::Line::Board, {{0, "AB"}});
    // The answer still going out byte by byte is not cut by them.
    QCOMPARE(port.read(8, 1000), WriteEnableAnswerOnLine + "AB");

    m_sim->vanishBoard();
    m_sim->sendUnprompted(Simulator::Line::Board, {{0, "lost"}});
    QVERIFY(m_sim->reappearBoard());
    Port again(m_sim->boardLinkPath());
    QVERIFY(again.read(1, 100).isEmpty());
}

// The operator plays the receiver's capture packet, or stray bytes on the
// board line, from the console; the tool's port reads them unasked.
void TestSimPty::consoleSendsOnEitherLine()
{
    auto console = [this](const char *line) {
        return m_sim->call(
            [line](Simulator &s) { return Console(s).execute(QLatin1String(line)); });
    };
    QSerialPort receiver(m_sim->receiverLinkPath());
    receiver.setBaudRate(QSerialPort::Baud115200);
    QVERIFY(receiver.open(QIODevice::ReadWrite));
    QSerialPort board(m_sim->boardLinkPath());
    board.setBaudRate(QSerialPort::Baud57600);
    QVERIFY(board.open(QIODevice::ReadWrite));

    QCOMPARE(console("send receiver 85 03 64 +40 03 00 26 454E44"),
        QStringLiteral("receiver: 9 byte(s) sent unprompted"));
    QCOMPARE(console("send board 00 01 06 18 94 47"),
        QStringLiteral("board: 6 byte(s) sent unprompted"));
    QByteArray fromReceiver;
    QByteArray fromBoard;
    QTRY_COMPARE((fromReceiver += receiver.readAll(), spacedHex(fromReceiver)),
        QStringLiteral("85 03 64 03 00 26 45 4E 44"));
    QTRY_COMPARE((fromBoard += board.readAll(), fromBoard), WriteEnableAnswerOnLine);
    QVERIFY(m_sim->exchanges().isEmpty());
}

void TestSimPty::splitAnswerArrivesWhole()
{
    Port port(m_sim->boardLinkPath());
    m_sim->setFault(Fault::Split);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
    // Five pauses of 2 ms between the six bytes.
    QVERIFY2(clock.elapsed() >= 9, qPrintable(QString::number(clock.elapsed())));

    m_sim->setFault(Fault::Silence);
    QVERIFY(port.exchange(WriteEnableOnLine, 1, 200).isEmpty());
    QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
}

void TestSimPty::wireDelayTakesTheLinesTime()
{
    m_sim->call([](Simulator &s) {
        s.board().setSpeed(9600);
        s.setWireDelay(true);
    });
    m_sim->store(1, IrRecord::make(QStringLiteral("LONG"), 0, 38, QByteArray(64, '\x5A')));
    Port port(m_sim->boardLinkPath(), 9600);
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = port.exchange(withCrc(hexBytes("00 01 89 01 74 01 01")), 73);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(answer.size(), 73);
    QVERIFY(crc16Check(answer));
    // 73 bytes of ten bits at 9600 baud take 76 ms.
    QVERIFY2(elapsed >= 70, qPrintable(QString::number(elapsed)));
}

void TestSimPty::gatewayAnswersLater()
{
    m_sim->call([](Simulator &s) { s.gateway().setDelayMs(150); });
    Port port(m_sim->boardLinkPath());
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer
        = port.exchange(hexBytes("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60"), 17);
    QCOMPARE(answer.mid(6, 9), hexBytes("00 01 89 01 74 FA 03 49 2E"));
    QVERIFY2(clock.elapsed() >= 145, qPrintable(QString::number(clock.elapsed())));
}

void TestSimPty::vanishedBoardHangsUpAndComesBack()
{
    Port port(m_sim->boardLinkPath());
    QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
    m_sim->vanishBoard();
    QVERIFY(port.read(1, 500).isEmpty());
    QVERIFY(port.hungUp());
    QVERIFY(!QFileInfo(m_sim->boardLinkPath()).isSymLink());
    QVERIFY(!Port(m_sim->boardLinkPath()).isOpen());

    QVERIFY(m_sim->reappearBoard());
    Port again(m_sim->boardLinkPath());
    QVERIFY(again.isOpen());
    QCOMPARE(again.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
}

// "The port vanishes at index 5": four requests answered, the fifth closes
// the pseudo-terminal before any answer.
void TestSimPty::boardVanishesAtAGivenRequest()
{
    m_sim->setFault(Fault::Vanish, FaultScope::NextAnswer, 4);
    Port port(m_sim->boardLinkPath());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(port.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
    QVERIFY(QFileInfo(m_sim->boardLinkPath()).isSymLink());
    port.write(withCrc(hexBytes("00 01 88 01 74 FA")));
    QVERIFY(port.read(1, 500).isEmpty());
    QVERIFY(port.hungUp());
    QVERIFY(!QFileInfo(m_sim->boardLinkPath()).isSymLink());
    const QList<Exchange> seen = m_sim->exchanges();
    QCOMPARE(seen.size(), 5);
    QVERIFY(seen.last().answer.isEmpty());

    QVERIFY(m_sim->reappearBoard());
    Port again(m_sim->boardLinkPath());
    QCOMPARE(again.exchange(WriteEnableOnLine, 6), WriteEnableAnswerOnLine);
}

void TestSimPty::stopRemovesTheLinks()
{
    const QString board = m_sim->boardLinkPath();
    const QString receiver = m_sim->receiverLinkPath();
    m_sim->stop();
    QVERIFY(!QFileInfo(board).isSymLink());
    QVERIFY(!QFileInfo(receiver).isSymLink());
    // A second start in the same place works, replacing nothing of the first.
    QVERIFY(m_sim->start());
    QVERIFY(QFileInfo(board).isSymLink());
}

namespace {
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    // utime and stime, fields 14 and 15 (the command name has no blanks here).
    return fields.size() > 15 ? fields[13].toLongLong() + fields[14].toLongLong() : -1;
}
} // namespace

// Started with no console at all: it prints its links, serves, stays idle
// without spinning, and SIGTERM ends it with the links removed.
void TestSimPty::executableRunsWithoutConsole()
{
    m_sim->stop();
    QProcess process;
    process.setProgram(QStringLiteral(TEVO7_SIM_EXE));
    process.setArguments({QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--demo"),
        QStringLiteral("--quiet"), QStringLiteral("--board-address"), QStringLiteral("7")});
    process.start();
    QVERIFY(process.waitForStarted());
    process.closeWriteChannel();

    QString out;
    const QRegularExpression boardLine(
        QStringLiteral("^board: (\\S+) -> (/dev/pts/\\d+)$"), QRegularExpression::MultilineOption);
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(process.readAllStandardOutput()),
                                 out.contains(QLatin1String("receiver: "))),
        10000);
    const QRegularExpressionMatch m = boardLine.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    QCOMPARE(m.captured(1), m_dir->filePath(QStringLiteral("board")));
    QCOMPARE(QFileInfo(m.captured(1)).symLinkTarget(), m.captured(2));

    {
        Port port(m.captured(1));
        QCOMPARE(port.exchange(withCrc(hexBytes("00 07 08 18 01 FE")), 6),
            withCrc(hexBytes("00 07 06 18")));
        QCOMPARE(port.exchange(withCrc(hexBytes("00 07 87 01 70")), 8).left(5),
            hexBytes("00 07 88 01 70"));
    }

    const qint64 before = cpuTicks(process.processId());
    QTest::qWait(1000);
    const qint64 after = cpuTicks(process.processId());
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(before >= 0 && after >= 0);
    QVERIFY2(after - before < 20, qPrintable(QStringLiteral("%1 ticks idle").arg(after - before)));

    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo(m.captured(1)).isSymLink());
    QVERIFY(!QFileInfo(m_dir->filePath(QStringLiteral("receiver"))).isSymLink());
}

TEVO7_TEST_GUILESS_MAIN(TestSimPty)
#include "tst_sim_pty.moc"
