#pragma once

#include "platform/TrafficTap.h"

#include <QByteArray>
#include <vector>

// One row of the traffic monitor as recorded: raw bytes and where they went.
// Everything shown of it is worked out only when it is shown.
struct TrafficEntry
{
    enum class Direction : quint8 { Sent, Received };
    enum class Shape : quint8 {
        Frame, // as long as its length byte says
        CapturePacket, // a receiver capture packet, up to its "END"
        Fragment, // bytes that made no frame: cut short, or noise
    };

    qint64 msecs = 0; // since the epoch, when its first byte was seen
    QByteArray bytes;
    TrafficPort port = TrafficPort::Board;
    Direction direction = Direction::Sent;
    Shape shape = Shape::Frame;
};

// The latest entries, at most `capacity`: the oldest goes as a new one comes,
// so a flooded line cannot take more memory than that. Entries are numbered
// from 0 in the order they came, for the life of the ring; a number names the
// same entry for as long as it is kept.
class TrafficRing
{
public:
    static constexpr int defaultCapacity = 20000;

    explicit TrafficRing(int capacity = defaultCapacity);

    int capacity() const { return m_capacity; }
    void append(TrafficEntry entry);
    // The oldest entry kept, and one past the newest.
    quint64 firstSeq() const { return m_first; }
    quint64 endSeq() const { return m_end; }
    qsizetype size() const { return qsizetype(m_end - m_first); }
    // Null once the entry was dropped, and for numbers not given yet.
    const TrafficEntry *at(quint64 seq) const;
    // Every entry goes (and its memory); numbering goes on.
    void clear();

private:
    std::vector<TrafficEntry> m_slots;
    int m_capacity;
    quint64 m_first = 0;
    quint64 m_end = 0;
};
