/*
 * Turns a frame addressed to the board into a BoardRequest. It records the function, the read flag
 * and the first payload byte as the area, then picks a Kind from the function and the exact size
 * and content of the payload. The kind starts as Malformed and is changed only when a known shape
 * matches, so parse never fails; a function it does not know gives Unknown. Memory frames go to
 * parseRead or parseWrite by their read flag, and describe turns the result back into a short
 * text.
 */
#include "board/BoardRequest.h"

#include "board/Board.h"
#include "board/IrRecord.h"
#include "line/Wire.h"

namespace sim {

namespace {

// The length is given explicitly, and the whole payload must equal these bytes.
const QByteArray WriteEnableKey("\x01\xFE", 2);
// Built from a C string, so it holds no terminator; the payload must match it byte for byte.
const QByteArray SoftwareResetKey("SWRESET");
constexpr quint8 BusAddressKey = 0x03;

quint8 at(const QByteArray &bytes, qsizetype i)
{
    return frame::byteAt(bytes, i);
}

using Kind = BoardRequest::Kind;

void parseRead(BoardRequest &r, const QByteArray &data)
{
    // Tests run in order, and the first match wins. An empty payload is a counters read whatever
    // its area. The kind stays Malformed when nothing matches.
    if (data.isEmpty())
        r.kind = Kind::ReadCounters;
    else if (data.size() == 2 && r.area == area::Commands && at(data, 1) == area::ModeKey)
        r.kind = Kind::ReadMode;
    else if (data.size() == 3 && r.area == area::Commands)
        r.kind = Kind::ReadRecord;
    else if (data.size() == 1 && r.area == area::FreeMemory)
        r.kind = Kind::ReadFreeMemory;
    // Set for every read, not only record reads; for payload {Commands, 5, 0} the kind is
    // ReadRecord, index 5, block 0.
    r.index = at(data, 1);
    r.block = at(data, 2);
}

void parseWrite(BoardRequest &r, const QByteArray &data)
{
    const qsizetype size = data.size();
    // The mode test comes before the counter test because both are three bytes long. A
    // commands-area write carrying the mode key is therefore never taken as a counter write.
    if (size == 3 && r.area == area::Commands && at(data, 1) == area::ModeKey) {
        r.kind = Kind::WriteMode;
        r.value = at(data, 2);
        return;
    }
    // The area byte itself names the counter. The value is little-endian: bytes 0x34 0x12 give
    // 0x1234 = 4660.
    if (size == 3 && r.area < Board::CounterCount) {
        r.kind = Kind::WriteCounter;
        r.index = r.area;
        r.value = at(data, 1) | (at(data, 2) << 8);
        return;
    }
    r.index = at(data, 1);
    r.block = at(data, 2);
    switch (r.area) {
    case area::Commands:
        // A header must be block 0 with exactly ConfigSize bytes after the three-byte prefix. A
        // data block must be block 1 or more with exactly one BlockSize. The bytes are kept even
        // when neither shape matches.
        if (size == 3 + IrRecord::ConfigSize && r.block == 0)
            r.kind = Kind::WriteHeader;
        else if (size == 3 + IrRecord::BlockSize && r.block >= 1)
            r.kind = Kind::WriteBlock;
        r.bytes = data.mid(3);
        break;
    case area::Delete:
        if (size == 2)
            r.kind = Kind::Delete;
        break;
    case area::Mask:
        if (size == 1 + BoardRequest::MaskSize)
            r.kind = Kind::TransmitMask;
        r.bytes = data.mid(1);
        break;
    case area::SendOne:
        if (size == 2)
            r.kind = Kind::TransmitOne;
        break;
    case area::Test:
        // A test block has no index: its block number comes first.
        r.index = 0;
        r.block = at(data, 1);
        // Header layout: block 0, carrier in kHz, then the length as a little-endian 16-bit value
        // in bytes 3 and 4.
        if (r.block == 0 && size == 5) {
            r.kind = Kind::TestHeader;
            r.carrierKHz = at(data, 2);
            r.length = at(data, 3) | (at(data, 4) << 8);
        } else if (r.block >= 1 && size == 2 + IrRecord::BlockSize) {
            r.kind = Kind::TestBlock;
            r.bytes = data.mid(2);
        }
        break;
    default:
        break;
    }
}

QString hexByte(int value)
{
    // Two lower-case hex digits, zero-padded: 10 gives "0x0a".
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

BoardRequest BoardRequest::parse(const QByteArray &frame)
{
    // Starts with no recognised shape; each case below sets the kind only when its payload
    // matches.
    BoardRequest r;
    r.function = frame::function(frame);
    r.read = frame::readFlag(frame);
    const QByteArray data = frame::payload(frame);
    r.area = at(data, 0);
    // Until a shape below is recognised.
    r.kind = Kind::Malformed;
    switch (r.function) {
    case function::Memory:
        if (r.read)
            parseRead(r, data);
        else
            parseWrite(r, data);
        break;
    case function::SoftwareReset:
        if (data == SoftwareResetKey)
            r.kind = Kind::SoftwareReset;
        break;
    case function::Status:
        // Takes any payload: a read is the identification read and a write is the factory
        // configuration.
        r.kind = r.read ? Kind::ReadIdentification : Kind::FactoryConfiguration;
        break;
    case function::WriteEnable:
        if (data == WriteEnableKey)
            r.kind = Kind::WriteEnable;
        break;
    case function::BaudRate:
        // The code sits in byte 0 (the area byte), and the four bytes after it must all be zero.
        if (data.size() == 5 && data.mid(1) == QByteArray(4, '\0')) {
            r.kind = Kind::BaudRate;
            r.value = r.area;
        }
        break;
    case function::BusAddress:
        if (data.size() == 3 && r.area == BusAddressKey) {
            r.kind = Kind::BusAddress;
            r.value = at(data, 1) | (at(data, 2) << 8);
        }
        break;
    // Takes any payload; the area byte serves as the sub-command that describe reports.
    case function::Bootloader:
        r.kind = Kind::Bootloader;
        break;
    default:
        r.kind = Kind::Unknown;
        break;
    }
    return r;
}

QString BoardRequest::describe() const
{
    // A Malformed memory request reports read or write with its area. Any other Malformed or
    // Unknown request reports only its function.
    switch (kind) {
    case Kind::ReadCounters:
        return QStringLiteral("read status counters");
    case Kind::ReadMode:
        return QStringLiteral("read mode");
    case Kind::ReadRecord:
        return QStringLiteral("read command %1 block %2").arg(index).arg(block);
    case Kind::ReadFreeMemory:
        return QStringLiteral("read free memory");
    case Kind::WriteMode:
        return QStringLiteral("set mode %1").arg(value);
    case Kind::WriteCounter:
        return QStringLiteral("set counter %1").arg(index);
    case Kind::WriteHeader:
        return QStringLiteral("write command %1 header").arg(index);
    case Kind::WriteBlock:
        return QStringLiteral("write command %1 block %2").arg(index).arg(block);
    case Kind::Delete:
        return index == BoardRequest::DeleteAll ? QStringLiteral("delete all commands")
                                                : QStringLiteral("delete command %1").arg(index);
    case Kind::TransmitMask:
        return QStringLiteral("transmit command mask");
    case Kind::TransmitOne:
        return QStringLiteral("transmit command %1").arg(index);
    case Kind::TestHeader:
        return QStringLiteral("test header");
    case Kind::TestBlock:
        return QStringLiteral("test block %1").arg(block);
    case Kind::SoftwareReset:
        return QStringLiteral("software reset");
    case Kind::ReadIdentification:
        return QStringLiteral("read identification");
    case Kind::FactoryConfiguration:
        return QStringLiteral("factory configuration");
    case Kind::WriteEnable:
        return QStringLiteral("write enable");
    case Kind::BaudRate:
        return QStringLiteral("set baud rate code %1").arg(value);
    case Kind::BusAddress:
        return QStringLiteral("set bus address %1").arg(value);
    case Kind::Bootloader:
        return QStringLiteral("bootloader sub-command %1").arg(area);
    case Kind::Malformed:
        if (function == function::Memory)
            return QStringLiteral("%1 %2 not understood")
                .arg(read ? QStringLiteral("read") : QStringLiteral("write"), hexByte(area));
        return QStringLiteral("function %1 not understood").arg(hexByte(function));
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("function %1").arg(hexByte(function));
}

} // namespace sim
