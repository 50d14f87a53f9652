#pragma once

#include <QString>

// Per-user text settings by group and key. Numbers and booleans are read
// leniently: a stored text that does not convert gives the default.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    virtual QString value(const QString &group, const QString &key, const QString &fallback) = 0;
    virtual void setValue(const QString &group, const QString &key, const QString &value) = 0;

    int intValue(const QString &group, const QString &key, int fallback);
    bool boolValue(const QString &group, const QString &key, bool fallback);
};

// "True"/"False" as the store keeps them.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
