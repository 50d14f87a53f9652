#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace sim {

// A piece of what a device puts on the line: the pause before it, then its bytes.
struct WirePiece
{
    int pauseMs = 0;
    QByteArray bytes;

    bool operator==(const WirePiece &) const = default;
};
using WireOutput = QList<WirePiece>;

// All bytes of an output, pauses left out.
QByteArray joined(const WireOutput &output);

// The frame of the board line, requests and answers alike: address high and
// low, length byte (bits 0-6 the whole length with the CRC, bit 7 the read
// flag), function, payload, CRC high and low.
namespace frame {
constexpr int HeaderSize = 4;
constexpr int CrcSize = 2;
constexpr int MinSize = HeaderSize + CrcSize;
constexpr int MaxSize = 0x7F;
constexpr quint8 ReadFlag = 0x80;
constexpr quint8 LengthMask = 0x7F;

QByteArray build(quint16 address, bool readFlag, quint8 function, const QByteArray &payload);
quint8 byteAt(const QByteArray &bytes, qsizetype i);
quint16 address(const QByteArray &frame);
bool readFlag(const QByteArray &frame);
quint8 function(const QByteArray &frame);
// The bytes between the function and the CRC.
QByteArray payload(const QByteArray &frame);
} // namespace frame

// "00 01 06 18 94 47"
QString spaced(const QByteArray &bytes);

} // namespace sim
