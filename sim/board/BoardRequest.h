#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace sim {

// One request to the board, read once: what the board carries out and how the
// traffic log names it come from the same reading of the bytes, so the two
// cannot disagree. Whether the values are acceptable (an index in range, a
// known speed code) is the board's business, not the reading's.
struct BoardRequest
{
    enum class Kind {
        ReadCounters, // 0x01 read, no data
        ReadMode, // 0x01 read 74 FA
        ReadRecord, // 0x01 read "t" index block
        ReadFreeMemory, // 0x01 read "p"
        WriteMode, // 0x01 write 74 FA mode
        WriteCounter, // 0x01 write counter index, value low, high
        WriteHeader, // 0x01 write "t" index 0, 19-byte config frame
        WriteBlock, // 0x01 write "t" index k >= 1, 64 data bytes
        Delete, // 0x01 write "u" index (255: all)
        TransmitMask, // 0x01 write "r", 16 mask bytes
        TransmitOne, // 0x01 write "s" index
        TestHeader, // 0x01 write "o" 0 carrier, length low, high
        TestBlock, // 0x01 write "o" k >= 1, 64 frame bytes
        SoftwareReset, // 0x02 "SWRESET"
        ReadIdentification, // 0x03 read
        FactoryConfiguration, // 0x03 write
        WriteEnable, // 0x18 01 FE
        BaudRate, // 0x1E speed code, then four zero bytes
        BusAddress, // 0x25 03, address low, high
        Bootloader, // 0xC2 sub-command: for the bootloader, not the application
        Malformed, // a function the board knows, with data it cannot read
        Unknown, // a function the board does not know
    };

    static constexpr int MaskSize = 16;
    static constexpr int DeleteAll = 255;

    Kind kind = Kind::Unknown;
    quint8 function = 0;
    bool read = false;
    // The first data byte: the area letter of function 0x01, the sub-command
    // of 0xC2.
    quint8 area = 0;
    // Command or counter index.
    int index = 0;
    // Record or test block number.
    int block = 0;
    // Mode, counter value, speed code or bus address.
    int value = 0;
    int carrierKHz = 0;
    int length = 0;
    // Config frame, data block or command mask.
    QByteArray bytes;

    static BoardRequest parse(const QByteArray &frame);
    // "read command 5 block 0", "write enable"...
    QString describe() const;
};

// Function codes of the board line.
namespace function {
constexpr quint8 Refused = 0x00;
constexpr quint8 Memory = 0x01;
constexpr quint8 SoftwareReset = 0x02;
constexpr quint8 Status = 0x03;
constexpr quint8 WriteEnable = 0x18;
constexpr quint8 BaudRate = 0x1E;
constexpr quint8 BusAddress = 0x25;
constexpr quint8 Bootloader = 0xC2;
constexpr quint8 PlcMode = 0xFE;
constexpr quint8 Busy = 0xFF;
} // namespace function

// First data byte of function 0x01: the memory area.
namespace area {
constexpr quint8 Commands = 't';
constexpr quint8 FreeMemory = 'p';
constexpr quint8 Delete = 'u';
constexpr quint8 Mask = 'r';
constexpr quint8 SendOne = 's';
constexpr quint8 Test = 'o';
// 74 FA: the operating mode, beside the command area.
constexpr quint8 ModeKey = 0xFA;
} // namespace area

} // namespace sim
