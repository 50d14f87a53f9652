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
#include "station/RecordStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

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
    void databaseRefusalIsToldAndTheSpoolFlushed();
    void historyFilters_data();
    void historyFilters();
    void historyShowsTheNewest50UnlessTold();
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
                                "/pic18f4520.hex\"\nprocessor = \"PIC18F4520\"\n");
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
    QTest::addColumn<int>("exitCode");
    const QByteArray good = "[[step]]\nkind = \"erase\"\n";
    const QByteArray loop = "[[step]]\nkind = \"erase\"\n[[step]]\nkind = \"load\"\n"
                            "file = \"all.txt\"\n[[step]]\nkind = \"verify-ir\"\n";
    // Pre-flight: what the board would only show after its erase and load.
    QTest::newRow("verify-ir with no receiver port")
        << loop << QStringList{"--serial", "S1", "--port", "@board"}
        << QStringLiteral("S1: step 3 (verify-ir) needs the receiver's port") << 2;
    QTest::newRow("verify-ir on a board of several with no receiver port")
        << loop << QStringList{"--board", "S1:@board,@receiver", "--board", "S2:/dev/null"}
        << QStringLiteral("S2: step 3 (verify-ir) needs the receiver's port") << 2;
    QTest::newRow("receiver port that will not open")
        << loop
        << QStringList{"--serial", "S1", "--port", "@board", "--receiver-port",
               "/nonexistent/ttyQMR"}
        << QStringLiteral("S1: the receiver's port /nonexistent/ttyQMR cannot be opened") << 4;
    QTest::newRow("one receiver port for two boards")
        << loop
        << QStringList{"--board", "S1:@board,@receiver", "--board", "S2:/dev/null,@receiver"}
        << QStringLiteral("S1's receiver port @receiver and S2's receiver port @receiver are one "
                          "device")
        << 2;
    QTest::newRow("a board's port is another's receiver port")
        << good << QStringList{"--board", "S1:@board,@receiver", "--board", "S2:@receiver"}
        << QStringLiteral("S1's receiver port @receiver and S2's board port @receiver") << 2;
    QTest::newRow("a board's port and receiver port one device")
        << good << QStringList{"--serial", "S1", "--port", "@board", "--receiver-port", "@board"}
        << QStringLiteral("S1's board port @board and S1's receiver port @board") << 2;
    QTest::newRow("verify-ir beyond the load")
        << QByteArray("[[step]]\nkind = \"load\"\nfile = \"all.txt\"\n"
                      "[[step]]\nkind = \"verify-ir\"\nindexes = [4, 5]\n")
        << QStringList{"--serial", "S1", "--port", "@board", "--receiver-port", "@receiver"}
        << QStringLiteral("recipe.toml:7: \"indexes\" names command 5, which the load before it "
                          "does not store (it stores 4 command(s))")
        << 2;
    QTest::newRow("verify-ir of no index")
        << QByteArray("[[step]]\nkind = \"verify-ir\"\nindexes = []\n")
        << QStringList{"--serial", "S1", "--port", "@board", "--receiver-port", "@receiver"}
        << QStringLiteral("recipe.toml:4: \"indexes\" is empty") << 2;
    QTest::newRow("a step after upgrade")
        << QByteArray("[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
                      "/pic18f4520.hex\"\nprocessor = \"PIC18F4520\"\n"
                      "[[step]]\nkind = \"info\"\n")
        << QStringList{"--serial", "S1", "--port", "@board"}
        << QStringLiteral("recipe.toml:6: nothing can follow upgrade") << 2;
    QTest::newRow("empty operator")
        << good << QStringList{"--serial", "S1", "--port", "@board", "--operator", ""}
        << QStringLiteral("--operator needs a name") << 2;
    QTest::newRow("blank operator")
        << good << QStringList{"--serial", "S1", "--port", "@board", "--operator", "  "}
        << QStringLiteral("--operator needs a name") << 2;
    QTest::newRow("unknown step") << QByteArray("[[step]]\nkind = \"flash\"\n")
                                  << QStringList{"--serial", "S1", "--port", "@board"}
                                  << QStringLiteral("recipe.toml:3: unknown step kind") << 2;
    QTest::newRow("HEX for another processor")
        << QByteArray("[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
                      "/pic18f8722.hex\"\nprocessor = \"PIC18F4520\"\n")
        << QStringList{"--serial", "S1", "--port", "@board"} << QStringLiteral("recipe.toml:4:")
        << 2;
    QTest::newRow("serial with a control character")
        << good << QStringList{"--serial", QStringLiteral("S1\x1b[2J"), "--port", "@board"}
        << QStringLiteral("control character") << 2;
    QTest::newRow("same serial twice")
        << good << QStringList{"--board", "S1:@board", "--board", "S1:/dev/null"}
        << QStringLiteral("serial number S1 given twice") << 2;
    QTest::newRow("no serial") << good << QStringList{"--port", "@board"}
                               << QStringLiteral("needs --serial") << 2;
    QTest::newRow("bad database") << good
                                  << QStringList{"--serial", "S1", "--port", "@board", "--db",
                                         "mysql://x@y/z"}
                                  << QStringLiteral("unknown database") << 2;
}

void TestCliStation::badInputTouchesNoBoard()
{
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    writeCommands(4);
    const QString path = recipe(steps);
    const auto ports = [this](QString text) {
        return text.replace(QStringLiteral("@board"), m_sim->boardLinkPath())
            .replace(QStringLiteral("@receiver"), m_sim->receiverLinkPath());
    };
    for (QString &a : args)
        a = ports(a);
    if (!args.contains("--db"))
        args << "--db" << db();
    const CtlProcess::Result r = m_ctl->run(QStringList{"station", "run", path} + args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).contains(ports(message)), r.err.constData());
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

// A server that answers and says no (no such role, no such database, no
// right to the tables) is not a server away: the run exits 3 with the
// reason, the record still waits in the spool, and once the server is put
// right "station spool flush" writes what waited for it.
void TestCliStation::databaseRefusalIsToldAndTheSpoolFlushed()
{
    if (postgresUrl().isEmpty())
        QSKIP("no PostgreSQL server: ctest runs this through tests/station/with_postgres.sh");
    const QString host = QUrlQuery(QUrl(postgresUrl())).queryItemValue(QStringLiteral("host"));
    QVERIFY(!host.isEmpty());
    // The server's superuser mends what the station cannot.
    const auto admin = [&host](const QString &sql) {
        QProcess p;
        p.start(QStringLiteral("psql"),
            {"-h", host, "-U", "tevo7", "-d", "tevo7", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    };
    const QString role = QStringLiteral("line%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QString url = QStringLiteral("postgresql://%1@/tevo7?host=%2").arg(role, host);
    const QString path = recipe("[[step]]\nkind = \"erase\"\n");

    CtlProcess::Result r = m_ctl->run(run(path, "SN-R1", url), 60000);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(
        r.err.contains(QStringLiteral("refused the record (authentication refused: ").toUtf8()),
        r.err.constData());
    QVERIFY2(r.err.contains(QStringLiteral("role \"%1\" does not exist").arg(role).toUtf8()),
        r.err.constData());
    QVERIFY(r.err.contains("station spool flush"));
    QCOMPARE(
        r.json().array()[0].toObject().value("database").toString(), QStringLiteral("spooled"));

    const QString unknown = QStringLiteral("postgresql://tevo7@/nosuchdb?host=%1").arg(host);
    r = m_ctl->run(run(path, "SN-R2", unknown), 60000);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("(unknown database: "), r.err.constData());
    QVERIFY2(r.err.contains("database \"nosuchdb\" does not exist"), r.err.constData());

    // The role can log in but has no right to the records.
    QVERIFY(admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)));
    r = m_ctl->run(run(path, "SN-R3", url), 60000);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("(permission denied: "), r.err.constData());

    CtlProcess::Result list = m_ctl->run({"station", "spool", "list", "--json"});
    QCOMPARE(list.exitCode, 0);
    QJsonArray waiting = list.json().array();
    QCOMPARE(waiting.size(), 3);
    QCOMPARE(waiting[0].toObject().value("serial").toString(), QStringLiteral("SN-R1"));
    QCOMPARE(waiting[1].toObject().value("database").toString(),
        QStringLiteral("postgresql://tevo7@/nosuchdb?host=%1").arg(host));
    list = m_ctl->run({"station", "spool", "list"});
    QVERIFY2(list.out.startsWith("ID\tSTART\tSERIAL\tOUTCOME\tDATABASE\n"), list.out.constData());
    const QString id = waiting[0].toObject().value("id").toString();
    const CtlProcess::Result shown = m_ctl->run({"station", "spool", "show", id, "--json"});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(shown.json().object().value("serial").toString(), QStringLiteral("SN-R1"));
    QCOMPARE(m_ctl->run({"station", "spool", "show", "../x"}).exitCode, 2);

    // Still refused: nothing leaves the spool.
    r = m_ctl->run({"station", "spool", "flush", "--db", url});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("permission denied"), r.err.constData());
    QVERIFY2(r.out.startsWith("0 record(s) written to "), r.out.constData());

    QVERIFY(admin(QStringLiteral("GRANT ALL ON SCHEMA public TO %1; "
                                 "GRANT ALL ON ALL TABLES IN SCHEMA public TO %1; "
                                 "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO %1")
                      .arg(role)));
    r = m_ctl->run({"station", "spool", "flush", "--db", url, "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.json().object().value("written").toInt(), 2);
    QCOMPARE(r.json().object().value("waiting").toInt(), 0);
    const CtlProcess::Result h = m_ctl->run({"station", "history", "--db", url, "--json"});
    QStringList serials;
    for (const QJsonValue &v : h.json().array())
        serials << v.toObject().value("serial").toString();
    QVERIFY2(
        serials.contains("SN-R1") && serials.contains("SN-R3"), qPrintable(serials.join(u',')));
    waiting = m_ctl->run({"station", "spool", "list", "--json"}).json().array();
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0].toObject().value("serial").toString(), QStringLiteral("SN-R2"));
}

namespace {

// Records written straight to an SQLite file, as stations would have.
bool storeRecords(const QString &database, const QList<std::pair<QString, QString>> &serialStarts,
    const QString &station = QStringLiteral("st1"), Verdict outcome = Verdict::Pass)
{
    RecordStore store(*DatabaseUrl::parse(QStringLiteral("sqlite:") + database, nullptr));
    QString error;
    if (!store.open(&error))
        return false;
    for (const auto &[serial, start] : serialStarts) {
        StationRecord r;
        r.serial = serial;
        r.station = station;
        r.operatorName = QStringLiteral("anna");
        r.recipeName = QStringLiteral("Linea 42");
        r.start = parseRecordTime(start);
        r.end = r.start.addMSecs(800);
        r.outcome = outcome;
        if (!store.write(r, &error))
            return false;
    }
    return true;
}

} // namespace

void TestCliStation::historyFilters_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("serials"); // newest first; empty with exit 2
    QTest::newRow("since a time in UTC")
        << QStringList{"--since", "2026-03-01T10:00:00Z"} << QStringList{"H4", "H3", "H2", "H1"};
    QTest::newRow("since and until, to the second")
        << QStringList{"--since", "2026-03-01T10:00:01Z", "--until", "2026-03-01T10:00:02Z"}
        << QStringList{"H2"};
    QTest::newRow("since a time with an offset")
        << QStringList{"--since", "2026-03-01 11:00:01+01:00"} << QStringList{"H4", "H3", "H2"};
    QTest::newRow("since a local time (Rome, UTC+1 in March)")
        << QStringList{"--since", "2026-03-01T11:00:01"} << QStringList{"H4", "H3", "H2"};
    QTest::newRow("since a time with milliseconds")
        << QStringList{"--since", "2026-03-01T10:00:02.500Z"} << QStringList{"H4", "H3"};
    QTest::newRow("until a day takes the whole day")
        << QStringList{"--until", "2026-03-01"} << QStringList{"H3", "H2", "H1", "H0"};
    QTest::newRow("since a day") << QStringList{"--since", "2026-03-02"} << QStringList{"H4"};
    QTest::newRow("outcomes") << QStringList{"--outcome", "FAIL,error"} << QStringList{"H3", "H1"};
    QTest::newRow("station") << QStringList{"--station", "st2"} << QStringList{"H2"};
    QTest::newRow("limit") << QStringList{"--limit", "2"} << QStringList{"H4", "H3"};
    QTest::newRow("hour 25") << QStringList{"--since", "2026-03-01T25:00Z"} << QStringList{};
    QTest::newRow("a time without its day") << QStringList{"--until", "10:00"} << QStringList{};
    QTest::newRow("outcome SKIPPED") << QStringList{"--outcome", "SKIPPED"} << QStringList{};
    QTest::newRow("negative limit") << QStringList{"--limit", "-1"} << QStringList{};
}

void TestCliStation::historyFilters()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, serials);
    const QString database = m_dir->filePath("line.sqlite");
    QVERIFY(storeRecords(database, {{"H0", "2026-03-01T09:59:59.999Z"}}));
    QVERIFY(storeRecords(database, {{"H1", "2026-03-01T10:00:00.000Z"}}, "st1", Verdict::Fail));
    QVERIFY(storeRecords(database, {{"H2", "2026-03-01T10:00:01.000Z"}}, "st2"));
    QVERIFY(storeRecords(database, {{"H3", "2026-03-01T10:00:02.500Z"}}, "st1", Verdict::Error));
    QVERIFY(storeRecords(database, {{"H4", "2026-03-02T00:00:00.000Z"}}));
    m_ctl->setEnvironment(QStringLiteral("TZ"), QStringLiteral("Europe/Rome"));
    const CtlProcess::Result r
        = m_ctl->run(QStringList{"station", "history", "--db", db(), "--json"} + args);
    if (serials.isEmpty()) {
        QCOMPARE(r.exitCode, 2);
        return;
    }
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QStringList got;
    for (const QJsonValue &v : r.json().array())
        got << v.toObject().value("serial").toString();
    QCOMPARE(got, serials);
}

void TestCliStation::historyShowsTheNewest50UnlessTold()
{
    const QString database = m_dir->filePath("line.sqlite");
    QList<std::pair<QString, QString>> many;
    for (int i = 0; i < 60; ++i)
        many.append({QStringLiteral("SN-%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("2026-03-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0'))});
    QVERIFY(storeRecords(database, many));
    CtlProcess::Result r = m_ctl->run({"station", "history", "--db", db()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 51);
    QCOMPARE(lines[0], QByteArray("START\tSERIAL\tOUTCOME\tRECIPE\tSTATION\tFAILURE"));
    QVERIFY2(lines[1].startsWith("2026-03-01T10:59:00.000Z\tSN-59\tPASS\tLinea 42\tst1"),
        lines[1].constData());
    QVERIFY(lines[50].contains("\tSN-10\t"));
    QVERIFY2(r.err.contains("the newest 50 records"), r.err.constData());
    r = m_ctl->run({"station", "history", "--db", db(), "--limit", "0", "--json"});
    QCOMPARE(r.json().array().size(), 60);
    QVERIFY(!r.err.contains("the newest"));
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

    // Without the instrument's port the step cannot run: refused before the
    // board is erased and loaded.
    m_sim->setLoopDefects(LoopDefects());
    const qsizetype exchanged = m_sim->exchanges().size();
    r = m_ctl->run(run(path, "SN-0102", db()), 300000);
    QCOMPARE(r.exitCode, 2);
    // With --json the refusal is the JSON document on standard output.
    QVERIFY2(r.out.contains("step 3 (verify-ir) needs the receiver's port"), r.out.constData());
    QCOMPARE(m_sim->exchanges().size(), exchanged);
}

TEVO7_TEST_GUILESS_MAIN(TestCliStation)
#include "tst_cli_station.moc"
