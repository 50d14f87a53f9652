// The receiver session on its own, as a script would hold it: no
// QApplication, no window, the real serial code on the simulated QMR/4
// instrument's pseudo-terminal. Captures land in the session's command, the
// instrument's time-out register is read and written, and what went wrong
// comes back as results and signals.
#include "Bytes.h"
#include "ReceiverMetaTypes.h"
#include "SimulatorThread.h"
#include "TestMain.h"
#include "platform/QtClock.h"
#include "platform/QtSerialPort.h"
#include "platform/fakes/MemorySettingsStore.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"
#include "receiver/ReceiverLink.h"
#include "receiver/ReceiverSession.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

Q_DECLARE_METATYPE(sim::CaptureShape)

namespace {

// The session with everything under it, its receiver port standing for the
// simulator's receiver link.
struct Bench
{
    QTemporaryDir dir;
    sim::SimulatorThread simulator{dir.path()};
    MemorySettingsStore settings;
    QtClock clock;
    QtSerialPort port{[this](int n) {
        return n == 4 ? simulator.receiverLinkPath() : QStringLiteral("/nonexistent/tty");
    }};
    ReceiverLink link{port, clock};
    ReceiverSession session{link, settings};
    QSignalSpy started{&session, &ReceiverSession::packetStarted};
    QSignalSpy completed{&session, &ReceiverSession::captureCompleted};
    QSignalSpy refused{&session, &ReceiverSession::captureRefused};
    QSignalSpy status{&session, &ReceiverSession::linkStatus};

    bool start()
    {
        QString error;
        if (!simulator.start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        session.startWorkbench();
        return port.open();
    }

    // The poll as the main loop runs it, until `done` or five seconds.
    bool pollUntil(const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 5000) {
            port.waitForBytes(50);
            session.pollReceiver();
        }
        return done();
    }
};

} // namespace

class TestReceiverSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing here may need a screen.
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    }

    void captureBecomesTheCommand_data()
    {
        QTest::addColumn<QByteArray>("waveform");
        QTest::addColumn<int>("carrier");
        QTest::addColumn<sim::CaptureShape>("shape");
        sim::CaptureShape pieces;
        pieces.pieces = 3;
        pieces.gapMs = 300;
        sim::CaptureShape noise;
        noise.noise = hexBytes("55 AA 00 FF 12");
        QTest::newRow("NEC in one piece")
            << sim::IrWaveform::nec(0x04, 0x08) << 38 << sim::CaptureShape();
        QTest::newRow("RC5 over three polls") << sim::IrWaveform::rc5(0, 16, false) << 36 << pieces;
        QTest::newRow("Sony after line noise")
            << sim::IrWaveform::sony12(0x15, 0x01) << 40 << noise;
    }
    void captureBecomesTheCommand()
    {
        QFETCH(QByteArray, waveform);
        QFETCH(int, carrier);
        QFETCH(sim::CaptureShape, shape);
        Bench bench;
        QVERIFY(bench.start());
        QCOMPARE(bench.port.portNumber(), 4);
        QCOMPARE(bench.port.settings(), QStringLiteral("115200,n,8,1"));
        bench.session.setName(QStringLiteral("OLD"));
        bench.session.setRepeatMs(QStringLiteral("120"));

        bench.simulator.sendCapture(waveform, carrier, shape);
        QVERIFY(bench.pollUntil([&] { return !bench.completed.isEmpty(); }));

        const QByteArray heard = sim::capturedFrame(waveform);
        QVERIFY(bench.session.capture());
        QCOMPARE(spacedHex(bench.session.capture()->frame), spacedHex(heard));
        QCOMPARE(bench.session.capture()->carrierKHz, carrier);
        const WorkbenchCommand &command = bench.session.command();
        QCOMPARE(command.frame, QString::fromLatin1(heard.toHex().toUpper()));
        QCOMPARE(command.frameLength, QString::number(heard.size()));
        QCOMPARE(command.carrierKHz, QString::number(carrier));
        // A capture replaces the name typed for the one before; the repeat
        // time is the operator's and stays.
        QCOMPARE(command.name, QString());
        QCOMPARE(command.repeatMs, QStringLiteral("120"));
        // The picture's frame is the capture itself.
        QCOMPARE(bench.session.frame().bytes(), heard);
        QCOMPARE(bench.session.scene().captured.durationMs(), heard.size() * 8 * 0.05);
        QCOMPARE(bench.started.size(), 1);
        QCOMPARE(bench.completed.size(), 1);
        QVERIFY(bench.refused.isEmpty());
    }

    // A packet that declares more runs than it brings gives no command and
    // says why; the next one is taken as usual.
    void refusedPacketIsReported()
    {
        Bench bench;
        QVERIFY(bench.start());
        bench.simulator.sendUnprompted(
            sim::Simulator::Line::Receiver, {{0, hexBytes("85 03 05 00 26 45 4E 44")}});
        QVERIFY(bench.pollUntil([&] { return !bench.refused.isEmpty(); }));
        QCOMPARE(bench.refused.size(), 1);
        QCOMPARE(bench.refused.first().at(0).value<CaptureRefusal>(), CaptureRefusal::Unreadable);
        QVERIFY(!bench.session.capture());
        QCOMPARE(bench.session.command().frame, QString());

        bench.simulator.sendCapture(hexBytes("F8"), 38);
        QVERIFY(bench.pollUntil([&] { return !bench.completed.isEmpty(); }));
        QCOMPARE(bench.session.command().frame, QStringLiteral("F8"));
        QCOMPARE(bench.refused.size(), 1);
    }

    void timeoutRegisterReadAndWritten()
    {
        Bench bench;
        QVERIFY(bench.start());
        QCOMPARE(bench.session.readReceiverTimeout(), std::optional<int>(100));
        QCOMPARE(bench.session.writeReceiverTimeout(250), ReceiverAnswer::Answered);
        QCOMPARE(bench.simulator.receiverTimeoutRegister(), 25);
        QCOMPARE(bench.session.readReceiverTimeout(), std::optional<int>(250));
        QCOMPARE(bench.status.last().at(0).toString(), QString());

        bench.simulator.setReceiverFault(sim::Fault::Silence);
        QCOMPARE(bench.session.readReceiverTimeout(), std::nullopt);
        QCOMPARE(bench.status.last().at(0).toString(), QStringLiteral("NO ANSWER"));
    }

    // The workbench starts on the stored receiver port, or port 4 when the
    // stored number is none, and ends storing the port it has.
    void storedPortAtStartAndEnd_data()
    {
        QTest::addColumn<QString>("storedPort");
        QTest::addColumn<QString>("storedSettings");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("settings");
        const QString fast = QStringLiteral("115200,n,8,1");
        QTest::newRow("first run") << QString() << QString() << 4 << fast;
        QTest::newRow("stored") << "6"
                                << "57600,n,8,1" << 6 << "57600,n,8,1";
        QTest::newRow("not a number") << "COM6" << fast << 4 << fast;
        QTest::newRow("no port 0") << "0" << fast << 4 << fast;
    }
    void storedPortAtStartAndEnd()
    {
        QFETCH(QString, storedPort);
        QFETCH(QString, storedSettings);
        QFETCH(int, port);
        QFETCH(QString, settings);
        Bench bench;
        if (!storedPort.isNull())
            bench.settings.values.insert(QStringLiteral("Settings/CommPort2"), storedPort);
        if (!storedSettings.isNull())
            bench.settings.values.insert(QStringLiteral("Settings/Settings2"), storedSettings);
        bench.session.startWorkbench();
        QCOMPARE(bench.port.portNumber(), port);
        QCOMPARE(bench.port.settings(), settings);
        QVERIFY(!bench.port.isOpen());
        bench.session.endWorkbench();
        QCOMPARE(bench.settings.values.value(QStringLiteral("Settings/CommPort2")),
            QString::number(port));
        QCOMPARE(bench.settings.values.value(QStringLiteral("Settings/Settings2")), settings);
    }
};

TEVO7_TEST_GUILESS_MAIN(TestReceiverSession)
#include "tst_receiver_session.moc"
