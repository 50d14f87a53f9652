// A recipe run on the simulated board behind the fake port: what each way
// of ending leaves in the record, retries, the steps that change how the
// board is reached, and the closed-loop step's hook.

#include "SimulatedBoardPort.h"
#include "StationFixtures.h"
#include "TestMain.h"

#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "station/StationRun.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using sim::Fault;
using sim::FaultScope;

namespace {

const QByteArray &remote = rawRemoteOfThreeButtons;

struct StationRig
{
    FakeClock clock{5000};
    FakeSerialPort port{clock};
    SimulatedBoardPort sim{port, clock};
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    OperationProgress progress;
    QTemporaryDir dir;

    StationRig() { port.open(); }

    Recipe recipe(const QByteArray &steps)
    {
        QFile f(dir.filePath("tv.conf"));
        if (f.open(QIODevice::WriteOnly))
            f.write(remote);
        f.close();
        const RecipeLoad r = RecipeReader::parse(
            "name = \"bench\"\n" + steps, dir.filePath("recipe.toml"), dir.path());
        if (!r)
            qFatal("%s", qPrintable(r.error().text()));
        return r.recipe();
    }
    StationRecord run(const Recipe &recipe, StationRun *configured = nullptr)
    {
        StationRun own(recipe, link, port, progress);
        StationRun &run = configured ? *configured : own;
        return run.run(StationIdentity{
            QStringLiteral("SN-1"), QStringLiteral("st1"), QStringLiteral("anna"), "pty"});
    }
};

const QByteArray loadAndCheck
    = "[[step]]\nkind = \"set-mode\"\nmode = 3\n"
      "[[step]]\nkind = \"erase\"\n"
      "[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
      "[[step]]\nkind = \"verify-memory\"\n"
      "[[step]]\nkind = \"counters\"\nranges = { 8 = [0, 0], 9 = [0, 0] }\n"
      "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\n"
      "version = \"1\\\\.4\"\n";

QStringList verdicts(const StationRecord &r)
{
    QStringList out;
    for (const StepRecord &s : r.steps)
        out << verdictName(s.verdict);
    return out;
}

} // namespace

class TestStationRun : public QObject
{
    Q_OBJECT
private slots:
    void passingRunRecordsEveryStep();
    void failingChecks_data();
    void failingChecks();
    void memoryThatDiffersFromTheLoadFails();
    void loadThatStopsNamesTheButton();
    void retriesAreCountedAndBounded();
    void continueOnFailureRunsTheRest();
    void vanishedPortIsAnError();
    void abortBetweenStepsEndsAborted();
    void addressAndSpeedFollowTheBoard();
    void upgradeThatFailsVerificationNamesTheBlock();
    void closedLoopStepHook();
};

void TestStationRun::passingRunRecordsEveryStep()
{
    StationRig rig;
    rig.sim.board().setCounter(0, 4);
    const Recipe recipe = rig.recipe(loadAndCheck);
    const StationRecord r = rig.run(recipe);
    QCOMPARE(verdictName(r.outcome), QStringLiteral("PASS"));
    QCOMPARE(verdicts(r), QStringList(6, QStringLiteral("PASS")));
    QVERIFY(r.failure.isEmpty());
    QCOMPARE(r.serial, QStringLiteral("SN-1"));
    QCOMPARE(r.station, QStringLiteral("st1"));
    QCOMPARE(r.operatorName, QStringLiteral("anna"));
    QCOMPARE(r.recipeName, QStringLiteral("bench"));
    QCOMPARE(r.recipeHash, recipe.sha256);
    QCOMPARE(r.identification, QStringLiteral("TEVO7 SIM"));
    QCOMPARE(r.version, QStringLiteral("1.4"));
    QVERIFY(r.start <= r.end);
    // The board holds what the remote became.
    QCOMPARE(rig.sim.board().mode(), 3);
    QCOMPARE(rig.sim.board().memory().usedIndices(), (QList<int>{1, 2, 3}));
    QCOMPARE(rig.sim.board().memory().record(2)->name(), QStringLiteral("KEY_MUTE"));
    // Measurements and limits as the steps took them.
    QCOMPARE(r.steps[2].measurements.value("stored").toInt(), 3);
    QCOMPARE(r.steps[3].measurements.value("compared").toInt(), 3);
    const QJsonArray counters = r.steps[4].measurements.value("counters").toArray();
    QCOMPARE(counters.size(), 9);
    QCOMPARE(counters[0].toInt(), 4);
    QCOMPARE(r.steps[4].limits.value("8").toArray(), (QJsonArray{0, 0}));
    QCOMPARE(
        r.steps[5].measurements.value("identification").toString(), QStringLiteral("TEVO7 SIM"));
    QCOMPARE(r.steps[0].parameters.value("mode").toInt(), 3);
    for (const StepRecord &s : r.steps)
        QCOMPARE(s.retries, 0);
}

void TestStationRun::failingChecks_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<int>("counter8");
    QTest::addColumn<QString>("message");
    QTest::newRow("counter out of its range") << QByteArray(
        "[[step]]\nkind = \"counters\"\nranges = { 8 = [0, 2] }\n"
        "[[step]]\nkind = \"info\"\n") << 3 << QStringLiteral("= 3, expected 0 to 2");
    QTest::newRow("identification pattern")
        << QByteArray("[[step]]\nkind = \"info\"\nidentification = \"TEVO8.*\"\n"
                      "[[step]]\nkind = \"erase\"\n")
        << 0 << QStringLiteral("identification \"TEVO7 SIM\" does not match TEVO8.*");
    QTest::newRow("version pattern, a part only does not do")
        << QByteArray("[[step]]\nkind = \"info\"\nversion = \"1\"\n[[step]]\nkind = \"erase\"\n")
        << 0 << QStringLiteral("version \"1.4\" does not match 1");
    QTest::newRow("index in use refuses the load")
        << QByteArray("[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
                      "[[step]]\nkind = \"verify-memory\"\n")
        << -1 << QString();
}

void TestStationRun::failingChecks()
{
    QFETCH(QByteArray, steps);
    QFETCH(int, counter8);
    QFETCH(QString, message);
    StationRig rig;
    if (counter8 >= 0)
        rig.sim.board().setCounter(7, quint16(counter8));
    else
        rig.sim.board().memory().store(2, sim::IrRecord::make("OLD", 0, 38, QByteArray(4, '\x55')));
    const StationRecord r = rig.run(rig.recipe(steps));
    QCOMPARE(verdictName(r.outcome), QStringLiteral("FAIL"));
    QCOMPARE(verdicts(r), (QStringList{"FAIL", "SKIPPED"}));
    QVERIFY2(r.steps[0].message.contains(message), qPrintable(r.steps[0].message));
    QVERIFY2(r.failure.startsWith(QStringLiteral("step 1 (%1): ").arg(r.steps[0].kind)),
        qPrintable(r.failure));
    if (counter8 < 0) {
        // Command 1 went in, command 2 was refused.
        QCOMPARE(r.steps[0].measurements.value("stored").toInt(), 1);
        QCOMPARE(r.steps[0].measurements.value("index").toInt(), 2);
    }
}

void TestStationRun::memoryThatDiffersFromTheLoadFails()
{
    StationRig rig;
    const Recipe recipe = rig.recipe("[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
                                     "[[step]]\nkind = \"verify-memory\"\n");
    StationRun run(recipe, rig.link, rig.port, rig.progress);
    // Between the load and its check, command 2 loses a bit of its frame.
    QObject::connect(&run, &StationRun::stepFinished, &run, [&](const StepRecord &step) {
        if (step.kind != QLatin1String("load"))
            return;
        const sim::IrRecord *stored = rig.sim.board().memory().record(2);
        QByteArray frame = stored->frame();
        frame[1] = char(frame[1] ^ 0x01);
        const sim::IrRecord changed = sim::IrRecord::make(stored->name(), 0, 36, frame);
        rig.sim.board().memory().remove(2);
        rig.sim.board().memory().store(2, changed);
    });
    const StationRecord r = rig.run(recipe, &run);
    QCOMPARE(verdicts(r), (QStringList{"PASS", "FAIL"}));
    const QJsonArray mismatches = r.steps[1].measurements.value("mismatches").toArray();
    QCOMPARE(mismatches.size(), 1);
    QVERIFY2(mismatches[0].toString().startsWith("KEY_MUTE (2): frame differs at byte 1"),
        qPrintable(mismatches[0].toString()));
}

void TestStationRun::loadThatStopsNamesTheButton()
{
    StationRig rig;
    const Recipe recipe = rig.recipe("[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n");
    const QList<IrCommand> &commands = recipe.steps[0].commands;
    QCOMPARE(commands.size(), 3);
    // Silent part-way through the load, whichever command that falls in.
    rig.sim.faults().set(Fault::Silence, FaultScope::UntilCleared, 4);
    const StationRecord r = rig.run(recipe);
    QCOMPARE(verdicts(r), (QStringList{"ERROR"}));
    const int stored = r.steps[0].measurements.value("stored").toInt();
    QVERIFY(stored < 3);
    const IrCommand &lost = commands[stored];
    QCOMPARE(r.steps[0].measurements.value("index").toInt(), lost.index);
    const QString message = r.steps[0].message;
    QVERIFY2(
        message.startsWith(QStringLiteral("%1 (%2) not stored: ").arg(lost.name).arg(lost.index)),
        qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("; %1 of 3 command(s) stored").arg(stored)),
        qPrintable(message));
    QVERIFY(r.failure.endsWith(message));
}

void TestStationRun::retriesAreCountedAndBounded()
{
    {
        // One answer lost: the second attempt passes, and the retry is kept.
        StationRig rig;
        rig.sim.faults().set(Fault::Silence);
        const StationRecord r = rig.run(rig.recipe(
            "[[step]]\nkind = \"set-mode\"\nmode = 2\nretries = 2\n[[step]]\nkind = \"info\"\n"));
        QCOMPARE(verdicts(r), (QStringList{"PASS", "PASS"}));
        QCOMPARE(r.steps[0].retries, 1);
        QCOMPARE(rig.sim.board().mode(), 2);
    }
    qsizetype oneAttempt = 0;
    {
        StationRig rig;
        rig.sim.faults().set(Fault::Silence, FaultScope::UntilCleared);
        const StationRecord r = rig.run(rig.recipe("[[step]]\nkind = \"set-mode\"\nmode = 2\n"));
        QCOMPARE(r.steps[0].retries, 0);
        oneAttempt = rig.sim.exchanges().size();
        QVERIFY(oneAttempt > 0);
    }
    {
        // The board silent for good: every attempt made, then ERROR.
        StationRig rig;
        rig.sim.faults().set(Fault::Silence, FaultScope::UntilCleared);
        const StationRecord r = rig.run(rig.recipe(
            "[[step]]\nkind = \"set-mode\"\nmode = 2\nretries = 2\n[[step]]\nkind = \"info\"\n"));
        QCOMPARE(verdictName(r.outcome), QStringLiteral("ERROR"));
        QCOMPARE(verdicts(r), (QStringList{"ERROR", "SKIPPED"}));
        QCOMPARE(r.steps[0].retries, 2);
        QCOMPARE(r.steps[0].measurements.value("cause").toString(), QStringLiteral("no answer"));
        // Three attempts, no more.
        QCOMPARE(rig.sim.exchanges().size(), 3 * oneAttempt);
    }
}

void TestStationRun::continueOnFailureRunsTheRest()
{
    StationRig rig;
    rig.sim.board().setCounter(8, 1);
    const StationRecord r = rig.run(rig.recipe(
        "[[step]]\nkind = \"counters\"\nranges = { 9 = [0, 0] }\ncontinue_on_failure = true\n"
        "[[step]]\nkind = \"set-mode\"\nmode = 5\n"
        "[[step]]\nkind = \"info\"\nidentification = \"X\"\ncontinue_on_failure = true\n"));
    QCOMPARE(verdictName(r.outcome), QStringLiteral("FAIL"));
    QCOMPARE(verdicts(r), (QStringList{"FAIL", "PASS", "FAIL"}));
    QCOMPARE(rig.sim.board().mode(), 5);
    // The first failure is the one the record names.
    QVERIFY2(r.failure.startsWith("step 1 (counters)"), qPrintable(r.failure));
}

void TestStationRun::vanishedPortIsAnError()
{
    StationRig rig;
    rig.sim.faults().set(Fault::Vanish, FaultScope::NextAnswer, 2);
    const StationRecord r = rig.run(rig.recipe(loadAndCheck));
    QCOMPARE(verdictName(r.outcome), QStringLiteral("ERROR"));
    QCOMPARE(r.steps[0].verdict, Verdict::Pass);
    QCOMPARE(r.steps[1].verdict, Verdict::Error);
    for (int i = 2; i < r.steps.size(); ++i)
        QCOMPARE(r.steps[i].verdict, Verdict::Skipped);
    QVERIFY(!r.failure.isEmpty());
    // Nothing could be read back.
    QVERIFY(r.identification.isEmpty());
}

void TestStationRun::abortBetweenStepsEndsAborted()
{
    StationRig rig;
    const Recipe recipe = rig.recipe(loadAndCheck);
    StationRun run(recipe, rig.link, rig.port, rig.progress);
    int finished = 0;
    QObject::connect(&run, &StationRun::stepFinished, &run, [&] { ++finished; });
    run.setAbortCheck([&] { return finished >= 2; });
    const StationRecord r = rig.run(recipe, &run);
    QCOMPARE(verdictName(r.outcome), QStringLiteral("ABORTED"));
    QCOMPARE(
        verdicts(r), (QStringList{"PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED", "SKIPPED"}));
    QCOMPARE(r.failure, QStringLiteral("aborted by the operator"));
    QVERIFY(rig.sim.board().memory().usedIndices().isEmpty());
}

void TestStationRun::addressAndSpeedFollowTheBoard()
{
    StationRig rig;
    const StationRecord r = rig.run(rig.recipe("[[step]]\nkind = \"set-address\"\naddress = 7\n"
                                               "[[step]]\nkind = \"set-baud\"\nbaud = 19200\n"
                                               "[[step]]\nkind = \"info\"\n"));
    QCOMPARE(verdicts(r), (QStringList{"PASS", "PASS", "PASS"}));
    QCOMPARE(rig.sim.board().address(), 7);
    QCOMPARE(rig.sim.board().speed(), 19200);
    // The info step found the board at its new address and speed.
    QCOMPARE(rig.port.settings(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(r.identification, QStringLiteral("TEVO7 SIM"));
}

void TestStationRun::upgradeThatFailsVerificationNamesTheBlock()
{
    StationRig rig;
    rig.sim.board().setProgramAfterReset(sim::Board::Program::Bootloader);
    rig.sim.line().boot().setModel(*sim::PicModel::named(QStringLiteral("PIC18F4520")));
    rig.sim.line().boot().setFlashMs(1);
    rig.sim.line().boot().setFailAt(0x1000);
    const StationRecord r = rig.run(rig.recipe(
        "[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES "/pic18f4520.hex\"\n"
        "processor = \"PIC18F4520\"\n"));
    QCOMPARE(verdictName(r.outcome), QStringLiteral("FAIL"));
    QCOMPARE(verdicts(r), (QStringList{"FAIL"}));
    QCOMPARE(r.steps[0].measurements.value("block").toInt(), 0x1000);
    QCOMPARE(r.steps[0].measurements.value("processor").toString(), QStringLiteral("PIC18F4520"));
    // The port is back at the board's own speed.
    QCOMPARE(rig.port.settings(), QStringLiteral("57600,n,8,1"));
}

void TestStationRun::closedLoopStepHook()
{
    const QByteArray steps = "[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
                             "[[step]]\nkind = \"verify-ir\"\ntiming_tolerance_percent = 5\n"
                             "carrier_tolerance_khz = 1\n";
    {
        // A run with no loop plugged says so; nothing is presented as checked.
        StationRig rig;
        FakeSerialPort receiver{rig.clock};
        receiver.open();
        const Recipe recipe = rig.recipe(steps);
        StationRun run(recipe, rig.link, rig.port, rig.progress);
        run.setIrLoopCheck({});
        run.setReceiverPort(&receiver);
        const StationRecord r = rig.run(recipe, &run);
        QCOMPARE(verdicts(r), (QStringList{"PASS", "ERROR"}));
        QCOMPARE(r.steps[1].message, QStringLiteral("verify-ir not available in this build"));
    }
    {
        StationRig rig;
        FakeSerialPort receiver{rig.clock};
        receiver.open();
        const Recipe recipe = rig.recipe(steps);
        StationRun run(recipe, rig.link, rig.port, rig.progress);
        IrLoopRequest asked;
        run.setIrLoopCheck([&](BoardLink &, SerialPort &port,
                               const IrLoopRequest &request) -> Outcome<QList<IrLoopVerdict>> {
            asked = request;
            if (&port != &receiver)
                return Stopped{"verify-ir", -1, -1, StopCause::PortClosed, "wrong port"};
            return QList<IrLoopVerdict>{{1, true, {}, {}},
                {2, false, QStringLiteral("mark 3 is 9% long"), QJsonObject{{"worst", 9}}},
                {3, true, {}, {}}};
        });
        // Without the receiver's port the loop cannot run.
        QCOMPARE(rig.run(recipe, &run).steps[1].verdict, Verdict::Error);
        run.setReceiverPort(&receiver);
        rig.sim.board().memory().clear();
        const StationRecord r = rig.run(recipe, &run);
        QCOMPARE(verdicts(r), (QStringList{"PASS", "FAIL"}));
        QCOMPARE(asked.indexes, (QList<int>{1, 2, 3}));
        QCOMPARE(asked.expected.size(), 3);
        QCOMPARE(asked.timingTolerancePercent, 5.0);
        QCOMPARE(asked.carrierToleranceKHz, 1);
        QVERIFY2(r.steps[1].message.contains("KEY_MUTE (2): mark 3 is 9% long"),
            qPrintable(r.steps[1].message));
        const QJsonArray commands = r.steps[1].measurements.value("commands").toArray();
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands[1].toObject().value("worst").toInt(), 9);
        QCOMPARE(commands[1].toObject().value("passed").toBool(), false);
    }
}

TEVO7_TEST_GUILESS_MAIN(TestStationRun)
#include "tst_station_run.moc"
