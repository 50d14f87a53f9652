#pragma once

#include "platform/SettingsStore.h"

#include <QSettings>
#include <memory>

// QSettings' per-user store for organisation and application "TEVO7"
// ($XDG_CONFIG_HOME/TEVO7/TEVO7.conf on Linux), or an explicit file.
class QtSettingsStore : public SettingsStore
{
public:
    QtSettingsStore();
    explicit QtSettingsStore(const QString &filePath);
    QString value(const QString &group, const QString &key, const QString &fallback) override;
    void setValue(const QString &group, const QString &key, const QString &value) override;
    void sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
