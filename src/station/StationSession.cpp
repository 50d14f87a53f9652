#include "station/StationSession.h"

#include "platform/SettingsStore.h"
#include "station/RecordFiles.h"

#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace StationSession {

QString defaultStationId()
{
    return QSysInfo::machineHostName();
}

QString defaultOperatorName()
{
    QString name = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
#ifdef Q_OS_UNIX
    // A service or a container may run with neither set: the account still
    // has a name.
    if (name.isEmpty()) {
        if (const passwd *pw = getpwuid(geteuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    return name.trimmed();
}

std::optional<DatabaseUrl> configuredDatabase(SettingsStore &settings, QString *error)
{
    const QString text = settings.value(QStringLiteral("Station"), QStringLiteral("Database"), {});
    if (text.isEmpty())
        return DatabaseUrl::defaultUrl();
    return DatabaseUrl::parse(text, error);
}

QString defaultReportDir(const DatabaseUrl &url)
{
    if (url.kind == DatabaseUrl::Kind::Sqlite)
        return QFileInfo(url.path).absolutePath();
    return RecordSpool::defaultFolder().section(u'/', 0, -2) + QStringLiteral("/reports");
}

RecordDelivery keepRecord(const StationRecord &record, const DatabaseUrl &database,
    const QString &reportDir, RecordSpool &spool)
{
    RecordDelivery d;
    d.files = RecordFiles::write(record, reportDir, &d.filesError);
    RecordStore store(database);
    QString error;
    if (store.open(&error)) {
        d.flushed = spool.flush(store, &error);
        d.inDatabase = store.write(record, &error);
    }
    if (!d.inDatabase) {
        d.databaseError = error;
        d.databaseRefused = store.lastFailure() == RecordStore::Failure::Refused;
        QString spoolError;
        d.spoolPath = spool.keep(record, database, &spoolError);
        if (d.spoolPath.isEmpty())
            d.databaseError += QStringLiteral("; the spool failed too: ") + spoolError;
    }
    return d;
}

} // namespace StationSession
