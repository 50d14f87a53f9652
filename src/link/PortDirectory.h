#pragma once

#include "platform/PortEnumerator.h"

#include <QString>
#include <optional>

class SettingsStore;

// Which device each COM number stands for. Key "COMn" of group "Ports" names
// the device (/dev/ttyS<n-1> when absent). For an adapter picked from the
// system's list, "COMn.identity" keeps what tells it apart, so that the port
// follows the adapter when the system gives it another name; a typed path has
// no identity and is taken as it is.
class PortDirectory
{
public:
    PortDirectory(SettingsStore &settings, PortEnumerator &ports);

    // The enumerator is the system's unless a test brings its own.
    void setEnumerator(PortEnumerator &ports) { m_ports = &ports; }
    PortEnumerator &enumerator() { return *m_ports; }

    QString storedDevice(int portNumber);
    std::optional<PortIdentity> storedIdentity(int portNumber);
    // A device with its identity, or without one (which forgets a stored one).
    void store(int portNumber, const QString &device, const std::optional<PortIdentity> &identity);

    // Where the adapter of COM n is listed now: nothing when the port has no
    // identity or its adapter is not (unambiguously) present.
    std::optional<QString> locate(int portNumber);
    // The device to open for COM n: where its adapter is now, the mapping
    // updated when that is under another name; the stored device otherwise.
    QString deviceFor(int portNumber);

    static QString deviceKey(int portNumber);
    static QString identityKey(int portNumber);

private:
    SettingsStore &m_settings;
    PortEnumerator *m_ports;
};
