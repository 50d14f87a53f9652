#include "gateway/VarnelGateway.h"

#include "Crc16.h"
#include "board/BoardRequest.h"
#include "console/ConsoleCommands.h"
#include "line/Wire.h"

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
    note(QStringLiteral("PLC %1 -> %2").arg(modeText(m_running), modeText(*run)));
    m_running = *run;
    return frame::build(m_address, false, function::PlcMode, frame::payload(f));
}

QString VarnelGateway::describeRequest(const QByteArray &f) const
{
    if (const std::optional<bool> run = runModeOf(f))
        return *run ? QStringLiteral("PLC run") : QStringLiteral("PLC stop");
    return QStringLiteral("function 0x%1 not understood")
        .arg(frame::function(f), 2, 16, QLatin1Char('0'));
}

void VarnelGateway::declareCommands(ConsoleCommands &commands)
{
    using C = ConsoleCommands;
    const auto state = [this] {
        return QStringLiteral("gateway %1, PLC address %2 in %3, delay %4 ms")
            .arg(C::onOffText(m_enabled))
            .arg(m_address)
            .arg(modeText(m_running))
            .arg(m_delayMs);
    };
    commands.addStatus([state] { return QStringList{state()}; });
    commands.add({QStringLiteral("plc")},
        {{QStringLiteral("plc [N]"), QStringLiteral("the Varnel PLC's bus address")},
            {QStringLiteral("plc run|stop"), QStringLiteral("put the PLC in run or stop mode")}},
        [this](const QStringList &args) {
            if (args.size() == 1
                && (args[0] == QLatin1String("run") || args[0] == QLatin1String("stop"))) {
                m_running = args[0] == QLatin1String("run");
            } else if (!args.isEmpty()) {
                const std::optional<int> a
                    = args.size() == 1 ? C::number(args[0], 0, 0xFFFF) : std::nullopt;
                if (!a)
                    return QStringLiteral("usage: plc [N|run|stop]");
                m_address = quint16(*a);
            }
            return QStringLiteral("PLC address %1 in %2").arg(m_address).arg(modeText(m_running));
        });
    commands.add({QStringLiteral("gateway")},
        {{QStringLiteral("gateway on|off"),
             QStringLiteral("the Varnel PLC gateway in front of the board")},
            {QStringLiteral("gateway delay MS"),
                QStringLiteral("extra delay of forwarded answers (0-200)")}},
        [this, state](const QStringList &args) {
            if (args.size() == 2 && args[0] == QLatin1String("delay")) {
                const std::optional<int> ms = C::number(args[1], 0, MaxDelayMs);
                if (!ms)
                    return QStringLiteral("usage: gateway delay MS (0-200)");
                setDelayMs(*ms);
            } else if (args.size() == 1 && C::onOff(args[0])) {
                m_enabled = *C::onOff(args[0]);
            } else if (!args.isEmpty()) {
                return QStringLiteral("usage: gateway on|off | gateway delay MS");
            }
            return state();
        });
}

QString VarnelGateway::modeText(bool running)
{
    return running ? QStringLiteral("run mode") : QStringLiteral("stop mode");
}

} // namespace sim
