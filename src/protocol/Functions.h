#pragma once

// Byte 4 of every board frame: what the request asks, and what its answer
// answers. Answers 0x00 and 0xFF are the board's refusal and busy answers to
// whatever was asked.
namespace Function {
constexpr int CommandError = 0x00;
// Reads and writes of the board's memory: commands, free memory, mode,
// counters, and the transmissions.
constexpr int Memory = 0x01;
constexpr int SoftwareReset = 0x02;
// Identification (read) and the factory configuration (write).
constexpr int StatusConditions = 0x03;
// Sent before every write that changes what the board stores.
constexpr int WriteEnable = 0x18;
constexpr int BaudRate = 0x1E;
constexpr int BusAddress = 0x25;
// The bootloader's requests; the first data byte is the sub-command.
constexpr int Bootloader = 0xC2;
// The Varnel PLC's run/stop.
constexpr int PlcMode = 0xFE;
constexpr int Busy = 0xFF;
} // namespace Function

// Bit 7 of byte 3, the length byte: a read request or its answer.
namespace LengthFlag {
constexpr int Write = 0x00;
constexpr int Read = 0x80;
// The frame's length, CRC included, in the remaining seven bits.
constexpr int LengthMask = 0x7F;
} // namespace LengthFlag

namespace FrameSize {
// The length byte has seven bits.
constexpr int Longest = 127;
// Address (2), length, function and the CRC (2): a frame without data.
constexpr int Shortest = 6;
} // namespace FrameSize
