#pragma once

#include "station/StationRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class QSqlError;

// Where a station's records go: an SQLite file ("sqlite:PATH", or a bare
// path) or a PostgreSQL database ("postgresql://user@host[:port]/db",
// "postgresql://user@/db?host=/socket/dir").
struct DatabaseUrl
{
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // SQLite
    QString user, password, host, database; // PostgreSQL
    int port = -1;

    static std::optional<DatabaseUrl> parse(const QString &text, QString *error);
    // The user's data folder: TEVO7/TEVO7/station.sqlite in AppDataLocation.
    static DatabaseUrl defaultUrl();
    // The URL as given back, without the password.
    QString text() const;
};

// Which records a history asks for.
struct HistoryQuery
{
    QString serial; // empty: every serial
    QString station; // empty: every station
    QDateTime since; // invalid: from the first
    QDateTime until; // invalid: to the last; else started before it
    QList<Verdict> outcomes; // empty: any
    int limit = 0; // 0: all; else the newest `limit`
};

// The results database through Qt SQL: one schema for SQLite and
// PostgreSQL, created and migrated here (table schema_version), one
// transaction per record, so a record is there whole or not at all. Several
// stations may write at once. One store is one connection, used from the
// thread that opened it.
class RecordStore
{
public:
    static constexpr int schemaVersion = 1;

    explicit RecordStore(const DatabaseUrl &url);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    // Connects and brings the schema to this version.
    bool open(QString *error);
    // Writes the record and its steps. A record already there (same serial,
    // station and start) counts as written.
    bool write(const StationRecord &record, QString *error);
    // Newest first.
    std::optional<QList<StationRecord>> history(const HistoryQuery &query, QString *error);

    const DatabaseUrl &url() const { return m_url; }

    // Why the last open, write or history failed: the server could not be
    // reached (a record waits and goes in with a later run by itself), or it
    // answered and refused (authentication, unknown database, permission),
    // which waiting does not mend.
    enum class Failure { None, Unreachable, Refused };
    Failure lastFailure() const { return m_failure; }

private:
    QString noteError(const QSqlError &error);
    bool migrate(QString *error);
    bool exec(const QString &sql, QString *error);

    DatabaseUrl m_url;
    QString m_connection;
    bool m_open = false;
    Failure m_failure = Failure::None;
};

// Records that could not reach their database wait here, one JSON file each,
// until a later run writes them.
class RecordSpool
{
public:
    explicit RecordSpool(const QString &folder = defaultFolder());
    static QString defaultFolder();

    // Keeps the record for the database `url`; the file's path, or empty
    // (with the reason) when even that fails.
    QString keep(const StationRecord &record, const DatabaseUrl &url, QString *error);
    // Writes every record kept for the store's database; how many went in.
    // A record that still does not go in stays.
    int flush(RecordStore &store, QString *error);
    // How many records wait for `url`.
    int pending(const DatabaseUrl &url) const;

    // One record waiting: its id (the file's name without ".json"), the
    // database it waits for and the record.
    struct Entry
    {
        QString id;
        QString path;
        QString database;
        StationRecord record;
    };
    // Every record waiting, for any database, oldest first.
    QList<Entry> entries() const;
    // The record waiting under `id`.
    std::optional<Entry> entry(const QString &id) const;

private:
    QStringList filesFor(const DatabaseUrl &url) const;

    QString m_folder;
};
