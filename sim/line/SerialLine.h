#pragma once

#include "line/Wire.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace sim {

class ConsoleCommands;
class Device;

// What the devices of a line can ask of the port the line is attached to:
// the pseudo-terminal, or a fake port in the tool's unit tests.
class LinePort
{
public:
    virtual ~LinePort() = default;

    // Bytes to the tool that no request asked for, after whatever is still
    // going out.
    virtual void sendUnprompted(const WireOutput &output) = 0;
    // The devices are gone, as if the cable were pulled: the tool's port
    // fails under it.
    virtual void unplug() = 0;
    // The speed the tool's port is set to, in baud; 0 when not known.
    virtual qint32 toolSpeed() const = 0;
    // Runs `action` once the bytes the line's devices have put out so far,
    // the answer being made included, have left. A port that cannot tell
    // runs it at once.
    virtual void whenSent(std::function<void()> action) { action(); }
};

// The devices at the far end of one serial port, seen from the port: they
// listen at one speed, take bytes and put bytes back on the line, in answer
// or of their own accord.
class SerialLine
{
public:
    using Sink = std::function<void(const QString &)>;

    virtual ~SerialLine() = default;

    virtual QString name() const = 0;
    // The speed the devices send and receive at; the tool's port must match.
    virtual qint32 speed() const = 0;
    // Bytes arrived at `nowMs` (any monotonic milliseconds): what goes back.
    virtual WireOutput receive(const QByteArray &bytes, qint64 nowMs) = 0;
    // The console commands and status lines of the line and its devices.
    virtual void declareCommands(ConsoleCommands &commands);

    // The port the line is on; null detaches it. Without a port, unprompted
    // bytes are lost, as on a line with no cable.
    void attach(LinePort *port) { m_port = port; }
    LinePort *port() const { return m_port; }
    void sendUnprompted(const WireOutput &output);
    // As LinePort::whenSent; at once without a port.
    void whenSent(std::function<void()> action);
    void unplug();
    qint32 toolSpeed() const { return m_port ? m_port->toolSpeed() : 0; }

    // Every request and answer, for a verbose console.
    void setTrafficSink(Sink sink) { m_trafficSink = std::move(sink); }
    // What the devices did: stored, transmitted, faults used...
    void setEventSink(Sink sink) { m_eventSink = std::move(sink); }
    void traffic(const QString &text) const;
    void event(const QString &text) const;

protected:
    // Makes `device` one of this line's: its notes and unprompted bytes go here.
    void adopt(Device &device);

private:
    LinePort *m_port = nullptr;
    Sink m_trafficSink;
    Sink m_eventSink;
};

} // namespace sim
