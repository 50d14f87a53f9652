#include "monitor/TrafficRecorder.h"

#include <QDateTime>

namespace {

const QByteArray packetEnd = QByteArrayLiteral("END");
// A capture packet has its run count, carrier and "END" at least, as the
// receiver link requires before it looks for the end.
constexpr qsizetype shortestPacket = 6;

} // namespace

TrafficRecorder::TrafficRecorder(TrafficRing &ring, Now now)
    : m_ring(ring)
    , m_now(now ? std::move(now) : Now([] { return QDateTime::currentMSecsSinceEpoch(); }))
{ }

void TrafficRecorder::record(TrafficPort port, TrafficEntry::Direction direction,
    TrafficEntry::Shape shape, QByteArray bytes, qint64 msecs)
{
    m_ring.append(TrafficEntry{msecs, std::move(bytes), port, direction, shape});
}

void TrafficRecorder::sent(TrafficPort port, const QByteArray &frame)
{
    // A new request: whatever came before it made no answer.
    flush(answers(port), port);
    record(port, TrafficEntry::Direction::Sent, TrafficEntry::Shape::Frame, frame, m_now());
    if (m_onTraffic)
        m_onTraffic();
}

void TrafficRecorder::take(Pending &pending, const QByteArray &bytes, qint64 now)
{
    if (pending.bytes.isEmpty())
        pending.since = now;
    pending.last = now;
    pending.bytes += bytes;
}

void TrafficRecorder::received(TrafficPort port, Stream stream, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const qint64 now = m_now();
    if (stream == Stream::Capture) {
        // "END" may have begun in the bytes before these.
        const qsizetype from = qMax<qsizetype>(0, m_capture.bytes.size() - 2);
        take(m_capture, bytes, now);
        assembleCaptures(from, now);
    } else {
        take(answers(port), bytes, now);
        assembleAnswers(port, now);
    }
    if (m_onTraffic)
        m_onTraffic();
}

void TrafficRecorder::assembleAnswers(TrafficPort port, qint64 now)
{
    Pending &p = answers(port);
    const QByteArray &b = p.bytes;
    qsizetype at = 0;
    qint64 stamp = p.since;
    for (;;) {
        const qsizetype rest = b.size() - at;
        const int length = rest >= 3 ? quint8(b.at(at + 2)) & 0x7F : 0;
        qsizetype taken = 0;
        auto shape = TrafficEntry::Shape::Frame;
        if (length > 3 && rest >= length) {
            taken = length;
        } else if (rest >= fragmentLimit) {
            // Nothing this long can be an answer: noise, kept in pieces.
            taken = fragmentLimit;
            shape = TrafficEntry::Shape::Fragment;
        } else {
            break;
        }
        record(port, TrafficEntry::Direction::Received, shape, b.mid(at, taken), stamp);
        at += taken;
        stamp = now;
    }
    if (at > 0) {
        p.bytes.remove(0, at);
        p.since = now;
    }
}

void TrafficRecorder::assembleCaptures(qsizetype searchFrom, qint64 now)
{
    Pending &p = m_capture;
    qsizetype start = 0;
    qsizetype from = qMax(searchFrom, shortestPacket - packetEnd.size());
    qint64 stamp = p.since;
    for (;;) {
        const qsizetype end = p.bytes.indexOf(packetEnd, from);
        const qsizetype limit = start + captureLimit;
        if (end >= 0 && end + packetEnd.size() <= limit) {
            const qsizetype size = end + packetEnd.size() - start;
            record(TrafficPort::Receiver, TrafficEntry::Direction::Received,
                TrafficEntry::Shape::CapturePacket, p.bytes.mid(start, size), stamp);
            start += size;
        } else if (p.bytes.size() >= limit) {
            // Too long for a packet: the receiver link drops it too.
            record(TrafficPort::Receiver, TrafficEntry::Direction::Received,
                TrafficEntry::Shape::Fragment, p.bytes.mid(start, captureLimit), stamp);
            start = limit;
        } else {
            break;
        }
        stamp = now;
        from = start + shortestPacket - packetEnd.size();
    }
    if (start > 0) {
        p.bytes.remove(0, start);
        p.since = now;
    }
}

void TrafficRecorder::waitEnded(TrafficPort port)
{
    flush(answers(port), port);
    if (m_onTraffic)
        m_onTraffic();
}

void TrafficRecorder::flush(Pending &pending, TrafficPort port)
{
    if (pending.bytes.isEmpty())
        return;
    record(port, TrafficEntry::Direction::Received, TrafficEntry::Shape::Fragment, pending.bytes,
        pending.since);
    pending.bytes.clear();
}

void TrafficRecorder::flushQuiet(int quietMs)
{
    const qint64 now = m_now();
    const auto quiet
        = [&](const Pending &p) { return !p.bytes.isEmpty() && now - p.last >= quietMs; };
    if (quiet(m_answers[0]))
        flush(m_answers[0], TrafficPort::Board);
    if (quiet(m_answers[1]))
        flush(m_answers[1], TrafficPort::Receiver);
    if (quiet(m_capture))
        flush(m_capture, TrafficPort::Receiver);
}

void TrafficRecorder::flushAll()
{
    flush(m_answers[0], TrafficPort::Board);
    flush(m_answers[1], TrafficPort::Receiver);
    flush(m_capture, TrafficPort::Receiver);
}
