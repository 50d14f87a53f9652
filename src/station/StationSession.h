#pragma once

#include "station/RecordStore.h"
#include "station/StationRecord.h"

#include <QString>
#include <QStringList>
#include <optional>

class SettingsStore;

// Where a record went once a run ended: the report files, the database, or
// the spool when the database could not take it.
struct RecordDelivery
{
    QStringList files;
    QString filesError;
    bool inDatabase = false;
    QString databaseError;
    // The server answered and refused (authentication, unknown database,
    // permission): the record waits until someone mends that.
    bool databaseRefused = false;
    QString spoolPath; // where it waits; empty when it went in, or was lost
    int flushed = 0; // earlier records taken out of the spool on the way

    bool lost() const { return !inDatabase && spoolPath.isEmpty(); }
};

// What a station window and the command line share around a run: the
// defaults that name the station and its records, and how a record is kept.
namespace StationSession {

// The host name: what a station is called unless told otherwise.
QString defaultStationId();
// The login name.
QString defaultOperatorName();
// Key Database of group Station in the settings, else the user's SQLite file.
std::optional<DatabaseUrl> configuredDatabase(SettingsStore &settings, QString *error);
// Beside the SQLite file; for PostgreSQL, "reports" in the user's data folder.
QString defaultReportDir(const DatabaseUrl &url);

// Writes the report files, then the record to the database (after the
// records that waited for it), or to the spool when the database fails, so
// a record is never lost.
RecordDelivery keepRecord(const StationRecord &record, const DatabaseUrl &database,
    const QString &reportDir, RecordSpool &spool);

} // namespace StationSession
