#include "monitor/TrafficRing.h"

#include <algorithm>

TrafficRing::TrafficRing(int capacity)
    : m_capacity(std::max(1, capacity))
{ }

void TrafficRing::append(TrafficEntry entry)
{
    const std::size_t slot = std::size_t(m_end % quint64(m_capacity));
    // Slots are made as the ring fills, not all at once.
    if (slot >= m_slots.size())
        m_slots.resize(slot + 1);
    m_slots[slot] = std::move(entry);
    ++m_end;
    if (m_end - m_first > quint64(m_capacity))
        m_first = m_end - quint64(m_capacity);
}

const TrafficEntry *TrafficRing::at(quint64 seq) const
{
    if (seq < m_first || seq >= m_end)
        return nullptr;
    return &m_slots[std::size_t(seq % quint64(m_capacity))];
}

void TrafficRing::clear()
{
    std::vector<TrafficEntry>().swap(m_slots);
    m_first = m_end;
}
