#include "receiver/CaptureDecoder.h"

namespace {

constexpr int trailerBytes = 6; // declared count (2), carrier, "END"
constexpr quint8 idleFill = 0x64;
constexpr quint8 levelBit = 0x80;
constexpr quint8 lengthBits = 0x7F;

// One run byte after another as the instrument sends them: the level changes,
// unless the run before was as long as a byte holds or was idle fill, which
// the next byte of the same level goes on with.
bool goesOn(quint8 previous, quint8 next)
{
    return (previous & levelBit) != (next & levelBit) || (previous & lengthBits) == lengthBits
        || previous == idleFill;
}

// Whether bytes before the packet's declared runs could be runs of the same
// capture, the first of its runs following them. A run of no samples is never
// sent, so such bytes are line noise.
bool couldBeRuns(const QByteArray &bytes, qsizetype count, std::optional<quint8> firstRun)
{
    for (qsizetype i = 0; i < count; ++i) {
        const quint8 b = quint8(bytes.at(i));
        if ((b & lengthBits) == 0)
            return false;
        if (i > 0 && !goesOn(quint8(bytes.at(i - 1)), b))
            return false;
    }
    return !firstRun || (*firstRun & lengthBits) == 0
        || goesOn(quint8(bytes.at(count - 1)), *firstRun);
}

} // namespace

QString DecodedCapture::frameText() const
{
    return QString::fromLatin1(frame.toHex().toUpper());
}

std::optional<DecodedCapture> decodeCapture(const QByteArray &packet)
{
    const qsizetype n = packet.size();
    if (n < trailerBytes)
        return std::nullopt;
    const auto byteAt = [&packet](qsizetype i) { return quint8(packet.at(i)); };
    const qsizetype declared = byteAt(n - 5) * 256 + byteAt(n - 6);
    const qsizetype runBytes = n - trailerBytes;
    if (runBytes < declared)
        return std::nullopt;
    // Where the packet's runs begin, by its own count.
    const qsizetype first = runBytes - declared;
    if (first > 0
        && couldBeRuns(
            packet, first, declared > 0 ? std::optional<quint8>(byteAt(first)) : std::nullopt))
        return std::nullopt;

    qsizetype last = runBytes - 1;
    while (last >= first && byteAt(last) == idleFill)
        --last;

    DecodedCapture capture;
    capture.carrierKHz = byteAt(n - 4);
    capture.noiseBytes = int(first);
    quint8 current = 0;
    int bitsInCurrent = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const bool level = byteAt(i) & levelBit;
        for (int run = byteAt(i) & lengthBits; run > 0; --run) {
            current = quint8((current << 1) | (level ? 1 : 0));
            if (++bitsInCurrent == 8) {
                capture.frame.append(char(current));
                current = 0;
                bitsInCurrent = 0;
            }
        }
    }
    if (bitsInCurrent > 0)
        capture.frame.append(char(quint8(current << (8 - bitsInCurrent))));
    if (capture.frame.isEmpty())
        capture.frame.append('\0');
    return capture;
}
