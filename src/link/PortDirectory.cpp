#include "link/PortDirectory.h"

#include "platform/SerialPort.h"
#include "platform/SettingsStore.h"

namespace {
const QString portsGroup = QStringLiteral("Ports");
} // namespace

PortDirectory::PortDirectory(SettingsStore &settings, PortEnumerator &ports)
    : m_settings(settings)
    , m_ports(&ports)
{ }

QString PortDirectory::deviceKey(int portNumber)
{
    return QStringLiteral("COM%1").arg(portNumber);
}

QString PortDirectory::identityKey(int portNumber)
{
    return deviceKey(portNumber) + QStringLiteral(".identity");
}

QString PortDirectory::storedDevice(int portNumber)
{
    return m_settings.value(portsGroup, deviceKey(portNumber), defaultDeviceForPort(portNumber));
}

std::optional<PortIdentity> PortDirectory::storedIdentity(int portNumber)
{
    return PortIdentity::fromText(m_settings.value(portsGroup, identityKey(portNumber), QString()));
}

void PortDirectory::store(
    int portNumber, const QString &device, const std::optional<PortIdentity> &identity)
{
    m_settings.setValue(portsGroup, deviceKey(portNumber), device);
    const QString text = identity ? identity->text() : QString();
    // A store that never had an identity is not given an empty one.
    if (text != m_settings.value(portsGroup, identityKey(portNumber), QString()))
        m_settings.setValue(portsGroup, identityKey(portNumber), text);
}

std::optional<QString> PortDirectory::locate(int portNumber)
{
    const std::optional<PortIdentity> identity = storedIdentity(portNumber);
    if (!identity)
        return std::nullopt;
    const std::optional<ListedPort> adapter = findAdapter(m_ports->ports(), *identity);
    if (!adapter)
        return std::nullopt;
    return adapter->path;
}

QString PortDirectory::deviceFor(int portNumber)
{
    const QString stored = storedDevice(portNumber);
    const std::optional<QString> now = locate(portNumber);
    if (!now || *now == stored)
        return stored;
    m_settings.setValue(portsGroup, deviceKey(portNumber), *now);
    return *now;
}
