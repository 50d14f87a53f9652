#pragma once

// The QMR/4 receiver instrument: frames of the board's layout and CRC at
// address 1, one register, and capture packets it sends unprompted.
namespace Instrument {
constexpr int address = 1;
// Function 0x01 with the register's number as the first data byte.
constexpr int registerFunction = 0x01;
// The end-of-command time-out, in 10 ms units.
constexpr int timeoutRegister = 0x6F;
// The tool's capture buffer holds 3001 bytes; a packet never reaches 3000.
constexpr int captureLimit = 3000;
} // namespace Instrument
