// Where a record goes: the database (SQLite, and PostgreSQL when the test
// runs under with_postgres.sh, which starts a real server), the spool when
// the database is away, and the JSON, JUnit XML and CSV files.

#include "TestMain.h"
#include "station/RecordFiles.h"
#include "station/RecordStore.h"

#include "JunitSchema.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

namespace {

StationRecord sampleRecord(const QString &serial, const QDateTime &start, Verdict outcome)
{
    StationRecord r;
    r.serial = serial;
    r.station = QStringLiteral("st-1");
    r.operatorName = QStringLiteral("anna");
    r.recipeName = QStringLiteral("Linea 42");
    r.recipeHash = QString(64, u'a');
    r.recipePath = QStringLiteral("/line/r.toml");
    r.files.insert(QStringLiteral("/line/all.txt"), QString(64, u'b'));
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.start = start;
    r.end = start.addMSecs(1500);
    r.identification = QStringLiteral("TEVO7 SIM");
    r.version = QStringLiteral("1.4");
    r.outcome = outcome;
    StepRecord load;
    load.number = 1;
    load.kind = QStringLiteral("load");
    load.line = 3;
    load.parameters.insert(QStringLiteral("file"), QStringLiteral("/line/all.txt"));
    load.measurements.insert(QStringLiteral("stored"), 128);
    load.limits.insert(QStringLiteral("stored"), 128);
    load.durationMs = 900;
    load.verdict = Verdict::Pass;
    StepRecord counters;
    counters.number = 2;
    counters.kind = QStringLiteral("counters");
    counters.line = 7;
    counters.measurements.insert(QStringLiteral("counters"), QJsonArray{0, 0, 0, 0, 0, 0, 0, 3, 0});
    counters.limits.insert(QStringLiteral("8"), QJsonArray{0, 0});
    counters.retries = 2;
    counters.durationMs = 20;
    counters.verdict = outcome == Verdict::Pass ? Verdict::Pass : outcome;
    counters.message = outcome == Verdict::Pass
        ? QString()
        : QStringLiteral("N. errori di CRC1 = 3, \"0\" to 0");
    StepRecord info;
    info.number = 3;
    info.kind = QStringLiteral("info");
    info.verdict = outcome == Verdict::Pass ? Verdict::Pass : Verdict::Skipped;
    r.steps = {load, counters, info};
    if (outcome != Verdict::Pass)
        r.failure = QStringLiteral("step 2 (counters): ") + counters.message;
    return r;
}

const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

} // namespace

class TestStationRecords : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void databaseUrls_data();
    void databaseUrls();
    void badDatabaseUrls_data();
    void badDatabaseUrls();

    void storeAndHistory_data();
    void storeAndHistory();
    void schemaCreatedOnceAndNewerRefused_data();
    void schemaCreatedOnceAndNewerRefused();
    void stationsWriteAtOnce_data();
    void stationsWriteAtOnce();
    void unreachableDatabaseSpoolsTheRecord();

    void jsonRoundTrip();
    void junitReport();
    void junitReportValidates_data();
    void junitReportValidates();
    void csvHeaderOnceAndQuoting();

private:
    std::optional<DatabaseUrl> backend(const QString &name);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStationRecords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

// The database of a `_data` row: a fresh SQLite file, or the PostgreSQL
// database of with_postgres.sh emptied of the station's tables.
std::optional<DatabaseUrl> TestStationRecords::backend(const QString &name)
{
    QString error;
    if (name == QLatin1String("sqlite"))
        return DatabaseUrl::parse(QStringLiteral("sqlite:") + m_dir->filePath("s.sqlite"), &error);
    const QString url = qEnvironmentVariable("TEVO7_TEST_POSTGRES");
    if (url.isEmpty())
        return std::nullopt;
    std::optional<DatabaseUrl> parsed = DatabaseUrl::parse(url, &error);
    if (!parsed)
        return std::nullopt;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("clean"));
        db.setDatabaseName(parsed->database);
        db.setUserName(parsed->user);
        db.setHostName(parsed->host);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral(
                "DROP TABLE IF EXISTS station_step, station_record, schema_version"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("clean"));
    return parsed;
}

#define BACKEND_ROWS()                                                                             \
    QTest::addColumn<QString>("backend");                                                          \
    QTest::newRow("sqlite") << QStringLiteral("sqlite");                                           \
    QTest::newRow("postgresql") << QStringLiteral("postgresql")

#define FETCH_BACKEND(url)                                                                         \
    QFETCH(QString, backend);                                                                      \
    const std::optional<DatabaseUrl> url = this->backend(backend);                                 \
    if (!url)                                                                                      \
        QSKIP("no PostgreSQL server: ctest runs this row through tests/station/with_postgres.sh");

void TestStationRecords::databaseUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::newRow("sqlite") << "sqlite:/var/lib/line.sqlite" << false << "/var/lib/line.sqlite"
                            << ""
                            << "" << -1 << "";
    QTest::newRow("bare path") << "line.sqlite" << false << "line.sqlite"
                               << ""
                               << "" << -1 << "";
    QTest::newRow("server") << "postgresql://line@db.lan/results" << true << ""
                            << "line"
                            << "db.lan" << -1 << "results";
    QTest::newRow("server and port") << "postgres://line:pw@10.0.0.5:5433/results" << true << ""
                                     << "line"
                                     << "10.0.0.5" << 5433 << "results";
    QTest::newRow("unix socket") << "postgresql://line@/results?host=/run/postgresql" << true << ""
                                 << "line"
                                 << "/run/postgresql" << -1 << "results";
}

void TestStationRecords::databaseUrls()
{
    QFETCH(QString, text);
    QFETCH(bool, postgres);
    QString error;
    const std::optional<DatabaseUrl> url = DatabaseUrl::parse(text, &error);
    QVERIFY2(url, qPrintable(error));
    QCOMPARE(url->kind == DatabaseUrl::Kind::Postgres, postgres);
    QTEST(url->path, "path");
    QTEST(url->user, "user");
    QTEST(url->host, "host");
    QTEST(url->port, "port");
    QTEST(url->database, "database");
    // Given back without the password, it reads the same.
    const std::optional<DatabaseUrl> again = DatabaseUrl::parse(url->text(), &error);
    QVERIFY(again);
    QCOMPARE(again->host, url->host);
    QCOMPARE(again->database, url->database);
    QVERIFY(!url->text().contains(QLatin1String("pw")));
}

void TestStationRecords::badDatabaseUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no database") << "postgresql://line@db.lan";
    QTest::newRow("bad port") << "postgresql://line@db.lan:99999/r";
    QTest::newRow("unknown parameter") << "postgresql://line@/r?sslmode=require";
    QTest::newRow("other scheme") << "mysql://line@db/r";
    QTest::newRow("sqlite without a path") << "sqlite:";
}

void TestStationRecords::badDatabaseUrls()
{
    QFETCH(QString, text);
    QString error;
    QVERIFY(!DatabaseUrl::parse(text, &error));
    QVERIFY(!error.isEmpty());
}

void TestStationRecords::storeAndHistory_data()
{
    BACKEND_ROWS();
}

void TestStationRecords::storeAndHistory()
{
    FETCH_BACKEND(url);
    RecordStore store(*url);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    const StationRecord a = sampleRecord(QStringLiteral("SN-A"), t0, Verdict::Pass);
    const StationRecord b = sampleRecord(QStringLiteral("SN-B"), t0.addSecs(60), Verdict::Fail);
    const StationRecord a2 = sampleRecord(QStringLiteral("SN-A"), t0.addDays(2), Verdict::Error);
    for (const StationRecord &r : {a, b, a2})
        QVERIFY2(store.write(r, &error), qPrintable(error));
    // Written again (a spool replayed after a write that did go in): kept once.
    QVERIFY2(store.write(a, &error), qPrintable(error));

    std::optional<QList<StationRecord>> all = store.history({}, &error);
    QVERIFY2(all, qPrintable(error));
    QCOMPARE(all->size(), 3);
    QCOMPARE((*all)[0].serial, QStringLiteral("SN-A")); // newest first
    QCOMPARE((*all)[0].outcome, Verdict::Error);
    QCOMPARE((*all)[1].serial, QStringLiteral("SN-B"));
    const StationRecord &back = (*all)[1];
    QCOMPARE(back.failure, b.failure);
    QCOMPARE(back.start, b.start);
    QCOMPARE(back.end, b.end);
    QCOMPARE(back.steps.size(), 3);
    QCOMPARE(back.steps[1].measurements, b.steps[1].measurements);
    QCOMPARE(back.steps[1].retries, 2);
    QCOMPARE(back.files, b.files);

    HistoryQuery bySerial;
    bySerial.serial = QStringLiteral("SN-A");
    QCOMPARE(store.history(bySerial, &error)->size(), 2);
    HistoryQuery since;
    since.since = t0.addDays(1);
    QCOMPARE(store.history(since, &error)->size(), 1);
    HistoryQuery newest;
    newest.limit = 2;
    QCOMPARE(store.history(newest, &error)->size(), 2);

    // The steps have rows of their own, for the line's own queries.
    QSqlDatabase db = url->kind == DatabaseUrl::Kind::Sqlite
        ? QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"))
        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("look"));
    if (url->kind == DatabaseUrl::Kind::Sqlite) {
        db.setDatabaseName(url->path);
    } else {
        db.setDatabaseName(url->database);
        db.setUserName(url->user);
        db.setHostName(url->host);
    }
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "SELECT s.kind, s.verdict, s.retries, s.message FROM station_step s JOIN "
            "station_record r ON r.id = s.record_id WHERE r.serial = 'SN-B' ORDER BY s.number")));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(q.value(0).toString(), q.value(1).toString())
                        .arg(q.value(2).toInt())
                        .arg(q.value(3).toString());
        QCOMPARE(rows,
            (QStringList{
                "load PASS 0 ", "counters FAIL 2 " + b.steps[1].message, "info SKIPPED 0 "}));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
}

void TestStationRecords::schemaCreatedOnceAndNewerRefused_data()
{
    BACKEND_ROWS();
}

void TestStationRecords::schemaCreatedOnceAndNewerRefused()
{
    FETCH_BACKEND(url);
    QString error;
    {
        RecordStore store(*url);
        QVERIFY2(store.open(&error), qPrintable(error));
        QVERIFY(store.write(sampleRecord("SN-1", t0, Verdict::Pass), &error));
    }
    {
        // Opened again: the schema is there, the record too.
        RecordStore store(*url);
        QVERIFY2(store.open(&error), qPrintable(error));
        QCOMPARE(store.history({}, &error)->size(), 1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            url->kind == DatabaseUrl::Kind::Sqlite ? "QSQLITE" : "QPSQL", QStringLiteral("v"));
        db.setDatabaseName(url->kind == DatabaseUrl::Kind::Sqlite ? url->path : url->database);
        db.setUserName(url->user);
        db.setHostName(url->host);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_version")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), RecordStore::schemaVersion);
        QVERIFY(!q.next());
        // A tool from the future changed it: this one must not write into it.
        QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v"));
    RecordStore store(*url);
    QVERIFY(!store.open(&error));
    QVERIFY2(error.contains(QLatin1String("version 99")), qPrintable(error));
}

void TestStationRecords::stationsWriteAtOnce_data()
{
    BACKEND_ROWS();
}

void TestStationRecords::stationsWriteAtOnce()
{
    FETCH_BACKEND(url);
    constexpr int stations = 4;
    constexpr int each = 25;
    QList<QString> errors(stations);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int s = 0; s < stations; ++s) {
        threads.emplace_back(QThread::create([&, s] {
            RecordStore store(*url);
            QString error;
            if (!store.open(&error)) {
                errors[s] = error;
                return;
            }
            for (int i = 0; i < each; ++i) {
                StationRecord r = sampleRecord(
                    QStringLiteral("S%1-%2").arg(s).arg(i), t0.addSecs(i), Verdict::Pass);
                r.station = QStringLiteral("st-%1").arg(s);
                if (!store.write(r, &error)) {
                    errors[s] = error;
                    return;
                }
            }
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(120000));
    for (const QString &e : errors)
        QVERIFY2(e.isEmpty(), qPrintable(e));
    RecordStore store(*url);
    QString error;
    QVERIFY(store.open(&error));
    QCOMPARE(store.history({}, &error)->size(), stations * each);
    HistoryQuery one;
    one.station = QStringLiteral("st-2");
    QCOMPARE(store.history(one, &error)->size(), each);
}

void TestStationRecords::unreachableDatabaseSpoolsTheRecord()
{
    // The database's folder cannot be made: a file stands where it would go.
    const QString blocked = m_dir->filePath("blocked");
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString error;
    const DatabaseUrl url = *DatabaseUrl::parse("sqlite:" + blocked + "/line.sqlite", &error);
    RecordSpool spool(m_dir->filePath("spool"));
    const StationRecord record = sampleRecord("SN-9", t0, Verdict::Fail);
    {
        RecordStore store(url);
        QVERIFY(!store.open(&error));
        QVERIFY(!error.isEmpty());
        const QString kept = spool.keep(record, url, &error);
        QVERIFY2(!kept.isEmpty(), qPrintable(error));
        QVERIFY(QFile::exists(kept));
    }
    // Records kept for another database stay out of this one.
    const DatabaseUrl other = *DatabaseUrl::parse("sqlite:" + m_dir->filePath("o.sqlite"), &error);
    QVERIFY(!spool.keep(sampleRecord("SN-OTHER", t0, Verdict::Pass), other, &error).isEmpty());
    QCOMPARE(spool.pending(url), 1);

    // The database is back.
    QVERIFY(QFile::remove(blocked));
    RecordStore store(url);
    QVERIFY2(store.open(&error), qPrintable(error));
    QCOMPARE(spool.flush(store, &error), 1);
    QCOMPARE(spool.pending(url), 0);
    QCOMPARE(spool.pending(other), 1);
    const std::optional<QList<StationRecord>> history = store.history({}, &error);
    QCOMPARE(history->size(), 1);
    QCOMPARE(history->first().serial, QStringLiteral("SN-9"));
    QCOMPARE(history->first().failure, record.failure);
}

void TestStationRecords::jsonRoundTrip()
{
    const StationRecord r = sampleRecord("SN-1", t0, Verdict::Fail);
    const QJsonObject json = QJsonDocument::fromJson(RecordFiles::json(r)).object();
    QCOMPARE(json.value("serial").toString(), QStringLiteral("SN-1"));
    QCOMPARE(json.value("outcome").toString(), QStringLiteral("FAIL"));
    QCOMPARE(json.value("start").toString(), QStringLiteral("2026-03-01T08:00:00.000Z"));
    QCOMPARE(json.value("duration_ms").toInt(), 1500);
    QCOMPARE(json.value("recipe").toObject().value("sha256").toString(), r.recipeHash);
    QCOMPARE(json.value("steps").toArray().size(), 3);
    const std::optional<StationRecord> back = StationRecord::fromJson(json);
    QVERIFY(back);
    QCOMPARE(back->toJson(), r.toJson());
}

void TestStationRecords::junitReport()
{
    const StationRecord r = sampleRecord("SN-1", t0, Verdict::Fail);
    QXmlStreamReader xml(RecordFiles::junit(r));
    QStringList path;
    QStringList cases;
    QMap<QString, QString> suite;
    QStringList outcomes;
    QMap<QString, QString> suiteProperties;
    QString currentCase;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            const QString parent = path.isEmpty() ? QString() : path.last();
            path << name;
            if (path.size() == 1)
                QCOMPARE(name, QStringLiteral("testsuites"));
            if (name == QLatin1String("testsuite")) {
                QCOMPARE(parent, QStringLiteral("testsuites"));
                for (const auto &a : xml.attributes())
                    suite.insert(a.name().toString(), a.value().toString());
            } else if (name == QLatin1String("testcase")) {
                QCOMPARE(parent, QStringLiteral("testsuite"));
                currentCase = xml.attributes().value("name").toString();
                cases << currentCase;
                QVERIFY(xml.attributes().hasAttribute("classname"));
                QVERIFY(xml.attributes().hasAttribute("time"));
            } else if (name == QLatin1String("property")) {
                QCOMPARE(parent, QStringLiteral("properties"));
                const QString key = xml.attributes().value("name").toString();
                const QString value = xml.attributes().value("value").toString();
                QCOMPARE(path.size(), 4); // the suite's, the only ones readers take
                suiteProperties.insert(key, value);
            } else if (name == QLatin1String("failure") || name == QLatin1String("error")
                || name == QLatin1String("skipped")) {
                QCOMPARE(parent, QStringLiteral("testcase"));
                outcomes << currentCase + u':' + name;
                if (name == QLatin1String("failure"))
                    QCOMPARE(xml.attributes().value("message").toString(), r.steps[1].message);
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, (QStringList{"1 load", "2 counters", "3 info"}));
    QCOMPARE(suite.value("name"), QStringLiteral("Linea 42"));
    QCOMPARE(suite.value("tests"), QStringLiteral("3"));
    QCOMPARE(suite.value("failures"), QStringLiteral("1"));
    QCOMPARE(suite.value("errors"), QStringLiteral("0"));
    QCOMPARE(suite.value("skipped"), QStringLiteral("1"));
    QCOMPARE(suite.value("time"), QStringLiteral("1.500"));
    QCOMPARE(suite.value("timestamp"), QStringLiteral("2026-03-01T08:00:00"));
    QCOMPARE(outcomes, (QStringList{"2 counters:failure", "3 info:skipped"}));
    QCOMPARE(suiteProperties.value("serial"), QStringLiteral("SN-1"));
    QCOMPARE(suiteProperties.value("outcome"), QStringLiteral("FAIL"));
    QCOMPARE(suiteProperties.value("identification"), QStringLiteral("TEVO7 SIM"));
    // Each step's properties under its test case's name.
    QCOMPARE(suiteProperties.value("2 counters.measurement.counters"),
        QStringLiteral("[0,0,0,0,0,0,0,3,0]"));
    QCOMPARE(suiteProperties.value("2 counters.limit.8"), QStringLiteral("[0,0]"));
    QCOMPARE(suiteProperties.value("2 counters.retries"), QStringLiteral("2"));
    QCOMPARE(suiteProperties.value("2 counters.verdict"), QStringLiteral("FAIL"));
    QCOMPARE(suiteProperties.value("3 info.verdict"), QStringLiteral("SKIPPED"));
}

void TestStationRecords::junitReportValidates_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text"); // in the identification and the step's message
    QTest::addColumn<QString>("shown"); // what the report shows of it
    QTest::newRow("PASS") << int(Verdict::Pass) << QString() << QString();
    QTest::newRow("FAIL") << int(Verdict::Fail) << QString() << QString();
    QTest::newRow("ERROR") << int(Verdict::Error) << QString() << QString();
    QTest::newRow("ABORTED") << int(Verdict::Aborted) << QString() << QString();
    const QString markup = QStringLiteral("<b>\"A&B\"</b> ]]> 'x'\ttab");
    QTest::newRow("markup and quotes") << int(Verdict::Fail) << markup << markup;
    // What XML cannot hold is shown by its control picture; the rest stays.
    QTest::newRow("control characters")
        << int(Verdict::Error) << QStringLiteral("TEVO7\x01\x1b[2J\x7f\r\nend")
        << QStringLiteral("TEVO7\u2401\u241b[2J\x7f\r\nend");
}

void TestStationRecords::junitReportValidates()
{
    QFETCH(int, outcome);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    StationRecord r = sampleRecord("SN-1", t0, Verdict(outcome));
    if (!text.isEmpty()) {
        r.identification = text;
        r.steps[1].message = text;
        r.failure = text;
    }
    const QString path = m_dir->filePath("report.xml");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(RecordFiles::junit(r));
    }
    const QByteArray invalid = junitSchemaErrors(path);
    QVERIFY2(invalid.isEmpty(), invalid.constData());
    // What the report says is what the record says, text included.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString identification, message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("property")
            && xml.attributes().value("name") == QLatin1String("identification"))
            identification = xml.attributes().value("value").toString();
        if (xml.name() == QLatin1String("failure") || xml.name() == QLatin1String("error"))
            message = xml.attributes().value("message").toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(identification, text.isEmpty() ? r.identification : shown);
    QCOMPARE(message, text.isEmpty() ? r.steps[1].message : shown);
}

void TestStationRecords::csvHeaderOnceAndQuoting()
{
    const QString folder = m_dir->filePath("reports");
    QString error;
    const StationRecord a = sampleRecord("SN-1", t0, Verdict::Pass);
    StationRecord b = sampleRecord("SN/2", t0.addSecs(5), Verdict::Fail);
    b.failure = QStringLiteral("line one, \"two\"\nline three");
    QStringList written = RecordFiles::write(a, folder, &error);
    QVERIFY2(written.size() == 3, qPrintable(error));
    QCOMPARE(QFileInfo(written[0]).fileName(), QStringLiteral("SN-1.20260301T080000000Z.json"));
    QCOMPARE(QFileInfo(written[1]).fileName(), QStringLiteral("SN-1.20260301T080000000Z.xml"));
    written = RecordFiles::write(b, folder, &error);
    QVERIFY2(written.size() == 3, qPrintable(error));
    // A serial with a slash still names one file in the folder.
    QCOMPARE(QFileInfo(written[0]).fileName(), QStringLiteral("SN_2.20260301T080005000Z.json"));
    QFile csv(QDir(folder).filePath("records.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY(text.startsWith(RecordFiles::csvHeader().toUtf8() + "\r\n"));
    QCOMPARE(text.count("serial,station"), 1);
    QVERIFY(text.contains("\r\nSN-1,st-1,anna,Linea 42,"));
    QVERIFY(text.contains(",FAIL,TEVO7 SIM,1.4,\"line one, \"\"two\"\"\nline three\"\r\n"));
}

TEVO7_TEST_GUILESS_MAIN(TestStationRecords)
#include "tst_station_records.moc"
