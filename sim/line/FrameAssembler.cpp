/*
 * Cuts a byte stream fed in bursts into frames that carry their own length and CRC. feed first
 * ends what was half received before a long gap, then repeatedly takes the earliest complete
 * intact frame, reporting damage in the bytes before it when a frame was due there, and finally
 * trims the buffer to a head that may still become a frame. m_due marks where the next frame
 * should begin, with -1 inside garbage.
 */
#include "line/FrameAssembler.h"

#include "Crc16.h"
#include "line/Wire.h"

namespace sim {

namespace {
// Address high and low, then the length byte.
constexpr qsizetype LengthOffset = 2;
} // namespace

FrameAssembler::FrameAssembler(int silenceMs)
    : m_silenceMs(silenceMs)
{ }

void FrameAssembler::reset()
{
    m_buffer.clear();
    m_due = 0;
}

void FrameAssembler::discard(qsizetype count)
{
    m_buffer.remove(0, count);
    m_discarded += count;
    // Positions shift left by count; a due position among the dropped bytes becomes -1.
    m_due = m_due >= count ? m_due - count : -1;
}

void FrameAssembler::settleDue(qsizetype limit, bool ended, QList<Found> &found)
{
    using Kind = Found::Kind;
    // Example: due at 0, limit 10, length 6 gives a CrcFailed frame of bytes 0 to 5 and due 6;
    // then with 4 bytes left and a length above 4, ended reports those 4 as CutShort.
    while (m_due >= 0 && m_due < limit) {
        const qsizetype left = limit - m_due;
        if (left <= LengthOffset) {
            // Too little to tell a frame from noise.
            if (ended)
                m_due = -1;
            return;
        }
        const qsizetype n = frame::byteAt(m_buffer, m_due + LengthOffset) & frame::LengthMask;
        // A length below the minimum cannot be a frame, so what follows is garbage and nothing is
        // reported.
        if (n < frame::MinSize) {
            m_due = -1;
            return;
        }
        if (n <= left) {
            found.append({Kind::CrcFailed, m_buffer.mid(m_due, n)});
            m_due += n;
            continue;
        }
        if (ended) {
            found.append({Kind::CutShort, m_buffer.mid(m_due, left)});
            m_due = -1;
        }
        return;
    }
}

QList<FrameAssembler::Found> FrameAssembler::feed(const QByteArray &bytes, qint64 nowMs)
{
    QList<Found> found;
    if (bytes.isEmpty())
        return found;
    // After a gap longer than the silence time, everything held is judged as ended and dropped,
    // and a frame is due at the new burst's first byte.
    if (nowMs - m_lastByteMs > m_silenceMs) {
        settleDue(m_buffer.size(), true, found);
        discard(m_buffer.size());
        m_due = 0;
    }
    m_lastByteMs = nowMs;
    m_buffer += bytes;

    for (;;) {
        // The earliest start from which an intact frame is complete.
        qsizetype start = -1;
        qsizetype length = 0;
        // The first start whose frame fits the buffer and passes its CRC wins, even over an
        // earlier start still waiting for bytes.
        for (qsizetype i = 0; i + LengthOffset < m_buffer.size(); ++i) {
            const qsizetype n = frame::byteAt(m_buffer, i + LengthOffset) & frame::LengthMask;
            if (n < frame::MinSize || i + n > m_buffer.size())
                continue;
            if (crc16Check(m_buffer.mid(i, n))) {
                start = i;
                length = n;
                break;
            }
        }
        if (start < 0)
            break;
        // The intact frame cuts off the bytes before it, so they are judged as ended and dropped.
        settleDue(start, true, found);
        discard(start);
        found.append({Found::Kind::Frame, m_buffer.left(length)});
        m_buffer.remove(0, length);
        m_due = 0;
    }
    // No intact frame anywhere: one due and complete has failed its CRC.
    settleDue(m_buffer.size(), false, found);

    // Keep only a head that may still grow into a frame.
    while (m_buffer.size() > LengthOffset) {
        // A head stays only while its length byte is valid and more than the bytes held; otherwise
        // one byte goes and the next start is tried. Two bytes or fewer stay unjudged.
        const qsizetype n = frame::byteAt(m_buffer, LengthOffset) & frame::LengthMask;
        if (n >= frame::MinSize && n > m_buffer.size())
            break;
        discard(1);
    }
    return found;
}

} // namespace sim
