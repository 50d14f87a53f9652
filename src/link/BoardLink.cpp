#include "BoardLink.h"

#include "Busy.h"
#include "Clock.h"
#include "Crc16.h"
#include "LinkIndicators.h"
#include "Prompt.h"
#include "SerialPort.h"

namespace {
// Longest frame the link can carry: 127 bytes plus an 8-byte envelope. More
// bytes than that can never complete an answer, so they are not kept.
constexpr qsizetype maxAnswerBytes = 512;
// Longest single block on the port, so windows repaint during long waits.
constexpr int waitSliceMs = 25;

int byteAt(const QByteArray &bytes, int position)
{
    return quint8(bytes.at(position - 1));
}
} // namespace

BoardLink::BoardLink(SerialPort &port, Clock &clock, Prompt &prompt, LinkIndicators &indicators,
    Busy *busy, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_clock(clock)
    , m_prompt(prompt)
    , m_indicators(indicators)
    , m_busy(busy)
{
    showCounters();
}

void BoardLink::setDecoder(int function, Decoder decoder)
{
    m_decoders[function] = std::move(decoder);
}

void BoardLink::sendRequest(int address, int lengthFlags, int function, const QByteArray &data)
{
    m_lastFunction = function;
    if (!m_port.isOpen())
        return;
    m_answerBuffer.clear();
    m_port.readAll(); // whatever was waiting belongs to no request of ours

    m_requestBuffer.clear();
    m_requestBuffer.append(char((address & 0xFF00) >> 8));
    m_requestBuffer.append(char(address & 0xFF));
    m_requestBuffer.append('\0');
    m_requestBuffer.append(char(function & 0xFF));
    m_requestBuffer.append(data);
    m_requestBuffer[2] = char(((m_requestBuffer.size() + 2) | lengthFlags) & 0xFF);

    if (wrapForGateway()) {
        m_port.write(m_requestBuffer);
        return;
    }
    m_port.write(withCrc(m_requestBuffer));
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

    QByteArray outer;
    outer.append(char(m_gatewayAddress >> 8));
    outer.append(char(m_gatewayAddress & 0xFF));
    outer.append('\0');
    outer.append("\x01\x82\x01", 3);
    outer.append(inner);
    outer[2] = char((outer.size() + 2) & 0xFF);
    m_requestBuffer = withCrc(outer);
    return true;
}

bool BoardLink::answerEnded() const
{
    const qsizetype n = m_answerBuffer.size();
    if (m_protocol == LinkProtocol::Ascii) {
        // ASCII answers carry the same layout and CRC; their end is seen at the
        // end character, which may also be a terminator after the frame.
        if (n <= 6 || byteAt(m_answerBuffer, int(n)) != (m_endCode & 0xFF))
            return false;
        const int announced = byteAt(m_answerBuffer, 3) & 0x7F;
        return n == announced || n - 1 == announced;
    }
    return n > 3 && n == (byteAt(m_answerBuffer, 3) & 0x7F);
}

bool BoardLink::waitAnswer(int timeoutMs, bool reportTimeout)
{
    if (!m_port.isOpen())
        return false;
    // While the exchange waits: windows repaint, no input, no tick.
    BusyScope busy(m_busy);
    const quint32 timeout = quint32(timeoutMs + (m_gatewayMode ? gatewayExtraMs : 0));
    m_answerComplete = false;
    const quint32 start = m_clock.ms();

    for (;;) {
        const quint32 elapsed = elapsedSince(m_clock.ms(), start);
        if (elapsed >= timeout)
            break;
        m_port.waitForBytes(int(qMin<quint32>(timeout - elapsed, waitSliceMs)));
        if (!m_port.isOpen()) {
            // The device went away during the wait; nothing more will come.
            if (m_timeoutHook)
                m_timeoutHook();
            return false;
        }
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty()) {
            if (m_answerBuffer.size() < maxAnswerBytes)
                m_answerBuffer.append(bytes.left(maxAnswerBytes - m_answerBuffer.size()));
            if (answerEnded()) {
                QByteArray answer = m_answerBuffer;
                if (m_protocol == LinkProtocol::Ascii
                    && answer.size() != (byteAt(answer, 3) & 0x7F))
                    answer.chop(1); // the end character after the frame
                handleAnswer(answer);
            }
        }
        if (m_answerComplete)
            return true;
        if (m_busy)
            m_busy->pump();
    }

    if (m_answerBuffer.isEmpty()) {
        reportNoAnswer();
        if (reportTimeout)
            m_prompt.message(QStringLiteral("Errore di timeout seriale"));
    }
    if (m_timeoutHook)
        m_timeoutHook();
    return false;
}

void BoardLink::unwrapFromGateway(QByteArray &answer) const
{
    if (answer.size() >= 8 && byteAt(answer, 4) == 0x01 && byteAt(answer, 5) == 0x82)
        answer = answer.mid(6, answer.size() - 8);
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
    const int function = answer.size() >= 4 ? byteAt(answer, 4) : -1;
    auto decode = [&](int f) {
        auto it = m_decoders.find(f);
        if (it != m_decoders.end() && it->second)
            it->second(answer);
    };
    switch (function) {
    case Function::Memory:
        m_answerComplete = true;
        decode(function);
        break;
    case Function::StatusConditions:
        m_answerComplete = true;
        if ((byteAt(answer, 3) & 0x80) && answer.size() >= 6)
            m_answerValue = byteAt(answer, 5) * 256 + byteAt(answer, 6);
        decode(function);
        break;
    case Function::WriteEnable:
    case Function::BaudRate:
        m_answerComplete = true;
        break;
    case Function::Bootloader:
        decode(function);
        break;
    case Function::CommandError:
        m_prompt.beep();
        m_indicators.setCommandResult(QStringLiteral("ERRORE COMANDO:"));
        m_indicators.setCommandFunction(QString::number(m_lastFunction));
        emit m_indicators.commandResultShown();
        break;
    case Function::Busy:
        m_prompt.beep();
        m_indicators.setCommandResult(QStringLiteral("OCCUPATO"));
        emit m_indicators.commandResultShown();
        break;
    default:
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
