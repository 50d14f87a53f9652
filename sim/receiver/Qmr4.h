#pragma once

#include "line/Device.h"
#include "receiver/CapturePacket.h"
#include "receiver/LoopDefects.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sim {

// The QMR/4 IR receiver instrument. The tool reads and writes its one
// register, the end-of-command time-out (function 0x01, register 0x6F, one
// byte in 10 ms units), in frames of the board's layout at address 1: a read
// is answered with the value, a write with its own echo once stored. A write
// of a value outside 1-250 is not stored and not answered, and neither is any
// other function or register.
//
// Whenever it hears an IR command it sends the capture packet unprompted, in
// the capture shape set. With the loop-back on it hears what the board's
// emitter sends: the simulator hands it every transmission once the board's
// answer has left.
class Qmr4 : public Device
{
public:
    static constexpr quint16 Address = 1;
    static constexpr quint8 RegisterFunction = 0x01;
    static constexpr quint8 TimeoutRegister = 0x6F;
    static constexpr int TimeoutUnitMs = 10;
    static constexpr int DefaultTimeout = 10;
    static constexpr int MinTimeout = 1;
    static constexpr int MaxTimeout = 250;
    static constexpr int CaptureLimit = 1000;

    QString name() const override { return QStringLiteral("receiver"); }
    std::optional<QByteArray> handleRequest(const QByteArray &request) override;
    // "read time-out register", "write time-out register 25 (250 ms)"...
    QString describeRequest(const QByteArray &request) const override;
    // capture ... (Qmr4Commands.cpp).
    void declareCommands(ConsoleCommands &commands) override;

    // The end-of-command time-out register, 1-250 (10 ms units).
    int timeoutRegister() const { return m_timeout; }
    // False, with nothing changed, outside 1-250.
    bool setTimeoutRegister(int value);

    // The loop-back switch: the instrument's eye on the board's emitter.
    bool loopback() const { return m_loopback; }
    void setLoopback(bool on) { m_loopback = on; }
    // What the loop-back does to what it hears, as a real receiver would; the
    // jitter starts again from its seed.
    const LoopDefects &loopDefects() const { return m_defects; }
    void setLoopDefects(const LoopDefects &defects);

    // The shape of every capture sent from now on, unless one is given.
    const CaptureShape &shape() const { return m_shape; }
    void setShape(const CaptureShape &shape) { m_shape = shape; }

    // Sends the capture of a command that has just ended, `delayMs` later.
    void capture(const QByteArray &frameSamples, int carrierKHz, int delayMs = 0);
    void capture(
        const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape, int delayMs = 0);
    // A command the board's emitter sends now: its capture follows once the
    // command has lasted its time and the end-of-command time-out has passed.
    // The loop-back's defects bend it first.
    void overhear(const QByteArray &frameSamples, int carrierKHz);
    // How long after the start of a command its capture leaves.
    int captureDelayMs(const QByteArray &frameSamples) const;

    // The most recent captures sent, oldest first, each as its bytes on the
    // line (shape included).
    const QList<QByteArray> &captures() const { return m_captures; }
    void clearCaptures() { m_captures.clear(); }

    // "time-out register 10 (100 ms), loop-back off, capture shape plain"
    QString describe() const;

private:
    int m_timeout = DefaultTimeout;
    bool m_loopback = false;
    LoopDefects m_defects;
    std::mt19937 m_random{1};
    CaptureShape m_shape;
    QList<QByteArray> m_captures;
};

} // namespace sim
