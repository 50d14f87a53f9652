/*
 * Builds and takes apart frames of the board line and formats bytes for logs. The readers go
 * through byteAt, so a short or empty frame reads as zeros rather than past its end.
 */
#include "line/Wire.h"

#include "Crc16.h"

namespace sim {

QByteArray joined(const WireOutput &output)
{
    QByteArray all;
    for (const WirePiece &piece : output)
        all += piece.bytes;
    return all;
}

namespace frame {

QByteArray build(quint16 address, bool readFlag, quint8 function, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    const qsizetype length = HeaderSize + payload.size() + CrcSize;
    // Example: a 3-byte payload gives length 4 + 3 + 2 = 9, and with the read flag the byte is
    // 0x89. A length above 127 keeps only its low seven bits.
    f.append(char((length & LengthMask) | (readFlag ? ReadFlag : 0)));
    f.append(char(function));
    f.append(payload);
    return withCrc(f);
}

quint8 byteAt(const QByteArray &bytes, qsizetype i)
{
    // Out-of-range indices, negative ones included, give 0.
    return i >= 0 && i < bytes.size() ? quint8(bytes.at(i)) : 0;
}

quint16 address(const QByteArray &frame)
{
    return quint16((byteAt(frame, 0) << 8) | byteAt(frame, 1));
}

bool readFlag(const QByteArray &frame)
{
    return byteAt(frame, 2) & ReadFlag;
}

quint8 function(const QByteArray &frame)
{
    return byteAt(frame, 3);
}

QByteArray payload(const QByteArray &frame)
{
    if (frame.size() < MinSize)
        return {};
    // Example: a 9-byte frame yields its 3 bytes from index 4. Anything shorter than header plus
    // CRC yields empty.
    return frame.mid(HeaderSize, frame.size() - MinSize);
}

} // namespace frame

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace sim
