#include "receiver/IrWaveform.h"

#include <cmath>

namespace sim {

void IrWaveform::level(bool on, double us)
{
    const double end = m_timeUs + us;
    // Sample i belongs to the level under its start; rounding the edges rather
    // than each duration keeps long frames from drifting.
    const qsizetype first = qsizetype(std::lround(m_timeUs / SampleUs));
    const qsizetype last = qsizetype(std::lround(end / SampleUs));
    const qsizetype neededBytes = (last + 7) / 8;
    if (m_bytes.size() < neededBytes)
        m_bytes.append(QByteArray(neededBytes - m_bytes.size(), '\0'));
    if (on) {
        for (qsizetype i = first; i < last; ++i)
            m_bytes[i / 8] = char(quint8(m_bytes[i / 8]) | (0x80 >> (i % 8)));
    }
    m_timeUs = end;
}

QByteArray IrWaveform::samples() const
{
    return m_bytes;
}

QByteArray IrWaveform::nec(quint8 address, quint8 command)
{
    IrWaveform w;
    w.mark(9000);
    w.space(4500);
    const quint8 bytes[] = {address, quint8(~address), command, quint8(~command)};
    for (quint8 b : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            w.mark(562.5);
            w.space((b >> bit) & 1 ? 1687.5 : 562.5);
        }
    }
    w.mark(562.5);
    return w.samples();
}

QByteArray IrWaveform::rc5(quint8 address, quint8 command, bool toggle)
{
    constexpr double half = 889;
    // Start bits, toggle, then address and command, most significant first.
    quint16 word = quint16(
        (0b11 << 12) | ((toggle ? 1 : 0) << 11) | ((address & 0x1F) << 6) | (command & 0x3F));
    IrWaveform w;
    bool first = true;
    for (int bit = 13; bit >= 0; --bit) {
        // A one is space then mark; the leading space of the first start bit is
        // only idle line and is not part of the frame.
        if ((word >> bit) & 1) {
            if (!first)
                w.space(half);
            w.mark(half);
        } else {
            w.mark(half);
            if (bit > 0)
                w.space(half);
        }
        first = false;
    }
    return w.samples();
}

QByteArray IrWaveform::sony12(quint8 command, quint8 address)
{
    IrWaveform w;
    w.mark(2400);
    const quint16 word = quint16((command & 0x7F) | ((address & 0x1F) << 7));
    for (int bit = 0; bit < 12; ++bit) {
        w.space(600);
        w.mark((word >> bit) & 1 ? 1200 : 600);
    }
    return w.samples();
}

QList<std::pair<int, IrRecord>> IrWaveform::demoCommands()
{
    return {
        {1, IrRecord::make(QStringLiteral("TV ON"), 0, 38, nec(0x04, 0x08))},
        {2, IrRecord::make(QStringLiteral("VOL +"), 110, 36, rc5(0x00, 0x10, false))},
        {3, IrRecord::make(QStringLiteral("CLIMA 22C"), 0, 40, sony12(0x12, 0x01))},
    };
}

} // namespace sim
