/*
 * Shared plumbing between a line's devices and its LinePort. Unprompted output and send-completion
 * actions go to the port when one is attached; without one, the output is only logged as lost and
 * the action runs at once. Traffic and event text goes to whichever sink has been set, and to
 * nothing otherwise.
 */
#include "line/SerialLine.h"

#include "line/Device.h"

namespace sim {

// By default a line adds no commands.
void SerialLine::declareCommands(ConsoleCommands &) { }

void SerialLine::adopt(Device &device)
{
    device.setLine(this);
}

void SerialLine::sendUnprompted(const WireOutput &output)
{
    // The log shows the pieces joined, pauses left out. Output with no bytes is neither logged nor
    // sent.
    const QByteArray bytes = joined(output);
    if (bytes.isEmpty())
        return;
    if (!m_port) {
        traffic(QStringLiteral("%1 -> %2  (unprompted, no port: lost)").arg(name(), spaced(bytes)));
        return;
    }
    traffic(QStringLiteral("%1 -> %2  (unprompted)").arg(name(), spaced(bytes)));
    m_port->sendUnprompted(output);
}

void SerialLine::whenSent(std::function<void()> action)
{
    // Without a port nothing is pending, so the action runs now.
    if (m_port)
        m_port->whenSent(std::move(action));
    else
        action();
}

void SerialLine::unplug()
{
    if (m_port)
        m_port->unplug();
}

void SerialLine::traffic(const QString &text) const
{
    if (m_trafficSink)
        m_trafficSink(text);
}

void SerialLine::event(const QString &text) const
{
    if (m_eventSink)
        m_eventSink(text);
}

} // namespace sim
