/*
 * Buffers the line's bytes and scans them for intact frames. A frame's length comes from its third
 * byte under the length mask, and its CRC must hold. Bytes before a found frame, and bytes that
 * cannot start one, are counted as discarded.
 */
#include "FrameAssembler.h"

#include "Crc16.h"
#include "Wire.h"

namespace sim {

FrameAssembler::FrameAssembler(int silenceMs)
    : m_silenceMs(silenceMs)
{ }

void FrameAssembler::reset()
{
    m_buffer.clear();
}

void FrameAssembler::discard(qsizetype count)
{
    m_buffer.remove(0, count);
    m_discarded += count;
}

QList<QByteArray> FrameAssembler::feed(const QByteArray &bytes, qint64 nowMs)
{
    QList<QByteArray> frames;
    if (bytes.isEmpty())
        return frames;
    // A gap longer than the silence time drops the whole half-received buffer before the new bytes
    // are appended. With 50 ms, bytes at 100 and 151 never join.
    if (!m_buffer.isEmpty() && nowMs - m_lastByteMs > m_silenceMs)
        discard(m_buffer.size());
    m_lastByteMs = nowMs;
    m_buffer += bytes;

    for (;;) {
        // The earliest start from which an intact frame is complete.
        qsizetype start = -1;
        qsizetype length = 0;
        for (qsizetype i = 0; i + 2 < m_buffer.size(); ++i) {
            const qsizetype n = frame::byteAt(m_buffer, i + 2) & frame::LengthMask;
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
        discard(start);
        frames.append(m_buffer.left(length));
        m_buffer.remove(0, length);
    }

    // Keep only a head that may still grow into a frame.
    while (m_buffer.size() >= 3) {
        const qsizetype n = frame::byteAt(m_buffer, 2) & frame::LengthMask;
        if (n >= frame::MinSize && n > m_buffer.size())
            break;
        discard(1);
    }
    return frames;
}

} // namespace sim
