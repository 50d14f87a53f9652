// tevo7ctl station end to end: the tool in a process of its own, the
// simulated boards on pseudo-terminals (one simulator, so one bus, per
// board), and the records in SQLite and, under with_postgres.sh, in a real
// PostgreSQL server, in JSON, JUnit XML and CSV.

#include "CtlProcess.h"
#include "JunitSchema.h"
#include "TestMain.h"

#include "SimulatorThread.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::Board;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;
using sim::LoopDefects;
using sim::SimulatorThread;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The record's JUnit report (the second file it names) holds to the report
// structure the line's readers accept.
QByteArray junitErrorsOf(const QJsonObject &record)
{
    const QJsonArray files = record.value("files").toArray();
    if (files.size() != 3)
        return "the record names no report files";
    return junitSchemaErrors(files[1].toString());
}

QString postgresUrl()
{
    return qEnvironmentVariable("TEVO7_TEST_POSTGRES");
}

} // namespace

class TestCliStation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void passingRunKeepsACompleteRecord_data();
    void passingRunKeepsACompleteRecord();
    void vanishedPortIsAnError();
    void interruptedRunIsAbortedAndRecorded();
    void failedUpgradeVerificationNamesTheBlock();
    void badInputTouchesNoBoard_data();
    void badInputTouchesNoBoard();
    void boardsInParallelKeepTheirOwnRecords();
    void databaseAwayKeepsTheRecordInTheSpool();
    void closedLoopVerifiesWhatWasLoaded();

private:
    // An all-commands file of `count` commands (4-byte frames) beside the recipe.
    void writeCommands(int count);
    QString recipe(const QByteArray &steps);
    QString db() const { return QStringLiteral("sqlite:") + m_dir->filePath("line.sqlite"); }
    QStringList run(const QString &recipePath, const QString &serial, const QString &database,
        const QStringList &more = {}) const
    {
        return QStringList{"station", "run", recipePath, "--serial", serial, "--port",
                   m_sim->boardLinkPath(), "--db", database, "--report-dir",
                   m_dir->filePath("reports"), "--operator", "anna", "--station", "st1", "--json"}
        + more;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
    std::unique_ptr<CtlProcess> m_ctl;
    QList<IrCommand> m_commands;
};

void TestCliStation::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->filePath("sim"));
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    m_ctl = std::make_unique<CtlProcess>();
    // The spool and the default database live in the user's data folder.
    m_ctl->setEnvironment(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath("data"));
}

void TestCliStation::cleanup()
{
    m_sim.reset();
    m_ctl.reset();
    m_dir.reset();
}

void TestCliStation::writeCommands(int count)
{
    m_commands.clear();
    for (int i = 1; i <= count; ++i) {
        IrCommand c;
        c.index = i;
        c.name = QStringLiteral("CMD%1").arg(i);
        c.repeatMs = 10 * (i % 5);
        c.carrierKHz = 36 + i % 4;
        c.frame = QByteArray::fromHex(QByteArray::number(0xA0000000u + quint32(i) * 7919u, 16));
        c.length = int(c.frame.size());
        m_commands << c;
    }
    QVERIFY(CommandFiles::writeAllCommandsFile(m_dir->filePath("all.txt"), m_commands).ok());
}

QString TestCliStation::recipe(const QByteArray &steps)
{
    const QString path = m_dir->filePath("recipe.toml");
    writeFile(path, "name = \"Linea 42\"\n" + steps);
    return path;
}

const QByteArray configureLoadVerify = "[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                                       "[[step]]\nkind = \"erase\"\n"
                                       "[[step]]\nkind = \"load\"\nfile = \"all.txt\"\n"
                                       "[[step]]\nkind = \"verify-memory\"\n"
                                       "[[step]]\nkind = \"counters\"\nranges = { 8 = [0, 0] }\n"
                                       "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\n";

void TestCliStation::passingRunKeepsACompleteRecord_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestCliStation::passingRunKeepsACompleteRecord()
{
    QFETCH(bool, postgres);
    if (postgres && postgresUrl().isEmpty())
        QSKIP("no PostgreSQL server: ctest runs this row through tests/station/with_postgres.sh");
    const QString database = postgres ? postgresUrl() : db();
    writeCommands(128);
    const QString path = recipe(configureLoadVerify);
    const CtlProcess::Result r = m_ctl->run(run(path, "SN-0001", database), 300000);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray docs = r.json().array();
    QCOMPARE(docs.size(), 1);
    const QJsonObject record = docs[0].toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("PASS"));
    QCOMPARE(record.value("database").toString(), QStringLiteral("written"));
    QCOMPARE(record.value("serial").toString(), QStringLiteral("SN-0001"));
    QCOMPARE(record.value("operator").toString(), QStringLiteral("anna"));
    QCOMPARE(record.value("station").toString(), QStringLiteral("st1"));
    QCOMPARE(record.value("identification").toString(), QStringLiteral("TEVO7 SIM"));
    QCOMPARE(record.value("version").toString(), QStringLiteral("1.4"));
    const QJsonArray steps = record.value("steps").toArray();
    QCOMPARE(steps.size(), 6);
    QCOMPARE(steps[2].toObject().value("measurements").toObject().value("stored").toInt(), 128);
    QCOMPARE(steps[3].toObject().value("measurements").toObject().value("compared").toInt(), 128);
    // The board holds the 128 commands.
    QCOMPARE(m_sim->mode(), 2);
    for (int i : {1, 64, 128}) {
        const std::optional<IrRecord> stored = m_sim->record(i);
        QVERIFY(stored);
        QCOMPARE(stored->frame(), m_commands[i - 1].frame);
    }

    // The files for the line's systems.
    const QJsonArray files = record.value("files").toArray();
    QCOMPARE(files.size(), 3);
    const QJsonObject json = QJsonDocument::fromJson(readFile(files[0].toString())).object();
    QCOMPARE(json.value("outcome").toString(), QStringLiteral("PASS"));
    QCOMPARE(json.value("steps").toArray().size(), 6);
    QVERIFY(files[0].toString().endsWith(".json"));
    QVERIFY(QFileInfo(files[0].toString()).fileName().startsWith("SN-0001."));
    const QByteArray xml = readFile(files[1].toString());
    const QByteArray invalid = junitErrorsOf(record);
    QVERIFY2(invalid.isEmpty(), invalid.constData());
    QVERIFY(xml.contains("<testsuite name=\"Linea 42\" tests=\"6\" failures=\"0\" errors=\"0\""));
    QCOMPARE(xml.count("<testcase "), 6);
    const QByteArray csv = readFile(m_dir->filePath("reports/records.csv"));
    QCOMPARE(csv.count("\r\n"), 2);
    QVERIFY(csv.contains("\r\nSN-0001,st1,anna,Linea 42,"));

    // And the database, read back through the history.
    const CtlProcess::Result h
        = m_ctl->run({"station", "history", "--serial", "SN-0001", "--db", database, "--json"});
    QVERIFY2(h.exitCode == 0, h.err.constData());
    const QJsonArray history = h.json().array();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].toObject().value("outcome").toString(), QStringLiteral("PASS"));
    QCOMPARE(history[0].toObject().value("recipe").toObject().value("sha256").toString(),
        record.value("recipe").toObject().value("sha256").toString());
    QCOMPARE(history[0].toObject().value("steps").toArray().size(), 6);
    const CtlProcess::Result other
        = m_ctl->run({"station", "history", "--serial", "SN-0002", "--db", database, "--json"});
    QCOMPARE(other.json().array().size(), 0);
}

void TestCliStation::vanishedPortIsAnError()
{
    writeCommands(8);
    const QString path = recipe(configureLoadVerify);
    m_sim->setFault(Fault::Vanish, FaultScope::NextAnswer, 4);
    const CtlProcess::Result r = m_ctl->run(run(path, "SN-V", db()), 120000);
    QCOMPARE(r.exitCode, 3);
    const QJsonObject record = r.json().array()[0].toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("ERROR"));
    QCOMPARE(record.value("database").toString(), QStringLiteral("written"));
    QVERIFY(!record.value("failure").toString().isEmpty());
    const QByteArray invalid = junitErrorsOf(record);
    QVERIFY2(invalid.isEmpty(), invalid.constData());
    const CtlProcess::Result h = m_ctl->run({"station", "history", "--db", db(), "--csv"});
    QCOMPARE(h.exitCode, 0);
    QVERIFY2(h.out.contains(",ERROR,"), h.out.constData());
}

void TestCliStation::interruptedRunIsAbortedAndRecorded()
{
    writeCommands(128);
    const QString path = recipe(configureLoadVerify);
    const CtlProcess::Result r = m_ctl->interrupt(run(path, "SN-C", db()), "step 3/6 load");
    QVERIFY2(r.exitCode == 130, r.err.constData());
    const QJsonObject record = r.json().array()[0].toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("ABORTED"));
    QCOMPARE(record.value("database").toString(), QStringLiteral("written"));
    const QByteArray invalid = junitErrorsOf(record);
    QVERIFY2(invalid.isEmpty(), invalid.constData());
    const QJsonArray steps = record.value("steps").toArray();
    QCOMPARE(steps[2].toObject().value("verdict").toString(), QStringLiteral("ABORTED"));
    QCOMPARE(steps[3].toObject().value("verdict").toString(), QStringLiteral("SKIPPED"));
    // It stopped part-way through the load.
    const int stored = steps[2].toObject().value("measurements").toObject().value("stored").toInt();
    QVERIFY2(stored < 128, qPrintable(QString::number(stored)));
    const CtlProcess::Result h
        = m_ctl->run({"station", "history", "--serial", "SN-C", "--db", db(), "--json"});
    QCOMPARE(h.json().array()[0].toObject().value("outcome").toString(), QStringLiteral("ABORTED"));
}

void TestCliStation::failedUpgradeVerificationNamesTheBlock()
{
    QVERIFY(m_sim->setBootModel(QStringLiteral("PIC18F4520")));
    m_sim->setProgramAfterReset(Board::Program::Bootloader);
    m_sim->setBootFailAt(0x1000);
    const QString path = recipe("[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
                                "/pic18f4520.hex\"\nprocessor = \"PIC18F4520\"\n"
                                "[[step]]\nkind = \"info\"\n");
    const CtlProcess::Result r = m_ctl->run(run(path, "SN-U", db()), 180000);
    QCOMPARE(r.exitCode, 1);
    const QJsonObject record = r.json().array()[0].toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("FAIL"));
    const QJsonObject upgrade = record.value("steps").toArray()[0].toObject();
    QCOMPARE(upgrade.value("verdict").toString(), QStringLiteral("FAIL"));
    QCOMPARE(upgrade.value("measurements").toObject().value("block").toInt(), 0x1000);
    const QByteArray invalid = junitErrorsOf(record);
    QVERIFY2(invalid.isEmpty(), invalid.constData());
    QVERIFY2(record.value("failure").toString().contains("4096"),
        qPrintable(record.value("failure").toString()));
}

void TestCliStation::badInputTouchesNoBoard_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("args"); // after "station run RECIPE"
    QTest::addColumn<QString>("message");
    const QByteArray good = "[[step]]\nkind = \"erase\"\n";
    QTest::newRow("unknown step") << QByteArray("[[step]]\nkind = \"flash\"\n")
                                  << QStringList{"--serial", "S1", "--port", "@board"}
                                  << QStringLiteral("recipe.toml:3: unknown step kind");
    QTest::newRow("HEX for another processor")
        << QByteArray("[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
                      "/pic18f8722.hex\"\nprocessor = \"PIC18F4520\"\n")
        << QStringList{"--serial", "S1", "--port", "@board"} << QStringLiteral("recipe.toml:4:");
    QTest::newRow("serial with a control character")
        << good << QStringList{"--serial", QStringLiteral("S1\x1b[2J"), "--port", "@board"}
        << QStringLiteral("control character");
    QTest::newRow("same serial twice")
        << good << QStringList{"--board", "S1:@board", "--board", "S1:/dev/null"}
        << QStringLiteral("serial number S1 given twice");
    QTest::newRow("no serial") << good << QStringList{"--port", "@board"}
                               << QStringLiteral("needs --serial");
    QTest::newRow("bad database") << good
                                  << QStringList{"--serial", "S1", "--port", "@board", "--db",
                                         "mysql://x@y/z"}
                                  << QStringLiteral("unknown database");
}

void TestCliStation::badInputTouchesNoBoard()
{
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString path = recipe(steps);
    for (QString &a : args)
        a.replace(QStringLiteral("@board"), m_sim->boardLinkPath());
    if (!args.contains("--db"))
        args << "--db" << db();
    const CtlProcess::Result r = m_ctl->run(QStringList{"station", "run", path} + args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(m_sim->exchanges().isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("line.sqlite")));
}

void TestCliStation::boardsInParallelKeepTheirOwnRecords()
{
    SimulatorThread second(m_dir->filePath("sim2"));
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    writeCommands(6);
    const QString path = recipe(configureLoadVerify);
    // The second board goes away during its load: the first carries on.
    second.setFault(Fault::Vanish, FaultScope::NextAnswer, 5);
    const CtlProcess::Result r
        = m_ctl->run({"station", "run", path, "--board", "SN-A:" + m_sim->boardLinkPath(),
                         "--board", "SN-B:" + second.boardLinkPath(), "--db", db(), "--report-dir",
                         m_dir->filePath("reports"), "--json"},
            120000);
    QCOMPARE(r.exitCode, 3);
    const QJsonArray docs = r.json().array();
    QCOMPARE(docs.size(), 2);
    QCOMPARE(docs[0].toObject().value("serial").toString(), QStringLiteral("SN-A"));
    QCOMPARE(docs[0].toObject().value("outcome").toString(), QStringLiteral("PASS"));
    QCOMPARE(docs[1].toObject().value("serial").toString(), QStringLiteral("SN-B"));
    QCOMPARE(docs[1].toObject().value("outcome").toString(), QStringLiteral("ERROR"));
    QCOMPARE(m_sim->record(6)->name(), QStringLiteral("CMD6"));
    // Each board has its progress lines.
    QVERIFY(r.err.contains("SN-A: step 6/6 info PASS"));
    QVERIFY(r.err.contains("SN-B: step"));
    const CtlProcess::Result h = m_ctl->run({"station", "history", "--db", db(), "--json"});
    QCOMPARE(h.json().array().size(), 2);
    const QByteArray csv = readFile(m_dir->filePath("reports/records.csv"));
    QCOMPARE(csv.count("\r\n"), 3);
}

void TestCliStation::databaseAwayKeepsTheRecordInTheSpool()
{
    writeCommands(2);
    const QString path = recipe(configureLoadVerify);
    const QString blocked = m_dir->filePath("blocked");
    QVERIFY(writeFile(blocked, "a file where the database's folder should be"));
    const QString away = QStringLiteral("sqlite:") + blocked + QStringLiteral("/line.sqlite");
    // Said on screen even with --quiet.
    CtlProcess::Result r = m_ctl->run(run(path, "SN-S", away, {"--quiet"}), 60000);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains("the record waits in"), r.err.constData());
    const QJsonObject record = r.json().array()[0].toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("PASS"));
    QCOMPARE(record.value("database").toString(), QStringLiteral("spooled"));
    QVERIFY(QFile::exists(record.value("spool").toString()));

    // The database is back: the next run writes both records.
    QVERIFY(QFile::remove(blocked));
    r = m_ctl->run(run(path, "SN-T", away), 60000);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.err.contains("1 record(s) from the spool written"));
    QVERIFY(!QFile::exists(record.value("spool").toString()));
    const CtlProcess::Result h = m_ctl->run({"station", "history", "--db", away, "--json"});
    QCOMPARE(h.json().array().size(), 2);
}

// verify-ir through the simulator's loop-back: the board transmits each loaded
// command, the QMR/4 captures it, the capture is compared with the load.
void TestCliStation::closedLoopVerifiesWhatWasLoaded()
{
    writeCommands(8);
    m_sim->setReceiverLoopback(true);
    const QString path = recipe("[[step]]\nkind = \"erase\"\n"
                                "[[step]]\nkind = \"load\"\nfile = \"all.txt\"\n"
                                "[[step]]\nkind = \"verify-ir\"\ntiming_tolerance_us = 100\n");
    const QStringList receiver{"--receiver-port", m_sim->receiverLinkPath()};
    CtlProcess::Result r = m_ctl->run(run(path, "SN-0100", db(), receiver), 300000);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QJsonObject record = r.json().array().first().toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("PASS"));
    QJsonObject step = record.value("steps").toArray().at(2).toObject();
    QCOMPARE(step.value("kind").toString(), QStringLiteral("verify-ir"));
    QCOMPARE(step.value("verdict").toString(), QStringLiteral("PASS"));
    const QJsonArray commands = step.value("measurements").toObject().value("commands").toArray();
    QCOMPARE(commands.size(), 8);
    for (const QJsonValue &c : commands)
        QVERIFY(c.toObject().value("passed").toBool());
    // The instrument saw one transmission per command.
    QCOMPARE(m_sim->transmissions().size(), 8);

    // A receiver that loses an edge: the same recipe fails, naming it.
    LoopDefects lost;
    lost.lostEdge = 2;
    m_sim->setLoopDefects(lost);
    r = m_ctl->run(run(path, "SN-0101", db(), receiver), 300000);
    QCOMPARE(r.exitCode, 1);
    record = r.json().array().first().toObject();
    QCOMPARE(record.value("outcome").toString(), QStringLiteral("FAIL"));
    step = record.value("steps").toArray().at(2).toObject();
    QCOMPARE(step.value("verdict").toString(), QStringLiteral("FAIL"));
    QVERIFY2(step.value("message").toString().startsWith("8 of 8 command(s) out of tolerance"),
        qPrintable(step.value("message").toString()));

    // Without the instrument's port the step cannot run: ERROR, not a pass.
    m_sim->setLoopDefects(LoopDefects());
    r = m_ctl->run(run(path, "SN-0102", db()), 300000);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(
        r.json().array().first().toObject().value("outcome").toString(), QStringLiteral("ERROR"));
}

TEVO7_TEST_GUILESS_MAIN(TestCliStation)
#include "tst_cli_station.moc"
