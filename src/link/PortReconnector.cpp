#include "link/PortReconnector.h"

#include "link/PortDirectory.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

PortReconnector::PortReconnector(
    SerialPort &port, PortDirectory &directory, Clock &clock, Busy *busy, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_directory(directory)
    , m_clock(clock)
    , m_busy(busy)
{
    m_timer.setInterval(checkMs);
    connect(&m_timer, &QTimer::timeout, this, &PortReconnector::check);
    connect(&m_port, &SerialPort::vanished, this, &PortReconnector::portVanished);
}

void PortReconnector::portVanished()
{
    if (!m_directory.storedIdentity(m_port.portNumber()))
        return;
    m_watching = true;
    m_portNumber = m_port.portNumber();
    m_vanishedAt = m_clock.ms();
    m_timer.start();
}

void PortReconnector::stop()
{
    m_watching = false;
    m_timer.stop();
}

bool PortReconnector::reconnectNow()
{
    if (m_port.isOpen())
        return true;
    const int n = m_port.portNumber();
    const std::optional<PortIdentity> identity = m_directory.storedIdentity(n);
    if (!identity)
        return false;
    const std::optional<QString> device = m_directory.locate(n);
    if (!device)
        return false;
    if (*device != m_directory.storedDevice(n))
        m_directory.store(n, *device, identity);
    if (!m_port.open())
        return false;
    stop();
    emit reconnected(n, *device);
    return true;
}

void PortReconnector::check()
{
    if (!m_watching)
        return;
    // Opened again by the operator, moved to another number, no longer
    // wanted, or waited for long enough: no more looking.
    if (m_port.isOpen() || m_port.portNumber() != m_portNumber || (m_wanted && !m_wanted())
        || elapsedSince(m_clock.ms(), m_vanishedAt) > quint32(giveUpMs)) {
        stop();
        return;
    }
    // An operation in progress keeps the port as it is; the next look comes.
    if (m_busy && m_busy->isBusy())
        return;
    const std::optional<QString> device = m_directory.locate(m_portNumber);
    if (!device)
        return;
    // The mapping follows the adapter before the port opens by it.
    if (*device != m_directory.storedDevice(m_portNumber))
        m_directory.store(m_portNumber, *device, m_directory.storedIdentity(m_portNumber));
    if (!m_port.open())
        return; // Still settling (permissions, udev): the next look tries again.
    stop();
    emit reconnected(m_portNumber, *device);
}
