#include "Crc16.h"

#include <array>

namespace {

struct CrcTable
{
    std::array<quint8, 256> high{};
    std::array<quint8, 256> low{};
    constexpr CrcTable()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 r = quint16(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x8000) ? quint16((r << 1) ^ 0x8005) : quint16(r << 1);
            high[std::size_t(i)] = quint8(r >> 8);
            low[std::size_t(i)] = quint8(r & 0xFF);
        }
    }
};

constexpr CrcTable table;

// The direct (augmented) form: the register starts with the first two bytes
// and every further byte shifts in while the outgoing high byte picks the entry.
quint16 shiftThrough(const QByteArray &bytes, int extraZeros)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    quint8 hi = n > 0 ? p[0] : 0;
    quint8 lo = n > 1 ? p[1] : 0;
    auto step = [&](quint8 b) {
        const quint8 t = hi;
        hi = quint8(lo ^ table.high[t]);
        lo = quint8(b ^ table.low[t]);
    };
    for (qsizetype i = 2; i < n; ++i)
        step(p[i]);
    for (int i = 0; i < extraZeros; ++i)
        step(0);
    return quint16((hi << 8) | lo);
}

} // namespace

quint16 crc16(const QByteArray &bytes)
{
    if (bytes.size() < 2) {
        // Two augmentation bytes make even a short input well defined.
        QByteArray padded = bytes;
        padded.prepend(QByteArray(2 - bytes.size(), '\0'));
        return shiftThrough(padded, 2);
    }
    return shiftThrough(bytes, 2);
}

bool crc16Check(const QByteArray &frame)
{
    if (frame.size() < 3)
        return false;
    return shiftThrough(frame, 0) == 0;
}

QByteArray withCrc(const QByteArray &frame)
{
    const quint16 c = crc16(frame);
    QByteArray out = frame;
    out.append(char(c >> 8));
    out.append(char(c & 0xFF));
    return out;
}
