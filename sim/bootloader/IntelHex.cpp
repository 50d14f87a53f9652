#include "bootloader/IntelHex.h"

#include <optional>

namespace sim::intelhex {

namespace {
constexpr quint8 DataRecord = 0x00;
constexpr quint8 EndOfFile = 0x01;
constexpr quint8 ExtendedLinearAddress = 0x04;
constexpr char ErasedByte = char(0xFF);
} // namespace

QByteArray record(quint16 address, quint8 type, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char b : bytes)
        sum = quint8(sum + quint8(b));
    bytes.append(char(quint8(-sum)));
    return ':' + bytes.toHex().toUpper();
}

QByteArray write(const QByteArray &memory)
{
    QByteArray text;
    const auto line = [&text](const QByteArray &r) { text += r + "\r\n"; };
    std::optional<quint16> page;
    for (qsizetype at = 0; at < memory.size(); at += RowSize) {
        const QByteArray row = memory.mid(at, RowSize);
        if (row.count(ErasedByte) == row.size())
            continue;
        const quint16 upper = quint16(at >> 16);
        if (page != upper) {
            page = upper;
            QByteArray value;
            value.append(char(upper >> 8));
            value.append(char(upper & 0xFF));
            line(record(0, ExtendedLinearAddress, value));
        }
        line(record(quint16(at & 0xFFFF), DataRecord, row));
    }
    line(record(0, EndOfFile, {}));
    return text;
}

} // namespace sim::intelhex
