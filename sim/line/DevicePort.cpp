/*
 * Passes the tool's bytes from a pseudo-terminal to a serial line, but only when the terminal's
 * speed matches the line's, and sends the line's answer back. Actions asked for while the line
 * handles bytes are held until that answer is queued. The port attaches itself to the line when
 * built.
 */
#include "line/DevicePort.h"

#include <utility>

namespace sim {

DevicePort::DevicePort(SerialLine &line, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_terminal(this)
{
    // Its elapsed milliseconds are the time receive is given for every burst.
    m_clock.start();
    connect(&m_terminal, &PseudoTerminal::received, this, &DevicePort::onReceived);
    connect(&m_terminal, &PseudoTerminal::problem, this,
        [this](const QString &text) { emit event(m_line.name() + QStringLiteral(": ") + text); });
    m_line.attach(this);
}

DevicePort::~DevicePort()
{
    // Detaches only while still the line's port, so a port attached later stays in place.
    if (m_line.port() == this)
        m_line.attach(nullptr);
}

void DevicePort::sendUnprompted(const WireOutput &output)
{
    if (!m_terminal.isOpen()) {
        emit traffic(QStringLiteral("%1: unplugged, %2 byte(s) lost")
                         .arg(m_line.name())
                         .arg(joined(output).size()));
        return;
    }
    m_terminal.send(output);
}

void DevicePort::unplug()
{
    if (!m_terminal.isOpen())
        return;
    m_terminal.close();
    emit event(QStringLiteral("%1 unplugged").arg(m_line.name()));
}

bool DevicePort::open(const QString &linkPath, QString *error)
{
    // A fresh open forgets the last wrong speed, so a mismatch there is reported again.
    m_lastMismatch = -1;
    return m_terminal.open(linkPath, error);
}

void DevicePort::close()
{
    m_terminal.close();
}

void DevicePort::onReceived(const QByteArray &bytes)
{
    const qint32 toolSpeed = m_terminal.lineSpeed();
    if (toolSpeed != m_line.speed()) {
        emit traffic(QStringLiteral("%1: %2 byte(s) at %3 baud dropped, it listens at %4")
                         .arg(m_line.name())
                         .arg(bytes.size())
                         .arg(toolSpeed)
                         .arg(m_line.speed()));
        // Told once per wrong speed; the traffic line is there for every burst.
        if (m_lastMismatch != toolSpeed)
            emit event(QStringLiteral("%1: the tool's port is at %2 baud, the %1 listens at %3")
                           .arg(m_line.name())
                           .arg(toolSpeed)
                           .arg(m_line.speed()));
        m_lastMismatch = toolSpeed;
        return;
    }
    // A matching burst resets the memory, so a later return to the same wrong speed is reported
    // anew.
    m_lastMismatch = -1;
    m_receiving = true;
    const WireOutput answer = m_line.receive(bytes, m_clock.elapsed());
    m_receiving = false;
    m_terminal.send(answer);
    // Actions gathered during receive reach the terminal only after the answer was sent to it, so
    // they are queued behind that answer.
    const QList<std::function<void()>> afterAnswer = std::exchange(m_afterAnswer, {});
    for (const std::function<void()> &action : afterAnswer)
        m_terminal.whenSent(action);
}

void DevicePort::whenSent(std::function<void()> action)
{
    // Outside receive no answer is being made, so the action goes straight to the terminal.
    if (m_receiving)
        m_afterAnswer.append(std::move(action));
    else
        m_terminal.whenSent(std::move(action));
}

} // namespace sim
