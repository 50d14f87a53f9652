// The closed loop as a script holds it: the board and the QMR/4 simulated on
// their pseudo-terminals with the loop-back on, the real serial code, no
// window. The receiver's defects turn PASS into FAIL where they should, and
// every way the loop can break stops with its cause.
#include "SimulatorThread.h"
#include "TestMain.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "platform/QtClock.h"
#include "platform/QtSerialPort.h"
#include "receiver/BoardVerification.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"
#include "receiver/ReceiverLink.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(sim::LoopDefects)
Q_DECLARE_METATYPE(StopCause)

namespace {

struct LoopRig
{
    QTemporaryDir dir;
    sim::SimulatorThread simulator{dir.path()};
    QtClock clock;
    LinkIndicators indicators;
    QtSerialPort boardPort{[this](int) { return simulator.boardLinkPath(); }};
    QtSerialPort receiverPort{[this](int) { return simulator.receiverLinkPath(); }};
    BoardLink link{boardPort, clock, indicators};
    CommandMemory memory{link};
    IrTransmission transmission{memory};
    ReceiverLink receiver{receiverPort, clock};
    BoardVerification verification{memory, transmission, receiver, clock};
    OperationProgress progress;

    bool start()
    {
        QString error;
        if (!simulator.start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        boardPort.setSettings(QStringLiteral("57600,n,8,1"));
        receiverPort.setSettings(QStringLiteral("115200,n,8,1"));
        simulator.setReceiverLoopback(true);
        return boardPort.open() && receiverPort.open();
    }
    void storeNec(int index, const QString &name, quint8 command)
    {
        simulator.store(index, sim::IrRecord::make(name, 0, 38, sim::IrWaveform::nec(4, command)));
    }
};

} // namespace

class TestBoardVerification : public QObject
{
    Q_OBJECT
private slots:
    void storedCommandThroughTheLoop_data();
    void storedCommandThroughTheLoop();
    void captureOfAnotherCommandFails();
    void testFrameIsComparedWithItself();
    void brokenLoopStops_data();
    void brokenLoopStops();
    void allStoredCommandsAndCancel();
    void waitIsTheInstrumentsTimeAndNoMore_data();
    void waitIsTheInstrumentsTimeAndNoMore();
};

void TestBoardVerification::storedCommandThroughTheLoop_data()
{
    QTest::addColumn<sim::LoopDefects>("defects");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("firstBadEdge");
    QTest::addColumn<QString>("reason");

    QTest::newRow("as sent") << sim::LoopDefects{} << true << 0 << "scarto massimo";
    // A 562.5 us mark rounds to 550 or 600 us in the frame; 150 us more is a
    // whole number of samples.
    QTest::newRow("marks stretched 150 us")
        << sim::LoopDefects{150, 0, 1, 0, 0} << true << 0 << "scarto massimo +150 us";
    QTest::newRow("jitter 40 us") << sim::LoopDefects{0, 40, 3, 0, 0} << true << 0
                                  << "scarto massimo";
    QTest::newRow("edge 21 lost") << sim::LoopDefects{0, 0, 1, 0, 21} << false << 21
                                  << "fronte 21 fuori tolleranza";
    QTest::newRow("carrier 3 kHz off") << sim::LoopDefects{0, 0, 1, 3,
        0} << false << 0 << "portante fuori tolleranza: riferimento 38 kHz, cattura 41 kHz";
}

void TestBoardVerification::storedCommandThroughTheLoop()
{
    QFETCH(sim::LoopDefects, defects);
    QFETCH(bool, pass);
    QFETCH(int, firstBadEdge);
    QFETCH(QString, reason);
    LoopRig rig;
    QVERIFY(rig.start());
    rig.storeNec(7, QStringLiteral("TV ON"), 0x08);
    rig.simulator.setLoopDefects(defects);

    const Outcome<SignalVerdict> v = rig.verification.verifyStored(7);
    QVERIFY2(v.ok(), qPrintable(v.ok() ? QString() : v.stopped().message));
    QCOMPARE(v->pass, pass);
    QCOMPARE(v->firstBadEdge, firstBadEdge);
    QVERIFY2(v->firstReason().startsWith(reason), qPrintable(v->firstReason()));
    QCOMPARE(rig.verification.lastName(), QStringLiteral("TV ON"));
    QCOMPARE(rig.simulator.transmissions().size(), 1);
    if (defects.stretchUs == 150)
        QCOMPARE(v->largestDeviationUs, 150);
}

void TestBoardVerification::captureOfAnotherCommandFails()
{
    LoopRig rig;
    QVERIFY(rig.start());
    rig.storeNec(1, QStringLiteral("TV ON"), 0x08);
    // The operator's remote is heard while the board's own command is not.
    rig.simulator.setReceiverLoopback(false);
    // Its capture leaves while the verify waits for the board's.
    rig.simulator.call([](sim::Simulator &s) {
        QTimer::singleShot(
            120, &s, [&s] { s.instrument().capture(sim::IrWaveform::nec(4, 0x11), 38); });
    });

    const Outcome<SignalVerdict> v = rig.verification.verifyStored(1);
    QVERIFY2(v.ok(), qPrintable(v.ok() ? QString() : v.stopped().message));
    QVERIFY(!v->pass);
    QVERIFY2(v->firstReason().startsWith(QStringLiteral("la cattura è un altro comando: ")),
        qPrintable(v->firstReason()));
    QCOMPARE(v->sameCode, std::optional<bool>(false));
}

void TestBoardVerification::testFrameIsComparedWithItself()
{
    LoopRig rig;
    QVERIFY(rig.start());
    rig.simulator.setLoopDefects(sim::LoopDefects{0, 0, 1, -2, 0});
    const QByteArray frame = sim::IrWaveform::sony12(0x12, 0x01);
    Outcome<SignalVerdict> v = rig.verification.verifyFrame(40, frame, rig.progress);
    QVERIFY2(v.ok(), qPrintable(v.ok() ? QString() : v.stopped().message));
    QVERIFY(!v->pass);
    QCOMPARE(v->reasons,
        QStringList{
            QStringLiteral("portante fuori tolleranza: riferimento 40 kHz, cattura 38 kHz")});

    rig.verification.setTolerances(Tolerances{100, 5, 2});
    v = rig.verification.verifyFrame(40, frame, rig.progress);
    QVERIFY(v.ok());
    QVERIFY(v->pass);
}

void TestBoardVerification::brokenLoopStops_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("index");
    QTest::addColumn<StopCause>("cause");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("transmitted");

    QTest::newRow("index 0") << "" << 0 << StopCause::InvalidInput << "ATTENZIONE! N° indice errato"
                             << false;
    QTest::newRow("index 129") << "" << 129 << StopCause::InvalidInput
                               << "ATTENZIONE! N° indice errato" << false;
    QTest::newRow("receiver port closed")
        << "receiver closed" << 1 << StopCause::PortClosed
        << "La porta del ricevitore QMR/4 non è aperta: nessuna verifica." << false;
    QTest::newRow("instrument silent") << "instrument silent" << 1 << StopCause::NoAnswer
                                       << "Lo strumento QMR/4 non risponde." << false;
    QTest::newRow("board silent") << "board silent" << 1 << StopCause::NoAnswer
                                  << "Verifica interrotta al comando 1: nessuna risposta valida "
                                     "dalla scheda."
                                  << false;
    QTest::newRow("empty slot") << "" << 2 << StopCause::BoardSaidNo
                                << "Comando 2 non presente in memoria" << true;
    QTest::newRow("nothing heard") << "loop-back off" << 1 << StopCause::NoAnswer
                                   << "Nessuna cattura dallo strumento QMR/4 entro" << true;
}

void TestBoardVerification::brokenLoopStops()
{
    QFETCH(QString, breakage);
    QFETCH(int, index);
    QFETCH(StopCause, cause);
    QFETCH(QString, message);
    QFETCH(bool, transmitted);
    LoopRig rig;
    QVERIFY(rig.start());
    rig.storeNec(1, QStringLiteral("TV ON"), 0x08);
    if (breakage == QLatin1String("receiver closed"))
        rig.receiverPort.close();
    else if (breakage == QLatin1String("instrument silent"))
        rig.simulator.setReceiverFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
    else if (breakage == QLatin1String("board silent"))
        rig.simulator.setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
    else if (breakage == QLatin1String("loop-back off"))
        rig.simulator.setReceiverLoopback(false);

    const Outcome<SignalVerdict> v = rig.verification.verifyStored(index);
    QVERIFY(!v.ok());
    QCOMPARE(v.stopped().cause, cause);
    QVERIFY2(v.stopped().message.startsWith(message), qPrintable(v.stopped().message));
    QCOMPARE(v.stopped().index, index);
    // The board was asked to transmit only when nothing was wrong before.
    const bool asked = !rig.simulator.transmissions().isEmpty();
    QCOMPARE(asked, transmitted);
}

void TestBoardVerification::allStoredCommandsAndCancel()
{
    LoopRig rig;
    QVERIFY(rig.start());
    rig.storeNec(1, QStringLiteral("UNO"), 0x01);
    rig.storeNec(2, QStringLiteral("DUE"), 0x02);
    rig.storeNec(5, QStringLiteral("CINQUE"), 0x05);
    QList<VerifyEntry> seen;
    Outcome<QList<VerifyEntry>> all = rig.verification.verifyAll(
        rig.progress, [&seen](const VerifyEntry &e) { seen.append(e); });
    QVERIFY2(all.ok(), qPrintable(all.ok() ? QString() : all.stopped().message));
    QCOMPARE(all->size(), 3);
    QCOMPARE(all->at(0).index, 1);
    QCOMPARE(all->at(1).name, QStringLiteral("DUE"));
    QCOMPARE(all->at(2).index, 5);
    QCOMPARE(all->at(2).name, QStringLiteral("CINQUE"));
    for (const VerifyEntry &e : *all)
        QVERIFY2(e.verdict.pass, qPrintable(e.verdict.firstReason()));
    QCOMPARE(seen.size(), 3);

    // Annulla during the first command: it ends, the second is not sent.
    const qsizetype sentBefore = rig.simulator.transmissions().size();
    seen.clear();
    all = rig.verification.verifyCommands(
        {1, 2, 5}, rig.progress, false, [&](const VerifyEntry &e) {
            seen.append(e);
            rig.progress.requestCancel();
        });
    QVERIFY(!all.ok());
    QCOMPARE(all.stopped().cause, StopCause::Cancelled);
    QCOMPARE(all.stopped().index, 2);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(rig.simulator.transmissions().size(), sentBefore + 1);

    // An empty slot named on its own stops the list.
    all = rig.verification.verifyCommands({1, 3}, rig.progress, false);
    QVERIFY(!all.ok());
    QCOMPARE(all.stopped().cause, StopCause::BoardSaidNo);
    QCOMPARE(all.stopped().index, 3);
    QVERIFY(!rig.verification.verifyCommands({}, rig.progress, false).ok());
}

void TestBoardVerification::waitIsTheInstrumentsTimeAndNoMore_data()
{
    QTest::addColumn<int>("instrumentTimeoutMs");
    QTest::addColumn<int>("marginPercentOrMs"); // negative: a fixed margin in ms
    // A short wait gets the fixed 50 ms; a long one 20 % of itself.
    QTest::newRow("100 ms time-out: 50 ms") << 100 << -50;
    QTest::newRow("1000 ms time-out: 20 %") << 1000 << 20;
}

void TestBoardVerification::waitIsTheInstrumentsTimeAndNoMore()
{
    QFETCH(int, instrumentTimeoutMs);
    QFETCH(int, marginPercentOrMs);
    LoopRig rig;
    QVERIFY(rig.start());
    const QByteArray frame = sim::IrWaveform::nec(4, 8);
    // The time-out, the frame's bytes at 0.4 ms each, the packet's bytes at
    // 10 bits each and 115200 baud, and the margin for the host and adapter.
    const int packet = int(sim::capturePacket(frame, 38).size());
    QCOMPARE(BoardVerification::capturePacketBytes(frame), packet);
    const int base = instrumentTimeoutMs
        + int((frame.size() * 400 + (packet * 10 * 1000000LL + 115199) / 115200 + 999) / 1000);
    const int margin
        = marginPercentOrMs < 0 ? -marginPercentOrMs : (base * marginPercentOrMs + 99) / 100;
    QVERIFY(margin >= 50);
    QCOMPARE(rig.verification.captureWaitMs(instrumentTimeoutMs, frame), base + margin);
    // Runs longer than 127 samples take more than one byte.
    const QByteArray longMark = QByteArray(40, char(0xFF));
    QCOMPARE(BoardVerification::capturePacketBytes(longMark),
        int(sim::capturePacket(longMark, 38).size()));
}

TEVO7_TEST_GUILESS_MAIN(TestBoardVerification)
#include "tst_board_verification.moc"
