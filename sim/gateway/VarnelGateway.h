#pragma once

#include "line/Device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sim {

// The Varnel PLC used as a gateway: it takes an envelope addressed to itself
// (its address, the envelope length, 01 82 01, the board frame with 00 00 in
// place of its CRC, the envelope CRC), gives the board frame its CRC, passes it
// on, and wraps the board's whole answer in an envelope of the same kind.
// Function 0xFE 01 00 / 01 01 addressed to it, directly or in an envelope
// whose board frame names the PLC itself, stops or runs the PLC.
class VarnelGateway : public Device
{
public:
    static constexpr quint16 DefaultAddress = 5;
    static constexpr int DefaultDelayMs = 50;
    static constexpr int MaxDelayMs = 200;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    quint16 address() const { return m_address; }
    void setAddress(quint16 address) { m_address = address; }
    // How much later than the board itself a forwarded answer arrives.
    int delayMs() const { return m_delayMs; }
    void setDelayMs(int ms);

    // True for an intact frame addressed to the PLC that carries the envelope mark.
    bool isEnvelope(const QByteArray &frame) const;
    // The board frame inside an envelope, with its own CRC filled in; nothing
    // when the inner frame's length byte does not match what it carries.
    static std::optional<QByteArray> unwrap(const QByteArray &envelope);
    QByteArray wrap(const QByteArray &boardAnswer) const;

    QString name() const override { return QStringLiteral("plc"); }
    // A request to the PLC itself (not an envelope): run/stop is recorded and
    // acknowledged; anything else is ignored.
    std::optional<QByteArray> handleRequest(const QByteArray &frame) override;
    // "PLC run", "PLC stop"; envelopes are the line's to describe.
    QString describeRequest(const QByteArray &frame) const override;
    void declareCommands(ConsoleCommands &commands) override;
    // true = run, false = stop, in the order received.
    const QList<bool> &runModeCommands() const { return m_runModeCommands; }
    // A PLC is switched on running.
    bool isRunning() const { return m_running; }
    void setRunning(bool running) { m_running = running; }
    static QString modeText(bool running);

private:
    // true = run, false = stop; nothing when the frame is not a run/stop command.
    static std::optional<bool> runModeOf(const QByteArray &frame);

    bool m_enabled = true;
    quint16 m_address = DefaultAddress;
    int m_delayMs = DefaultDelayMs;
    QList<bool> m_runModeCommands;
    bool m_running = true;
};

} // namespace sim
