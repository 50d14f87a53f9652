#include "VarnelGateway.h"

#include "BoardRequest.h"
#include "Crc16.h"
#include "Wire.h"

#include <algorithm>

namespace sim {

namespace {
const QByteArray EnvelopeMark("\x01\x82\x01", 3);
constexpr int EnvelopeHeaderSize = 6;
} // namespace

void VarnelGateway::setDelayMs(int ms)
{
    m_delayMs = std::clamp(ms, 0, MaxDelayMs);
}

bool VarnelGateway::isEnvelope(const QByteArray &frame) const
{
    return frame::address(frame) == m_address && frame.mid(3, 3) == EnvelopeMark;
}

std::optional<QByteArray> VarnelGateway::unwrap(const QByteArray &envelope)
{
    QByteArray inner
        = envelope.mid(EnvelopeHeaderSize, envelope.size() - EnvelopeHeaderSize - frame::CrcSize);
    if (inner.size() < frame::MinSize
        || (frame::byteAt(inner, 2) & frame::LengthMask) != inner.size())
        return std::nullopt;
    inner.chop(frame::CrcSize);
    return withCrc(inner);
}

QByteArray VarnelGateway::wrap(const QByteArray &boardAnswer) const
{
    QByteArray e;
    e.append(char(m_address >> 8));
    e.append(char(m_address & 0xFF));
    e.append(char(EnvelopeHeaderSize + boardAnswer.size() + frame::CrcSize));
    e.append(EnvelopeMark);
    e.append(boardAnswer);
    return withCrc(e);
}

std::optional<bool> VarnelGateway::runModeOf(const QByteArray &f)
{
    const QByteArray data = frame::payload(f);
    if (frame::function(f) != function::PlcMode || data.size() != 2 || frame::byteAt(data, 0) != 1
        || frame::byteAt(data, 1) > 1)
        return std::nullopt;
    return frame::byteAt(data, 1) == 1;
}

std::optional<QByteArray> VarnelGateway::handleRequest(const QByteArray &f)
{
    const std::optional<bool> run = runModeOf(f);
    if (!run)
        return std::nullopt;
    m_runModeCommands.append(*run);
    note(*run ? QStringLiteral("PLC run mode") : QStringLiteral("PLC stop mode"));
    return frame::build(m_address, false, function::PlcMode, frame::payload(f));
}

QString VarnelGateway::describeRequest(const QByteArray &f) const
{
    if (isEnvelope(f))
        return QStringLiteral("envelope");
    if (const std::optional<bool> run = runModeOf(f))
        return *run ? QStringLiteral("PLC run") : QStringLiteral("PLC stop");
    return QStringLiteral("function 0x%1 not understood")
        .arg(frame::function(f), 2, 16, QLatin1Char('0'));
}

std::optional<bool> VarnelGateway::isRunning() const
{
    if (m_runModeCommands.isEmpty())
        return std::nullopt;
    return m_runModeCommands.last();
}

} // namespace sim
