#include "CaptureDecoder.h"

namespace {

constexpr int trailerBytes = 6; // declared count (2), carrier, "END"
constexpr quint8 idleFill = 0x64;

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

    qsizetype last = runBytes - 1;
    while (last >= 0 && byteAt(last) == idleFill)
        --last;

    DecodedCapture capture;
    capture.carrierKHz = byteAt(n - 4);
    quint8 current = 0;
    int bitsInCurrent = 0;
    for (qsizetype i = 0; i <= last; ++i) {
        const bool level = byteAt(i) & 0x80;
        for (int run = byteAt(i) & 0x7F; run > 0; --run) {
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
