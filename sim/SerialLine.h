#pragma once

#include "Wire.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace sim {

// The devices at the far end of one serial port, seen from the port: they
// listen at one speed, take bytes and put bytes back on the line.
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

    // Every request and answer, for a verbose console.
    void setTrafficSink(Sink sink) { m_trafficSink = std::move(sink); }
    // What the devices did: stored, transmitted, faults used...
    void setEventSink(Sink sink) { m_eventSink = std::move(sink); }

protected:
    void traffic(const QString &text) const;
    void event(const QString &text) const;

private:
    Sink m_trafficSink;
    Sink m_eventSink;
};

} // namespace sim
