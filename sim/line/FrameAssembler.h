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
//
// Where a frame was due (at the start, after a pause, after a frame) and no
// intact one came, the assembler also tells what it can of the damage: a frame
// as long as its length byte says whose CRC fails, or one cut short by a pause
// or by the next frame before all its bytes had come. Bytes past garbage are
// not judged: any of them might start a frame.
class FrameAssembler
{
public:
    static constexpr int DefaultSilenceMs = 50;

    struct Found
    {
        enum class Kind {
            Frame, // complete and intact
            CrcFailed, // as long as its length byte says, with a CRC that fails
            CutShort, // ended before the length its length byte announced
        };
        Kind kind = Kind::Frame;
        QByteArray bytes;

        bool operator==(const Found &) const = default;
    };

    explicit FrameAssembler(int silenceMs = DefaultSilenceMs);

    // What these bytes completed, in the order it came on the line.
    QList<Found> feed(const QByteArray &bytes, qint64 nowMs);
    void reset();

    int pendingBytes() const { return int(m_buffer.size()); }
    qint64 discardedBytes() const { return m_discarded; }
    int silenceMs() const { return m_silenceMs; }

private:
    void discard(qsizetype count);
    // Judges the bytes from where a frame is due up to `limit`, which start no
    // intact frame; `ended` when nothing more will join them.
    void settleDue(qsizetype limit, bool ended, QList<Found> &found);

    QByteArray m_buffer;
    qint64 m_lastByteMs = 0;
    qint64 m_discarded = 0;
    // Where in the buffer the next frame is due; -1 inside garbage.
    qsizetype m_due = 0;
    int m_silenceMs;
};

} // namespace sim
