/*
 * Keeps up to 128 command records in optional slots indexed from 1, and counts memory in 64-byte
 * blocks by summing each stored record's block count instead of keeping a running total. store()
 * admits a record only into an empty slot with enough free blocks. writeBlock() later fills in the
 * data blocks of a record already stored.
 */
#include "board/CommandStore.h"

namespace sim {

CommandStore::CommandStore(int capacityBlocks)
    : m_capacityBlocks(std::max(capacityBlocks, 0))
{ }

CommandStore::Result CommandStore::store(int index, const IrRecord &record)
{
    if (!validIndex(index))
        return Result::BadIndex;
    if (isUsed(index))
        return Result::IndexUsed;
    // A zero-length record counts as stored but leaves the slot empty.
    if (record.length() == 0)
        return Result::Stored;
    const int blocks = record.blockCount();
    if (blocks > MaxRecordBlocks || blocks > freeBlocks())
        return Result::MemoryFull;
    // Rebuilt from the config frame, so data shorter than its blocks leaves the rest of them zero.
    IrRecord kept = IrRecord::fromConfig(record.config);
    kept.data.replace(0, std::min(kept.data.size(), record.data.size()), record.data);
    m_slots[std::size_t(index - 1)] = kept;
    return Result::Stored;
}

bool CommandStore::remove(int index)
{
    if (!isUsed(index))
        return false;
    m_slots[std::size_t(index - 1)].reset();
    return true;
}

void CommandStore::clear()
{
    for (auto &slot : m_slots)
        slot.reset();
}

bool CommandStore::writeBlock(int index, int k, const QByteArray &bytes)
{
    // Only a whole 64-byte block is accepted; k must be within the stored record's block count.
    if (!isUsed(index) || bytes.size() != IrRecord::BlockSize)
        return false;
    IrRecord &r = *m_slots[std::size_t(index - 1)];
    if (k < 1 || k > r.blockCount())
        return false;
    r.data.replace((k - 1) * IrRecord::BlockSize, IrRecord::BlockSize, bytes);
    return true;
}

bool CommandStore::isUsed(int index) const
{
    return validIndex(index) && m_slots[std::size_t(index - 1)].has_value();
}

const IrRecord *CommandStore::record(int index) const
{
    return isUsed(index) ? &*m_slots[std::size_t(index - 1)] : nullptr;
}

QList<int> CommandStore::usedIndices() const
{
    QList<int> used;
    for (int i = 1; i <= SlotCount; ++i)
        if (isUsed(i))
            used.append(i);
    return used;
}

int CommandStore::usedBlocks() const
{
    int blocks = 0;
    for (const auto &slot : m_slots)
        if (slot)
            blocks += slot->blockCount();
    return blocks;
}

int CommandStore::freePercent() const
{
    if (m_capacityBlocks <= 0)
        return 0;
    // Rounded down: 246 free blocks of 256 give 24600 / 256 = 96.
    return freeBlocks() * 100 / m_capacityBlocks;
}

} // namespace sim
