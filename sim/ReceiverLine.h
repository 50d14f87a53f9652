#pragma once

#include "SerialLine.h"

namespace sim {

// The QMR/4 receiver instrument on the receiver port. It listens at its own
// speed and keeps what it heard; its registers and capture packets come later
// (bytes can already be sent to the tool unprompted, from the console).
class ReceiverLine : public SerialLine
{
public:
    static constexpr qint32 DefaultSpeed = 115200;
    static constexpr qsizetype ReceivedLimit = 65536;

    QString name() const override { return QStringLiteral("receiver"); }
    qint32 speed() const override { return m_speed; }
    void setSpeed(qint32 baud) { m_speed = baud; }
    WireOutput receive(const QByteArray &bytes, qint64 nowMs) override;
    void declareCommands(ConsoleCommands &commands) override;

    // The most recent bytes heard, oldest first.
    const QByteArray &received() const { return m_received; }

private:
    qint32 m_speed = DefaultSpeed;
    QByteArray m_received;
};

} // namespace sim
