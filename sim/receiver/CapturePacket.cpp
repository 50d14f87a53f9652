/*
 * Turns a bit-packed sample frame, eight samples per byte with the first in the high bit, into a
 * capture packet. The packet holds run-length bytes up to the last mark, one idle-fill byte, a
 * two-byte little-endian declared count, the carrier in kHz and an end byte. shapedCapture()
 * builds the same packet with an adjustable declared count, optional leading noise and repeated
 * copies, then splits it into timed pieces for the line. capturedFrame() and captureDurationMs()
 * describe the same frame cut at its last mark.
 */
#include "receiver/CapturePacket.h"

#include "receiver/IrWaveform.h"

#include <QStringList>
#include <algorithm>

namespace sim {

namespace {

bool sampleAt(const QByteArray &samples, qsizetype i)
{
    // Sample i is bit 7 - i % 8 of byte i / 8, so sample 0 is the high bit of the first byte.
    return quint8(samples.at(i / 8)) & (0x80 >> (i % 8));
}

// The index of the last mark sample, -1 when there is none.
qsizetype lastMark(const QByteArray &samples)
{
    for (qsizetype byte = samples.size() - 1; byte >= 0; --byte) {
        const quint8 b = quint8(samples.at(byte));
        if (b == 0)
            continue;
        // Steps from sample 7, the low bit, back toward sample 0, and stops because b is nonzero.
        // Example: byte 2 = 0x90 has its last mark at sample 3, giving index 19.
        int bit = 7;
        while (!(b & (1 << (7 - bit))))
            --bit;
        return byte * 8 + bit;
    }
    return -1;
}

void appendRun(QByteArray &runs, bool level, qsizetype length)
{
    const quint8 levelBit = level ? capture::Mark : 0;
    while (length > 0) {
        // A run longer than MaxRun becomes several bytes of the same level, each holding at most
        // MaxRun samples.
        const qsizetype piece = std::min<qsizetype>(length, capture::MaxRun);
        runs.append(char(levelBit | quint8(piece)));
        length -= piece;
    }
}

} // namespace

QByteArray captureRuns(const QByteArray &frameSamples)
{
    QByteArray runs;
    // Spaces after the last mark are not encoded, and a frame with no mark gives no runs.
    const qsizetype end = lastMark(frameSamples) + 1;
    qsizetype start = 0;
    while (start < end) {
        const bool level = sampleAt(frameSamples, start);
        qsizetype stop = start + 1;
        while (stop < end && sampleAt(frameSamples, stop) == level)
            ++stop;
        appendRun(runs, level, stop - start);
        start = stop;
    }
    return runs;
}

QByteArray capturePacketOf(const QByteArray &runBytes, int declaredCount, int carrierKHz)
{
    QByteArray packet = runBytes;
    // The count goes low byte first, cut to 16 bits; the carrier keeps only its low 8 bits.
    packet.append(char(declaredCount & 0xFF));
    packet.append(char((declaredCount >> 8) & 0xFF));
    packet.append(char(carrierKHz & 0xFF));
    packet.append(capture::End);
    return packet;
}

QByteArray capturePacket(const QByteArray &frameSamples, int carrierKHz)
{
    // The declared count covers the run bytes and the fill: 12 run bytes declare 13.
    const QByteArray runs = captureRuns(frameSamples) + char(capture::IdleFill);
    return capturePacketOf(runs, int(runs.size()), carrierKHz);
}

QByteArray capturedFrame(const QByteArray &frameSamples)
{
    const qsizetype last = lastMark(frameSamples);
    // A frame with no mark yields one zero byte rather than nothing.
    if (last < 0)
        return QByteArray(1, '\0');
    // Keeps whole bytes up to the one holding the last mark; later bits of that byte are left as
    // they are.
    return frameSamples.left(last / 8 + 1);
}

int captureDurationMs(const QByteArray &frameSamples)
{
    const qint64 us = (lastMark(frameSamples) + 1) * IrWaveform::SampleUs;
    // Rounds up to whole milliseconds: 1,501 µs gives 2 ms.
    return int((us + 999) / 1000);
}

QString CaptureShape::describe() const
{
    QStringList parts;
    // Lists only what differs from a plain capture, in a fixed order.
    if (pieces > 1)
        parts << QStringLiteral("split %1 %2").arg(pieces).arg(gapMs);
    if (copies == 2)
        parts << QStringLiteral("twice");
    else if (copies > 2)
        parts << QStringLiteral("copies %1").arg(copies);
    if (!noise.isEmpty())
        parts << QStringLiteral("noise %1").arg(spaced(noise));
    if (declaredOffset != 0)
        parts << QStringLiteral("declared %1%2")
                     .arg(declaredOffset > 0 ? QStringLiteral("+") : QString())
                     .arg(declaredOffset);
    if (parts.isEmpty())
        return QStringLiteral("plain");
    return parts.join(QStringLiteral(", "));
}

WireOutput shapedCapture(
    const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape, int delayMs)
{
    const QByteArray runs = captureRuns(frameSamples) + char(capture::IdleFill);
    const QByteArray packet
        = capturePacketOf(runs, int(runs.size()) + shape.declaredOffset, carrierKHz);
    QByteArray bytes = shape.noise;
    // Zero or fewer copies still send one packet.
    for (int i = 0; i < std::max(shape.copies, 1); ++i)
        bytes += packet;

    // bytes is never empty, since each packet ends with four trailer bytes, so the clamp range is
    // valid. Example: 10 bytes in 3 pieces end at 3, 6 and 10.
    const qsizetype pieces = std::clamp<qsizetype>(shape.pieces, 1, bytes.size());
    WireOutput output;
    qsizetype from = 0;
    for (qsizetype i = 0; i < pieces; ++i) {
        // Piece i ends where an even share of the bytes would.
        const qsizetype to = bytes.size() * (i + 1) / pieces;
        // The first piece waits the given delay, each later one the shape's gap.
        output.append({i == 0 ? delayMs : shape.gapMs, bytes.mid(from, to - from)});
        from = to;
    }
    return output;
}

} // namespace sim
