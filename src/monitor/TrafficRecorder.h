#pragma once

#include "monitor/TrafficRing.h"
#include "platform/TrafficTap.h"
#include "protocol/Envelope.h"
#include "protocol/Functions.h"
#include "protocol/Instrument.h"

#include <functional>

// What the links show of their traffic, made into entries of the ring as it
// comes: each frame sent is one; bytes read are grouped into frames the way
// the links group answers (complete when as long as their length byte says),
// into capture packets up to their "END" on the receiver, and whatever makes
// neither is an entry of its own once its wait has ended. Nothing is decoded
// or formatted here: this runs inside the exchanges.
class TrafficRecorder : public TrafficTap
{
public:
    using Now = std::function<qint64()>;

    // Bytes that cannot all be one answer: the longest frame in an envelope.
    static constexpr int fragmentLimit = FrameSize::Longest + Envelope::extraBytes;
    // A capture packet that has not ended by this many bytes never will.
    static constexpr int captureLimit = Instrument::captureLimit;

    // `now`: milliseconds since the epoch; the system's clock by default.
    explicit TrafficRecorder(TrafficRing &ring, Now now = {});

    void sent(TrafficPort port, const QByteArray &frame) override;
    void received(TrafficPort port, Stream stream, const QByteArray &bytes) override;
    void waitEnded(TrafficPort port) override;

    // Bytes left over that nothing has added to for `quietMs`: a capture cut
    // short, an answer the poll gave up on. They become entries of their own.
    void flushQuiet(int quietMs);
    // Everything left over becomes entries: the monitor stops listening.
    void flushAll();
    // Bytes wait for more to make a frame, or for quiet.
    bool hasPending() const
    {
        return !m_answers[0].bytes.isEmpty() || !m_answers[1].bytes.isEmpty()
            || !m_capture.bytes.isEmpty();
    }
    // Called after every frame sent, bytes read or wait ended: the table has
    // something to catch up with.
    void setOnTraffic(std::function<void()> onTraffic) { m_onTraffic = std::move(onTraffic); }

private:
    struct Pending
    {
        QByteArray bytes;
        qint64 since = 0; // when the first of them came
        qint64 last = 0; // when the latest came
    };

    void take(Pending &pending, const QByteArray &bytes, qint64 now);
    void assembleAnswers(TrafficPort port, qint64 now);
    void assembleCaptures(qsizetype searchFrom, qint64 now);
    void flush(Pending &pending, TrafficPort port);
    void record(TrafficPort port, TrafficEntry::Direction direction, TrafficEntry::Shape shape,
        QByteArray bytes, qint64 msecs);
    Pending &answers(TrafficPort port) { return m_answers[port == TrafficPort::Board ? 0 : 1]; }

    TrafficRing &m_ring;
    Now m_now;
    Pending m_answers[2];
    Pending m_capture;
    std::function<void()> m_onTraffic;
};
