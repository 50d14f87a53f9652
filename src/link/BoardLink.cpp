#include "link/BoardLink.h"

#include "crc16/Crc16.h"
#include "link/LinkIndicators.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/TrafficTap.h"
#include "protocol/AnswerBytes.h"

#include <algorithm>

namespace {
// An answer is at most the longest frame inside an envelope; more bytes than
// that can never complete one, so they are not kept.
constexpr qsizetype maxAnswerBytes = BoardLink::longestFrame + BoardLink::envelopeBytes;
// Longest single block on the port, so windows repaint during long waits.
constexpr int waitSliceMs = 25;
// The speed assumed when the port's settings text does not parse.
constexpr int fallbackBaud = 57600;
} // namespace

BoardLink::BoardLink(
    SerialPort &port, Clock &clock, LinkIndicators &indicators, Busy *busy, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_clock(clock)
    , m_indicators(indicators)
    , m_busy(busy)
{
    showCounters();
    // The write enable's answer belongs to the link's own exchange helper.
    registerDecoder(
        this, Function::WriteEnable, [](const QByteArray &) { return Decoded::Complete; });
}

void BoardLink::registerDecoder(QObject *owner, int function, Decoder decoder, int priority)
{
    // Stable: among equal priorities the earlier registration is asked first.
    auto at = std::find_if(m_decoders.begin(), m_decoders.end(),
        [priority](const Registration &r) { return r.priority < priority; });
    m_decoders.insert(at, Registration{owner, function, priority, std::move(decoder)});
    if (owner != this) {
        connect(owner, &QObject::destroyed, this, [this](QObject *gone) {
            m_decoders.removeIf([gone](const Registration &r) { return r.owner == gone; });
        });
    }
}

void BoardLink::sendRequest(int address, int lengthFlags, int function, const QByteArray &data)
{
    m_lastFunction = function;
    // Whatever was outstanding is given up: only this request's answer counts.
    m_outstanding.reset();
    if (!m_port.isOpen())
        return;
    m_answerComplete = false;
    m_answerBuffer.clear();
    m_reply.clear();
    // Whatever was waiting belongs to no request of ours.
    const QByteArray stale = m_port.readAll();
    if (m_tap && !stale.isEmpty())
        m_tap->received(TrafficPort::Board, TrafficTap::Stream::Answer, stale);

    m_requestBuffer.clear();
    m_requestBuffer.append(char((address & 0xFF00) >> 8));
    m_requestBuffer.append(char(address & 0xFF));
    m_requestBuffer.append('\0');
    m_requestBuffer.append(char(function & 0xFF));
    m_requestBuffer.append(data);
    m_requestBuffer[2] = char(((m_requestBuffer.size() + 2) | lengthFlags) & 0xFF);

    if (!wrapForGateway())
        m_requestBuffer = withCrc(m_requestBuffer);
    m_lastRequestSize = int(m_requestBuffer.size());
    if (m_tap)
        m_tap->sent(TrafficPort::Board, m_requestBuffer);
    m_outstanding = LinkRequest{address, lengthFlags, function, data};
    m_port.write(m_requestBuffer);
    pumpWhileSending();
}

void BoardLink::pumpWhileSending()
{
    // While the request and its answer cross the wire and the board thinks,
    // no answer can be here yet: the time of a pump is hidden in the
    // exchange's own instead of adding to it. A board that answers within a
    // wait slice never lets a slice run out, so without this its windows
    // would neither repaint nor see Annulla until the operation ended. Only
    // an operation's requests pump: outside one, input is not held back.
    if (m_busy && m_busy->isBusy())
        m_busy->pump();
}

bool BoardLink::wrapForGateway()
{
    if (!m_gatewayMode)
        return false;
    const int board = selectedAddress();
    QByteArray inner = m_requestBuffer;
    inner[0] = char((board >> 8) & 0xFF);
    inner[1] = char(board & 0xFF);
    inner.append(2, '\0'); // the board frame's CRC place; the PLC fills it in
    m_requestBuffer = Envelope::wrap(m_gatewayAddress, inner);
    return true;
}

bool BoardLink::answerEnded() const
{
    const qsizetype n = m_answerBuffer.size();
    if (m_protocol == LinkProtocol::Ascii) {
        // ASCII answers carry the same layout and CRC; their end is seen at the
        // end character, which may also be a terminator after the frame.
        if (n <= 6 || frameByte(m_answerBuffer, int(n)) != (m_endCode & 0xFF))
            return false;
        const int announced = frameByte(m_answerBuffer, 3) & 0x7F;
        return n == announced || n - 1 == announced;
    }
    return n > 3 && n == (frameByte(m_answerBuffer, 3) & 0x7F);
}

int BoardLink::wireTimeMs(int bytes) const
{
    return int((wireTimeUs(bytes) + 999) / 1000);
}

qint64 BoardLink::wireTimeUs(int bytes) const
{
    const SerialSettings s = parseSerialSettings(m_port.settings());
    const qint64 baud = s.valid ? s.baud : fallbackBaud;
    const qint64 bits = qint64(qMax(0, bytes)) * (s.valid ? s.bitsPerCharacter() : 10);
    return (bits * 1000000 + baud - 1) / baud;
}

WaitOutcome BoardLink::waitEnded(WaitOutcome outcome)
{
    // However the wait ended, its request is no longer outstanding: an answer
    // that comes later belongs to nobody.
    m_outstanding.reset();
    if (outcome != WaitOutcome::Answered)
        emit waitFailed(outcome);
    return outcome;
}

WaitOutcome BoardLink::waitAnswer(int timeoutMs, bool reportTimeout, int longestAnswer)
{
    if (!m_port.isOpen())
        return waitEnded(WaitOutcome::PortClosed);
    // While the exchange waits: windows repaint, no input, no tick.
    BusyScope busy(m_busy);
    // The answer must also have time to travel: the request may still be
    // leaving, and a long answer on a slow line takes longer than the board
    // takes to think. At 57600 baud this adds a few milliseconds.
    const int envelope = m_gatewayMode ? envelopeBytes : 0;
    const quint32 timeout = quint32(timeoutMs + (m_gatewayMode ? gatewayExtraMs : 0)
        + wireTimeMs(m_lastRequestSize + longestAnswer + envelope));
    m_answerComplete = false;
    m_crcErrorsAtWait = m_crcErrorCount;
    const quint32 start = m_clock.ms();

    for (;;) {
        const quint32 elapsed = elapsedSince(m_clock.ms(), start);
        if (elapsed >= timeout)
            break;
        m_port.waitForBytes(int(qMin<quint32>(timeout - elapsed, waitSliceMs)));
        if (!m_port.isOpen()) {
            // The device went away during the wait; nothing more will come.
            if (m_tap)
                m_tap->waitEnded(TrafficPort::Board);
            return waitEnded(WaitOutcome::PortClosed);
        }
        receive(m_port.readAll());
        if (m_answerComplete)
            return waitEnded(WaitOutcome::Answered);
        if (m_busy)
            m_busy->pump();
    }
    // Bytes that arrived while the last slice ran out (a repaint, a late
    // wake-up) are part of the answer all the same.
    if (m_port.isOpen()) {
        receive(m_port.readAll());
        if (m_answerComplete)
            return waitEnded(WaitOutcome::Answered);
    }

    if (m_tap)
        m_tap->waitEnded(TrafficPort::Board);
    if (m_answerBuffer.isEmpty()) {
        reportNoAnswer();
        if (reportTimeout && m_timeoutBoxes)
            emit timeoutReported();
    }
    return waitEnded(failedWaitCause());
}

WaitOutcome::Kind BoardLink::failedWaitCause() const
{
    if (!m_port.isOpen())
        return WaitOutcome::PortClosed;
    if (m_crcErrorCount != m_crcErrorsAtWait)
        return WaitOutcome::BadCrc;
    QByteArray answer = m_answerBuffer;
    if (answer.isEmpty())
        return WaitOutcome::NoAnswer;
    if (answer.size() < 4 || answer.size() < (frameByte(answer, 3) & LengthFlag::LengthMask))
        return WaitOutcome::Incomplete;
    if (m_gatewayMode)
        unwrapFromGateway(answer);
    switch (frameByte(answer, 4)) {
    case Function::CommandError:
        return WaitOutcome::Refused;
    case Function::Busy:
        return WaitOutcome::Busy;
    default:
        return WaitOutcome::Unexpected;
    }
}

void BoardLink::receive(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_tap)
        m_tap->received(TrafficPort::Board, TrafficTap::Stream::Answer, bytes);
    if (m_answerBuffer.size() < maxAnswerBytes)
        m_answerBuffer.append(bytes.left(maxAnswerBytes - m_answerBuffer.size()));
    if (answerEnded()) {
        QByteArray answer = m_answerBuffer;
        if (m_protocol == LinkProtocol::Ascii && answer.size() != (frameByte(answer, 3) & 0x7F))
            answer.chop(1); // the end character after the frame
        handleAnswer(answer);
    }
}

WaitOutcome BoardLink::takeAnswer()
{
    if (!m_port.isOpen())
        return WaitOutcome::PortClosed;
    if (!m_answerComplete) {
        receive(m_port.readAll());
        // Answered: the request is done; the caller's next one follows.
        if (m_answerComplete)
            m_outstanding.reset();
    }
    return m_answerComplete ? WaitOutcome::Answered : WaitOutcome::NoAnswer;
}

WaitOutcome BoardLink::exchange(const Exchange &e)
{
    return ask(e).outcome;
}

Reply BoardLink::ask(const Exchange &e)
{
    m_accept = e.accept;
    sendRequest(selectedAddress(), e.lengthFlags, e.function, e.data);
    const WaitOutcome outcome = waitAnswer(e.timeoutMs, e.reportTimeout, e.longestAnswer);
    m_accept = nullptr;
    return Reply{outcome, outcome ? m_reply : QByteArray()};
}

WaitOutcome BoardLink::writeEnable(bool reportTimeout)
{
    // The acknowledgement is a bare frame: 4 header bytes and the CRC.
    constexpr int acknowledgement = 6;
    return exchange({Function::WriteEnable, LengthFlag::Write, QByteArray("\x01\xFE", 2),
        acknowledgement, defaultTimeoutMs, reportTimeout});
}

void BoardLink::unwrapFromGateway(QByteArray &answer) const
{
    if (Envelope::startsAsEnvelope(answer))
        answer = Envelope::content(answer);
}

Decoded BoardLink::dispatch(int function, const QByteArray &answer)
{
    // A decoder may register or go away while it runs: walk a copy.
    const QList<Registration> decoders = m_decoders;
    for (const Registration &r : decoders) {
        if (r.function != function || !r.decode)
            continue;
        const Decoded result = r.decode(answer);
        if (result != Decoded::NotMine)
            return result;
    }
    return Decoded::NotMine;
}

void BoardLink::handleAnswer(QByteArray answer)
{
    if (m_gatewayMode)
        unwrapFromGateway(answer);

    if (!crc16Check(answer)) {
        ++m_crcErrorCount;
        m_indicators.setStatus(LinkText::crcStatus);
        showCounters();
        m_indicators.setLinkState(LinkText::errCom);
        return;
    }

    // An envelope can hold a shorter inner frame than the 4 bytes we read.
    const int function = answer.size() >= 4 ? frameByte(answer, 4) : -1;
    switch (function) {
    case Function::CommandError:
        emit beepRequested();
        m_indicators.setCommandResult(QStringLiteral("ERRORE COMANDO:"));
        m_indicators.setCommandFunction(QString::number(m_lastFunction));
        emit m_indicators.commandResultShown();
        break;
    case Function::Busy:
        emit beepRequested();
        m_indicators.setCommandResult(QStringLiteral("OCCUPATO"));
        emit m_indicators.commandResultShown();
        break;
    default:
        // An answer with another function than the request's answers
        // something nobody is waiting for.
        if (m_outstanding && function == m_outstanding->function) {
            const Decoded taken = m_accept ? m_accept(answer) : dispatch(function, answer);
            if (taken == Decoded::Complete) {
                m_reply = answer;
                m_answerComplete = true;
            }
        }
        break;
    }

    m_indicators.setStatus(QString());
    m_indicators.setLinkState(QString());
    m_consecutiveTimeouts = 0;
    m_timeoutStreakCounted = false;
}

void BoardLink::reportNoAnswer()
{
    ++m_consecutiveTimeouts;
    if (m_consecutiveTimeouts <= 10)
        return;
    m_indicators.setStatus(LinkText::timeoutStatus);
    m_indicators.setLinkState(LinkText::noComm);
    if (!m_timeoutStreakCounted) {
        ++m_timeoutErrorCount;
        showCounters();
        m_timeoutStreakCounted = true;
    }
}

void BoardLink::showCounters()
{
    m_indicators.setCounters(
        QStringLiteral("C=%1   T=%2").arg(m_crcErrorCount).arg(m_timeoutErrorCount));
}

void BoardLink::resetCounters()
{
    m_crcErrorCount = 0;
    m_timeoutErrorCount = 0;
    showCounters();
}

void BoardLink::clearCommandResult()
{
    m_indicators.setCommandResult(QString());
    m_indicators.setCommandFunction(QString());
}

void BoardLink::pause(int ms)
{
    const quint32 start = m_clock.ms();
    for (;;) {
        const quint32 elapsed = elapsedSince(m_clock.ms(), start);
        if (elapsed >= quint32(ms))
            return;
        m_clock.sleep(int(qMin<quint32>(quint32(ms) - elapsed, waitSliceMs)));
        if (m_busy)
            m_busy->pump();
    }
}
