#pragma once

#include <QByteArray>

namespace sim {

// A program memory as an Intel HEX file: 16-byte data records, an extended
// linear address record before the first record of every 64 KB page, an end
// of file record; lines end in CR LF. Rows still erased (all 0xFF) are left
// out, since a loader fills what no record sets with 0xFF.
namespace intelhex {
constexpr int RowSize = 16;
QByteArray write(const QByteArray &memory);
// ":" count, address, type, data and checksum, as one line without its end.
QByteArray record(quint16 address, quint8 type, const QByteArray &data);
} // namespace intelhex

} // namespace sim
