#pragma once

// Operation letters of function 0x01 requests: the first data byte.
namespace MemoryArea {
constexpr char Command = 't';
constexpr char Delete = 'u';
constexpr char FreeMemory = 'p';
constexpr char TestFrame = 'o';
constexpr char CommandMask = 'r';
constexpr char SendOne = 's';
// "t" with this index reads or writes the operating mode, not a command.
constexpr int ModeIndex = 250;
// "u" with this index deletes every command.
constexpr int DeleteAll = 255;
// The block number of a command's last data block in a read answer.
constexpr int LastBlock = 255;
} // namespace MemoryArea

// Byte 7 of the acknowledgement of a header write ("t", index, block 0).
namespace WriteResult {
constexpr int IndexInUse = 255;
constexpr int MemoryFull = 254;
} // namespace WriteResult

// Longest answers of function 0x01, in bytes (the waits cover their wire time).
namespace AnswerSize {
constexpr int header = 28; // "t", index, 0, the 19-byte config frame
constexpr int dataBlock = 73; // "t", index, block, 64 data bytes
constexpr int acknowledgement = 16;
} // namespace AnswerSize

// The board's status counters: a function 0x01 read without data, answered
// by nine 16-bit values, low byte first; a write of a counter has its number
// where a letter would be.
namespace StatusCounters {
constexpr int count = 9;
// Read flag and 28 bytes: the same length as a command's header answer.
constexpr int answerLengthByte = 0x9C;
constexpr int answerSize = 28;
} // namespace StatusCounters
