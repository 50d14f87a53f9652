#include "platform/QtSettingsStore.h"

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
        QStringLiteral("TEVO7"), QStringLiteral("TEVO7")))
{ }

QtSettingsStore::QtSettingsStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

QString QtSettingsStore::value(const QString &group, const QString &key, const QString &fallback)
{
    const QVariant v = m_settings->value(group + QLatin1Char('/') + key);
    if (!v.isValid())
        return fallback;
    // A list (a value with a comma written by hand) reads back as its text.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

void QtSettingsStore::setValue(const QString &group, const QString &key, const QString &value)
{
    m_settings->setValue(group + QLatin1Char('/') + key, value);
}

void QtSettingsStore::sync()
{
    m_settings->sync();
}

QString QtSettingsStore::fileName() const
{
    return m_settings->fileName();
}
