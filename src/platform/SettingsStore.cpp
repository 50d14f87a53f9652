#include "platform/SettingsStore.h"

int SettingsStore::intValue(const QString &group, const QString &key, int fallback)
{
    bool ok = false;
    const int v = value(group, key, QString::number(fallback)).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

bool SettingsStore::boolValue(const QString &group, const QString &key, bool fallback)
{
    const QString v = value(group, key, boolText(fallback)).trimmed();
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return fallback;
}
