#pragma once

#include <QByteArray>
#include <QList>

namespace sim {

// Cuts the byte stream of a line into frames. A frame is complete when as many
// bytes as its length byte announces have arrived and its CRC holds. Garbage is
// skipped: bytes that cannot start a frame are dropped, and a frame found
// complete and intact further on wins over a start that never completes. A
// pause longer than the silence time ends whatever was half received, as a
// device that listens for the gap between frames does.
class FrameAssembler
{
public:
    static constexpr int DefaultSilenceMs = 50;

    explicit FrameAssembler(int silenceMs = DefaultSilenceMs);

    // The intact frames completed by these bytes, in order.
    QList<QByteArray> feed(const QByteArray &bytes, qint64 nowMs);
    void reset();

    int pendingBytes() const { return int(m_buffer.size()); }
    qint64 discardedBytes() const { return m_discarded; }
    int silenceMs() const { return m_silenceMs; }

private:
    void discard(qsizetype count);

    QByteArray m_buffer;
    qint64 m_lastByteMs = 0;
    qint64 m_discarded = 0;
    int m_silenceMs;
};

} // namespace sim
