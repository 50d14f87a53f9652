#include "station/RecordStore.h"

#include "platform/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>

namespace {

// PostgreSQL's lock key while one station creates or migrates the schema.
constexpr qint64 migrationLock = 0x7E0707;

// Qt binds a null string as NULL; the columns hold text, empty or not.
QVariant textValue(const QString &text)
{
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

// The server's words once: libpq repeats a connection's FATAL line and the
// driver adds its own, over several lines.
QString sqlErrorText(const QSqlError &error)
{
    QStringList parts;
    for (const QString &source : {error.databaseText(), error.driverText()}) {
        for (QString line : source.split(u'\n', Qt::SkipEmptyParts)) {
            line = line.simplified();
            for (const char *prefix : {"FATAL:", "ERROR:"}) {
                if (line.startsWith(QLatin1String(prefix)))
                    line = line.mid(int(qstrlen(prefix))).trimmed();
            }
            if (!line.isEmpty() && !parts.contains(line))
                parts << line;
        }
    }
    return parts.isEmpty() ? QStringLiteral("database error") : parts.join(QStringLiteral("; "));
}

// A server that answered and said no (who, which database, what may be done)
// stays that way until someone mends the settings or the server: unlike a
// server away, waiting will not help.
std::optional<QString> refusalOf(const QSqlError &error, const QString &text)
{
    const QString state = error.nativeErrorCode();
    static const QRegularExpression authentication(
        QStringLiteral("authentication failed|role \"[^\"]*\" does not exist|no pg_hba\\.conf "
                       "entry|password authentication|is not permitted to log in"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unknownDatabase(
        QStringLiteral("database \"[^\"]*\" does not exist"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression permission(
        QStringLiteral("permission denied|must be owner|readonly database|read-only"),
        QRegularExpression::CaseInsensitiveOption);
    if (state.startsWith(QLatin1String("28")) || authentication.match(text).hasMatch())
        return QStringLiteral("authentication refused");
    if (state == QLatin1String("3D000") || unknownDatabase.match(text).hasMatch())
        return QStringLiteral("unknown database");
    if (state == QLatin1String("42501") || permission.match(text).hasMatch())
        return QStringLiteral("permission denied");
    return std::nullopt;
}

} // namespace

std::optional<DatabaseUrl> DatabaseUrl::parse(const QString &text, QString *error)
{
    DatabaseUrl url;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        url.path = text.mid(7);
        if (url.path.startsWith(QLatin1String("//")))
            url.path = url.path.mid(2);
        if (url.path.isEmpty()) {
            *error = QStringLiteral("sqlite: needs a file path");
            return std::nullopt;
        }
        return url;
    }
    const QString scheme = text.section(QStringLiteral("://"), 0, 0);
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) {
        if (text.contains(QLatin1String("://"))) {
            *error
                = QStringLiteral("unknown database %1 (sqlite:PATH or postgresql://...)").arg(text);
            return std::nullopt;
        }
        url.path = text;
        return url;
    }
    url.kind = Kind::Postgres;
    QString rest = text.mid(scheme.size() + 3);
    QString query;
    if (const int q = int(rest.indexOf(u'?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    const int slash = int(rest.indexOf(u'/'));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    url.database = slash >= 0 ? QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8()) : QString();
    if (const int at = int(authority.lastIndexOf(u'@')); at >= 0) {
        const QString credentials = authority.left(at);
        authority = authority.mid(at + 1);
        url.user = QUrl::fromPercentEncoding(credentials.section(u':', 0, 0).toUtf8());
        if (credentials.contains(u':'))
            url.password = QUrl::fromPercentEncoding(credentials.section(u':', 1).toUtf8());
    }
    if (const int colon = int(authority.lastIndexOf(u':')); colon >= 0) {
        bool ok = false;
        url.port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || url.port < 1 || url.port > 65535) {
            *error = QStringLiteral("%1: bad port").arg(text);
            return std::nullopt;
        }
        authority.truncate(colon);
    }
    url.host = QUrl::fromPercentEncoding(authority.toUtf8());
    const QUrlQuery items(query);
    for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            url.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            url.port = value.toInt(&ok);
            if (!ok || url.port < 1 || url.port > 65535) {
                *error = QStringLiteral("%1: bad port").arg(text);
                return std::nullopt;
            }
        } else if (key == QLatin1String("user")) {
            url.user = value;
        } else if (key == QLatin1String("password")) {
            url.password = value;
        } else {
            *error = QStringLiteral("%1: unknown parameter %2").arg(text, key);
            return std::nullopt;
        }
    }
    if (url.database.isEmpty()) {
        *error = QStringLiteral("%1 names no database").arg(text);
        return std::nullopt;
    }
    return url;
}

DatabaseUrl DatabaseUrl::defaultUrl()
{
    DatabaseUrl url;
    url.path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/station.sqlite");
    return url;
}

QString DatabaseUrl::text() const
{
    if (kind == Kind::Sqlite)
        return QStringLiteral("sqlite:") + path;
    QString t = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        t += user + u'@';
    if (!host.startsWith(u'/'))
        t += host;
    if (port > 0)
        t += u':' + QString::number(port);
    t += u'/' + database;
    if (host.startsWith(u'/'))
        t += QStringLiteral("?host=") + host;
    return t;
}

RecordStore::RecordStore(const DatabaseUrl &url)
    : m_url(url)
    , m_connection(QStringLiteral("station-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

RecordStore::~RecordStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

QString RecordStore::noteError(const QSqlError &error)
{
    const QString text = sqlErrorText(error);
    const std::optional<QString> refusal = refusalOf(error, text);
    m_failure = refusal ? Failure::Refused : Failure::Unreachable;
    return refusal ? QStringLiteral("%1: %2").arg(*refusal, text) : text;
}

bool RecordStore::exec(const QString &sql, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(sql))
        return true;
    *error = noteError(q.lastError());
    return false;
}

bool RecordStore::open(QString *error)
{
    m_failure = Failure::Unreachable;
    const bool sqlite = m_url.kind == DatabaseUrl::Kind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connection);
    if (sqlite) {
        const QFileInfo info(m_url.path);
        if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
            return false;
        }
        db.setDatabaseName(m_url.path);
        // Stations writing to one file wait for each other instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setDatabaseName(m_url.database);
        db.setUserName(m_url.user);
        db.setPassword(m_url.password);
        db.setHostName(m_url.host);
        if (m_url.port > 0)
            db.setPort(m_url.port);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open()) {
        *error = noteError(db.lastError());
        return false;
    }
    // The server's notices ("already exists, skipping") are no news to a station.
    if (!sqlite && !exec(QStringLiteral("SET client_min_messages TO WARNING"), error))
        return false;
    m_open = migrate(error);
    return m_open;
}

bool RecordStore::migrate(QString *error)
{
    const bool sqlite = m_url.kind == DatabaseUrl::Kind::Sqlite;
    if (!exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error))
        return false;
    auto fail = [&] {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    };
    if (!sqlite
        && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(migrationLock), error))
        return fail();
    if (!exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
            error))
        return fail();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) {
        *error = noteError(q.lastError());
        return fail();
    }
    const int version = q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
    q.finish();
    if (version > schemaVersion) {
        *error = QStringLiteral("the database's schema is version %1, newer than this tool's (%2)")
                     .arg(version)
                     .arg(schemaVersion);
        return fail();
    }
    if (version < 1) {
        const QString id = sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                  : QStringLiteral("BIGSERIAL PRIMARY KEY");
        const QStringList statements{
            QStringLiteral("CREATE TABLE station_record ("
                           "id %1, serial TEXT NOT NULL, station TEXT NOT NULL, "
                           "operator TEXT NOT NULL, recipe_name TEXT NOT NULL, "
                           "recipe_sha256 TEXT NOT NULL, port TEXT NOT NULL, "
                           "started_at TEXT NOT NULL, ended_at TEXT NOT NULL, "
                           "outcome TEXT NOT NULL, identification TEXT NOT NULL, "
                           "version TEXT NOT NULL, failure TEXT NOT NULL, record TEXT NOT NULL, "
                           "UNIQUE (serial, station, started_at))")
                .arg(id),
            QStringLiteral("CREATE TABLE station_step ("
                           "record_id BIGINT NOT NULL REFERENCES station_record(id) ON DELETE "
                           "CASCADE, number INTEGER NOT NULL, kind TEXT NOT NULL, "
                           "parameters TEXT NOT NULL, measurements TEXT NOT NULL, "
                           "limits TEXT NOT NULL, retries INTEGER NOT NULL, "
                           "duration_ms BIGINT NOT NULL, verdict TEXT NOT NULL, "
                           "message TEXT NOT NULL, PRIMARY KEY (record_id, number))"),
            QStringLiteral(
                "CREATE INDEX station_record_serial ON station_record (serial, started_at)"),
            QStringLiteral(
                "CREATE INDEX station_record_station ON station_record (station, started_at)"),
            QStringLiteral("CREATE INDEX station_record_started ON station_record (started_at)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
        };
        for (const QString &sql : statements) {
            if (!exec(sql, error))
                return fail();
        }
    }
    return exec(QStringLiteral("COMMIT"), error) || fail();
}

bool RecordStore::write(const StationRecord &record, QString *error)
{
    if (!m_open) {
        *error = QStringLiteral("the database is not open");
        return false;
    }
    const bool sqlite = m_url.kind == DatabaseUrl::Kind::Sqlite;
    if (!exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error))
        return false;
    auto fail = [&](const QSqlQuery &q) {
        *error = noteError(q.lastError());
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    };
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO station_record (serial, station, operator, recipe_name, recipe_sha256, port, "
        "started_at, ended_at, outcome, identification, version, failure, record) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (serial, station, started_at) DO NOTHING RETURNING id"));
    const QByteArray json = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
    for (const QVariant &v :
        {textValue(record.serial), textValue(record.station), textValue(record.operatorName),
            textValue(record.recipeName), textValue(record.recipeHash), textValue(record.port),
            QVariant(recordTime(record.start)), QVariant(recordTime(record.end)),
            QVariant(verdictName(record.outcome)), textValue(record.identification),
            textValue(record.version), textValue(record.failure),
            QVariant(QString::fromUtf8(json))})
        q.addBindValue(v);
    if (!q.exec())
        return fail(q);
    if (!q.next()) {
        // Already there: a spooled record written once before.
        q.finish();
        return exec(QStringLiteral("COMMIT"), error);
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    QSqlQuery step(db);
    step.prepare(QStringLiteral(
        "INSERT INTO station_step (record_id, number, kind, parameters, measurements, limits, "
        "retries, duration_ms, verdict, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const StepRecord &s : record.steps) {
        for (const QVariant &v :
            {QVariant(id), QVariant(s.number), textValue(s.kind),
                QVariant(
                    QString::fromUtf8(QJsonDocument(s.parameters).toJson(QJsonDocument::Compact))),
                QVariant(QString::fromUtf8(
                    QJsonDocument(s.measurements).toJson(QJsonDocument::Compact))),
                QVariant(QString::fromUtf8(QJsonDocument(s.limits).toJson(QJsonDocument::Compact))),
                QVariant(s.retries), QVariant(s.durationMs), QVariant(verdictName(s.verdict)),
                textValue(s.message)})
            step.addBindValue(v);
        if (!step.exec())
            return fail(step);
    }
    return exec(QStringLiteral("COMMIT"), error) || fail(q);
}

std::optional<QList<StationRecord>> RecordStore::history(const HistoryQuery &query, QString *error)
{
    if (!m_open) {
        *error = QStringLiteral("the database is not open");
        return std::nullopt;
    }
    QStringList where;
    QVariantList values;
    if (!query.serial.isEmpty()) {
        where << QStringLiteral("serial = ?");
        values << query.serial;
    }
    if (!query.station.isEmpty()) {
        where << QStringLiteral("station = ?");
        values << query.station;
    }
    // Times are kept as UTC text of one fixed width, so text order is time
    // order, to the millisecond, in SQLite and PostgreSQL alike.
    if (query.since.isValid()) {
        where << QStringLiteral("started_at >= ?");
        values << recordTime(query.since);
    }
    if (query.until.isValid()) {
        where << QStringLiteral("started_at < ?");
        values << recordTime(query.until);
    }
    if (!query.outcomes.isEmpty()) {
        QStringList marks;
        for (Verdict v : query.outcomes) {
            marks << QStringLiteral("?");
            values << verdictName(v);
        }
        where << QStringLiteral("outcome IN (%1)").arg(marks.join(u','));
    }
    QString sql = QStringLiteral("SELECT record FROM station_record");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY started_at DESC, id DESC");
    if (query.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(query.limit);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = noteError(q.lastError());
        return std::nullopt;
    }
    QList<StationRecord> records;
    while (q.next()) {
        const std::optional<StationRecord> r = StationRecord::fromJson(
            QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
        if (r)
            records << *r;
    }
    return records;
}

RecordSpool::RecordSpool(const QString &folder)
    : m_folder(folder)
{ }

QString RecordSpool::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/spool");
}

QString RecordSpool::keep(const StationRecord &record, const DatabaseUrl &url, QString *error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create the spool folder %1").arg(m_folder);
        return {};
    }
    const QString path = QDir(m_folder).filePath(
        QStringLiteral("%1.%2.json").arg(record.fileSerial(), record.startStamp()));
    const QJsonObject doc{
        {QStringLiteral("database"), url.text()}, {QStringLiteral("record"), record.toJson()}};
    if (!OutputFile::writeWhole(path, QJsonDocument(doc).toJson(), error))
        return {};
    return path;
}

QStringList RecordSpool::filesFor(const DatabaseUrl &url) const
{
    QStringList files;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        if (doc.value(QStringLiteral("database")).toString() == url.text())
            files << dir.filePath(name);
    }
    return files;
}

QList<RecordSpool::Entry> RecordSpool::entries() const
{
    QList<Entry> list;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        if (std::optional<Entry> e = entry(name.chopped(5)))
            list << *e;
    }
    std::stable_sort(list.begin(), list.end(),
        [](const Entry &a, const Entry &b) { return a.record.start < b.record.start; });
    return list;
}

std::optional<RecordSpool::Entry> RecordSpool::entry(const QString &id) const
{
    // An id names a file in the spool and nothing outside it.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    const QString path = QDir(m_folder).filePath(id + QStringLiteral(".json"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    const std::optional<StationRecord> record
        = StationRecord::fromJson(doc.value(QStringLiteral("record")).toObject());
    if (!record)
        return std::nullopt;
    return Entry{id, path, doc.value(QStringLiteral("database")).toString(), *record};
}

int RecordSpool::pending(const DatabaseUrl &url) const
{
    return int(filesFor(url).size());
}

int RecordSpool::flush(RecordStore &store, QString *error)
{
    // Two stations flushing one spool would both write a record; the
    // database keeps one, but the lock spares the work.
    QLockFile lock(QDir(m_folder).filePath(QStringLiteral(".flush.lock")));
    if (!QDir(m_folder).exists() || !lock.tryLock(10000))
        return 0;
    int written = 0;
    for (const QString &path : filesFor(store.url())) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        const std::optional<StationRecord> record
            = StationRecord::fromJson(doc.value(QStringLiteral("record")).toObject());
        if (!record)
            continue;
        if (!store.write(*record, error))
            break;
        QFile::remove(path);
        ++written;
    }
    return written;
}
