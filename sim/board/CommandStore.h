#pragma once

#include "board/IrRecord.h"

#include <QList>
#include <algorithm>
#include <array>
#include <optional>

namespace sim {

// The board's command memory: 128 slots whose config frames sit in a table of
// their own, and a data area of finite size shared by the data frames in 64-byte
// blocks. The default 256 blocks (16 KiB) hold the longest record a block
// number can count, or some eighty typical remote-control frames, so a full
// memory is still reachable in a test. A command of length 0 is the empty slot.
class CommandStore
{
public:
    static constexpr int SlotCount = 128;
    static constexpr int DefaultCapacityBlocks = 256;
    // A data block is numbered with one byte on the line and 255 marks the last
    // one, so no record can have more blocks than this.
    static constexpr int MaxRecordBlocks = 254;

    enum class Result { Stored, IndexUsed, MemoryFull, BadIndex };

    explicit CommandStore(int capacityBlocks = DefaultCapacityBlocks);

    static bool validIndex(int index) { return index >= 1 && index <= SlotCount; }

    // Stores into an empty slot; a record of length 0 leaves the slot empty.
    Result store(int index, const IrRecord &record);
    bool remove(int index);
    void clear();
    // Data block k (from 1) of a stored record; false when there is no such block.
    bool writeBlock(int index, int k, const QByteArray &bytes);

    bool isUsed(int index) const;
    // Null when nothing is stored there.
    const IrRecord *record(int index) const;
    QList<int> usedIndices() const;

    int capacityBlocks() const { return m_capacityBlocks; }
    void setCapacityBlocks(int blocks) { m_capacityBlocks = std::max(blocks, 0); }
    int usedBlocks() const;
    int freeBlocks() const { return std::max(m_capacityBlocks - usedBlocks(), 0); }
    // What the board reports as free memory: whole percent, rounded down.
    int freePercent() const;

private:
    std::array<std::optional<IrRecord>, SlotCount> m_slots;
    int m_capacityBlocks;
};

} // namespace sim
