#pragma once

#include "line/FramedLine.h"
#include "receiver/Qmr4.h"

namespace sim {

// The QMR/4 receiver instrument on the receiver port. It listens at its own
// speed and keeps what it heard; frames for its address go to the
// instrument, frames for any other address and frames whose CRC fails go
// unanswered and are only logged. The faults act on its answers as on the
// board line's; its capture packets go out as the capture shape says.
class ReceiverLine : public FramedLine
{
public:
    static constexpr qint32 DefaultSpeed = 115200;
    static constexpr qsizetype ReceivedLimit = 65536;

    ReceiverLine();

    QString name() const override { return QStringLiteral("receiver"); }
    qint32 speed() const override { return m_speed; }
    void setSpeed(qint32 baud) { m_speed = baud; }
    WireOutput receive(const QByteArray &bytes, qint64 nowMs) override;
    WireOutput handleFrame(const QByteArray &frame) override;
    void declareCommands(ConsoleCommands &commands) override;

    Qmr4 &instrument() { return m_qmr4; }
    const Qmr4 &instrument() const { return m_qmr4; }

    // The most recent bytes heard, oldest first.
    const QByteArray &received() const { return m_received; }

private:
    // "receiver speed 115200 baud (tool's port at 115200)"
    QString speedText() const;

    qint32 m_speed = DefaultSpeed;
    QByteArray m_received;
    Qmr4 m_qmr4;
};

} // namespace sim
