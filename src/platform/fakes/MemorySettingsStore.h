#pragma once

#include "platform/SettingsStore.h"

#include <QMap>

class MemorySettingsStore : public SettingsStore
{
public:
    QString value(const QString &group, const QString &key, const QString &fallback) override
    {
        return values.value(group + QLatin1Char('/') + key, fallback);
    }
    void setValue(const QString &group, const QString &key, const QString &value) override
    {
        values.insert(group + QLatin1Char('/') + key, value);
        writes << group + QLatin1Char('/') + key;
    }
    QMap<QString, QString> values;
    QStringList writes;
};
