#include "receiver/ReceiverLink.h"

#include "commands/CommandCodec.h"
#include "crc16/Crc16.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/TrafficTap.h"
#include "protocol/Functions.h"

#include <QtMath>

namespace {

constexpr quint8 readFlag = LengthFlag::Read;
constexpr quint8 lengthMask = LengthFlag::LengthMask;
constexpr quint8 functionRegister = Instrument::registerFunction;
constexpr quint16 instrumentAddress = Instrument::address;
// A frame never fills the buffer in one wait; a flood is not kept.
constexpr qsizetype answerLimit = 256;

} // namespace

ReceiverLink::ReceiverLink(SerialPort &port, Clock &clock, Busy *busy, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_clock(clock)
    , m_busy(busy)
{
    m_captureBuffer.reserve(captureLimit + 1);
}

void ReceiverLink::sendReceiverRequest(
    quint16 address, quint32 lengthFlags, quint8 function, const QByteArray &data)
{
    if (!m_port.isOpen())
        return;
    m_answerBuffer.clear();
    // Capture bytes the poll has not taken yet: dropped, but they were on the line.
    const QByteArray stale = m_port.readAll();
    if (m_tap && !stale.isEmpty())
        m_tap->received(TrafficPort::Receiver, TrafficTap::Stream::Capture, stale);
    m_requestBuffer.clear();
    m_requestBuffer.append(char(address >> 8));
    m_requestBuffer.append(char(address & 0xFF));
    const quint32 length = quint32(4 + data.size() + 2);
    m_requestBuffer.append(char(quint8(length | lengthFlags)));
    m_requestBuffer.append(char(function));
    m_requestBuffer.append(data);
    const quint16 crc = crc16(m_requestBuffer);
    m_requestBuffer.append(char(crc >> 8));
    m_requestBuffer.append(char(crc & 0xFF));
    if (m_tap)
        m_tap->sent(TrafficPort::Receiver, m_requestBuffer);
    m_port.write(m_requestBuffer);
}

ReceiverAnswer ReceiverLink::waitReceiverAnswer(int timeoutMs)
{
    if (!m_port.isOpen())
        return ReceiverAnswer::PortClosed;
    // Windows repaint while the instrument thinks; no input, no poll.
    BusyScope busy(m_busy);
    bool gotBytes = false;
    const quint32 start = m_clock.ms();
    const quint32 timeout = quint32(qMax(timeoutMs, 0));
    for (;;) {
        const quint32 elapsed = elapsedSince(m_clock.ms(), start);
        if (elapsed >= timeout)
            break;
        m_port.waitForBytes(int(timeout - elapsed));
        if (!m_port.isOpen()) {
            // The instrument's port went away: nothing more comes.
            if (m_tap)
                m_tap->waitEnded(TrafficPort::Receiver);
            return ReceiverAnswer::PortClosed;
        }
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty()) {
            gotBytes = true;
            if (m_tap)
                m_tap->received(TrafficPort::Receiver, TrafficTap::Stream::Answer, bytes);
            if (m_answerBuffer.size() < answerLimit)
                m_answerBuffer.append(bytes.left(answerLimit - m_answerBuffer.size()));
        }
        if (m_answerBuffer.size() >= 4
            && m_answerBuffer.size() == (quint8(m_answerBuffer.at(2)) & lengthMask)) {
            if (crc16Check(m_answerBuffer)) {
                emit linkStatus(QString());
                return ReceiverAnswer::Answered;
            }
            emit linkStatus(QStringLiteral("CRC ERROR"));
            return ReceiverAnswer::BadCrc;
        }
        if (m_busy)
            m_busy->pump();
    }
    if (m_tap)
        m_tap->waitEnded(TrafficPort::Receiver);
    if (gotBytes)
        return ReceiverAnswer::Incomplete;
    emit linkStatus(QStringLiteral("NO ANSWER"));
    return ReceiverAnswer::NoAnswer;
}

std::optional<int> ReceiverLink::timeoutReadBack() const
{
    // Any other good answer (the write's, another register's) reads nothing.
    const auto at = [this](int i) { return quint8(m_answerBuffer.at(i)); };
    if (m_answerBuffer.size() >= 6 && at(3) == functionRegister && (at(2) & readFlag)
        && at(4) == timeoutRegister)
        return at(5) * 10;
    return std::nullopt;
}

int ReceiverLink::timeoutValue(double ms)
{
    return int(CommandCodec::nearestWhole(ms / 10));
}

std::optional<int> ReceiverLink::readReceiverTimeout()
{
    sendReceiverRequest(
        instrumentAddress, readFlag, functionRegister, QByteArray(1, char(timeoutRegister)));
    m_lastTimeoutAnswer = waitReceiverAnswer(exchangeTimeoutMs);
    if (m_lastTimeoutAnswer != ReceiverAnswer::Answered)
        return std::nullopt;
    return timeoutReadBack();
}

ReceiverAnswer ReceiverLink::writeReceiverTimeout(double ms)
{
    QByteArray data(1, char(timeoutRegister));
    data.append(char(quint8(timeoutValue(ms))));
    sendReceiverRequest(instrumentAddress, 0, functionRegister, data);
    return waitReceiverAnswer(exchangeTimeoutMs);
}

void ReceiverLink::clearCapture()
{
    m_captureCount = 0;
    m_receivedCount = 0;
    m_captureBuffer.clear();
    m_discarding = false;
    m_discardTail.clear();
}

void ReceiverLink::pollReceiver()
{
    if (!m_port.isOpen())
        return;
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty()) {
        // The rest of an over-long packet has passed.
        m_discarding = false;
        m_discardTail.clear();
        return;
    }
    if (m_tap)
        m_tap->received(TrafficPort::Receiver, TrafficTap::Stream::Capture, bytes);
    emit linkStatus(QString());
    receiveCaptureBytes(bytes);
}

void ReceiverLink::receiveCaptureBytes(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        if (m_discarding) {
            // Dropped to the end of the over-long packet, which a new one follows.
            m_discardTail = (m_discardTail + b).right(3);
            if (m_discardTail == captureEnd()) {
                m_discarding = false;
                m_discardTail.clear();
            }
            continue;
        }
        if (m_captureCount + 1 >= captureLimit) {
            // The byte past the buffer may be the last of its packet.
            const QByteArray tail = m_captureBuffer.right(2) + b;
            abandonOverlongPacket();
            m_discarding = tail != captureEnd();
            m_discardTail = tail;
            continue;
        }
        if (m_captureCount == 0) {
            m_receivedCount = 0;
            m_captureBuffer.clear();
            emit packetStarted();
        }
        ++m_receivedCount;
        m_captureBuffer.append(b);
        ++m_captureCount;
        emit byteReceived(quint8(b), m_receivedCount);
        if (m_captureCount > 5 && m_captureBuffer.endsWith(captureEnd())) {
            const std::optional<DecodedCapture> capture = decodeCapture(m_captureBuffer);
            m_captureCount = 0;
            m_captureBuffer.clear();
            if (!capture) {
                emit captureRefused(CaptureRefusal::Unreadable);
                return; // the rest of this read is dropped
            }
            emit captureDecoded(*capture);
        }
    }
}

void ReceiverLink::abandonOverlongPacket()
{
    // Bytes are missing from a packet past the buffer: it is never decoded,
    // and what is left of it is dropped rather than taken for a new packet.
    m_captureCount = 0;
    m_captureBuffer.clear();
    m_discarding = true;
    m_discardTail.clear();
    emit captureRefused(CaptureRefusal::TooLong);
}
