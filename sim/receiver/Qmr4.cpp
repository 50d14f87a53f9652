/*
 * Handles the receiver's side of the line: register requests and the captures it sends of commands
 * it hears. Each request is classified once by readRequest, so the answer from handleRequest and
 * the text from describeRequest agree. A heard command goes overhear, then withDefects when any
 * are set, then capture, then shapedCapture; the resulting bytes are kept in a bounded list and
 * sent unprompted. The stored time-out feeds captureDelayMs, and the generator reseeded by
 * setLoopDefects is advanced by every bent frame.
 */
#include "receiver/Qmr4.h"

#include "line/Wire.h"

namespace sim {

namespace {

// What a request asks of the instrument, read once for the answer and the log.
struct Qmr4Request
{
    enum class Kind { ReadTimeout, WriteTimeout, OtherRegister, OtherFunction, Malformed };
    // Malformed is the default, so every early return in readRequest that leaves the kind alone
    // reports a malformed request.
    Kind kind = Kind::Malformed;
    int reg = 0;
    int value = 0;
};

Qmr4Request readRequest(const QByteArray &f)
{
    using Kind = Qmr4Request::Kind;
    const QByteArray data = frame::payload(f);
    Qmr4Request r;
    // The function is checked first, so any other function is OtherFunction whatever its payload
    // holds.
    if (frame::function(f) != Qmr4::RegisterFunction) {
        r.kind = Kind::OtherFunction;
        return r;
    }
    if (data.isEmpty())
        return r;
    r.reg = frame::byteAt(data, 0);
    const bool read = frame::readFlag(f);
    // A read carries only the register byte; a write carries the register then the value. This
    // check comes before the register check, so a wrong-length request to an unknown register is
    // Malformed, not OtherRegister.
    if (data.size() != (read ? 1 : 2))
        return r;
    if (r.reg != Qmr4::TimeoutRegister) {
        r.kind = Kind::OtherRegister;
        return r;
    }
    r.kind = read ? Kind::ReadTimeout : Kind::WriteTimeout;
    // Only the WriteTimeout kind uses the value.
    r.value = frame::byteAt(data, 1);
    return r;
}

bool validTimeout(int value)
{
    return value >= Qmr4::MinTimeout && value <= Qmr4::MaxTimeout;
}

QString timeoutText(int value)
{
    // 25 reads "25 (250 ms)".
    return QStringLiteral("%1 (%2 ms)").arg(value).arg(value * Qmr4::TimeoutUnitMs);
}

} // namespace

bool Qmr4::setTimeoutRegister(int value)
{
    if (!validTimeout(value))
        return false;
    m_timeout = value;
    return true;
}

std::optional<QByteArray> Qmr4::handleRequest(const QByteArray &request)
{
    const Qmr4Request r = readRequest(request);
    // Every answer's payload starts with the register byte, followed by the value.
    const QByteArray reg(1, char(TimeoutRegister));
    switch (r.kind) {
    case Qmr4Request::Kind::ReadTimeout:
        // A read is answered with the read flag set and the value now stored.
        return frame::build(Address, true, RegisterFunction, reg + char(m_timeout));
    case Qmr4Request::Kind::WriteTimeout:
        if (!validTimeout(r.value)) {
            // A refused write leaves m_timeout unchanged and gets no answer; only the log shows
            // it.
            note(QStringLiteral("receiver time-out %1 refused, %2 kept")
                     .arg(r.value)
                     .arg(timeoutText(m_timeout)));
            return std::nullopt;
        }
        // The note is written before the assignment so that it shows the old value next to the new
        // one.
        note(QStringLiteral("receiver time-out %1 -> %2")
                 .arg(timeoutText(m_timeout), timeoutText(r.value)));
        m_timeout = r.value;
        // The acknowledgement echoes the request.
        return frame::build(Address, false, RegisterFunction, reg + char(r.value));
    case Qmr4Request::Kind::OtherRegister:
    case Qmr4Request::Kind::OtherFunction:
    case Qmr4Request::Kind::Malformed:
        return std::nullopt;
    }
    // Reached only for a kind outside the enum's values.
    return std::nullopt;
}

QString Qmr4::describeRequest(const QByteArray &request) const
{
    const Qmr4Request r = readRequest(request);
    switch (r.kind) {
    case Qmr4Request::Kind::ReadTimeout:
        return QStringLiteral("read time-out register");
    case Qmr4Request::Kind::WriteTimeout:
        return QStringLiteral("write time-out register %1%2")
            .arg(timeoutText(r.value),
                validTimeout(r.value) ? QString() : QStringLiteral(": outside 1-250, unanswered"));
    case Qmr4Request::Kind::OtherRegister:
        return QStringLiteral("register 0x%1 not known, unanswered")
            .arg(r.reg, 2, 16, QLatin1Char('0'));
    case Qmr4Request::Kind::OtherFunction:
        return QStringLiteral("function 0x%1 not known, unanswered")
            .arg(frame::function(request), 2, 16, QLatin1Char('0'));
    case Qmr4Request::Kind::Malformed:
        return QStringLiteral("register request not understood, unanswered");
    }
    return {};
}

void Qmr4::capture(const QByteArray &frameSamples, int carrierKHz, int delayMs)
{
    // Uses the shape set when the capture is made.
    capture(frameSamples, carrierKHz, m_shape, delayMs);
}

void Qmr4::capture(
    const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape, int delayMs)
{
    const WireOutput output = shapedCapture(frameSamples, carrierKHz, shape, delayMs);
    const QByteArray bytes = joined(output);
    m_captures.append(bytes);
    // Once the list holds more than CaptureLimit entries the oldest is dropped, so captures()
    // never holds more than 1000.
    if (m_captures.size() > CaptureLimit)
        m_captures.removeFirst();
    // The +1 counts the idle fill, giving the N of one packet; it leaves out copies and
    // declaredOffset.
    note(QStringLiteral("capture: %1 run byte(s) at %2 kHz, %3 byte(s) on the line (%4)")
             .arg(captureRuns(frameSamples).size() + 1)
             .arg(carrierKHz)
             .arg(bytes.size())
             .arg(shape.describe()));
    sendUnprompted(output);
}

int Qmr4::captureDelayMs(const QByteArray &frameSamples) const
{
    // A command whose last mark ends at 67.3 ms rounds up to 68 ms; with the default register of
    // 10 that is 68 + 100 = 168 ms.
    return captureDurationMs(frameSamples) + m_timeout * TimeoutUnitMs;
}

void Qmr4::overhear(const QByteArray &frameSamples, int carrierKHz)
{
    // Without defects the generator is not touched.
    if (m_defects.isNone()) {
        capture(frameSamples, carrierKHz, captureDelayMs(frameSamples));
        return;
    }
    const QByteArray heard = withDefects(frameSamples, m_defects, m_random);
    note(QStringLiteral("loop-back defects: %1").arg(m_defects.describe()));
    // The delay is taken from the bent frame, so a stretch or a lost edge changes when the capture
    // leaves; the carrier comes clamped to 1-255.
    capture(heard, carrierWithDefects(carrierKHz, m_defects), captureDelayMs(heard));
}

void Qmr4::setLoopDefects(const LoopDefects &defects)
{
    m_defects = defects;
    // Reseeding happens on every set, even with unchanged values, so the same defects repeat the
    // same jitter from here on.
    m_random.seed(defects.seed);
}

QString Qmr4::describe() const
{
    return QStringLiteral("time-out register %1, loop-back %2, capture shape %3")
        .arg(timeoutText(m_timeout), m_loopback ? QStringLiteral("on") : QStringLiteral("off"),
            m_shape.describe());
}

} // namespace sim
