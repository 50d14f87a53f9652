#pragma once

#include "line/Wire.h"

#include <QByteArray>
#include <QString>

namespace sim {

// The packet the QMR/4 instrument sends for a command it heard: N run bytes
// (bit 7 the level, 1 while the carrier is on; bits 0-6 the run in 50 us
// samples, 1 to 127), the declared N low and high, the carrier in kHz, then
// "END". Frames are as IrWaveform makes them: one bit per sample, the first
// in the most significant bit of the first byte.
//
// The runs cover the frame from its first sample to its last mark; a run
// longer than 127 samples takes several bytes of the same level. One idle
// fill byte, 0x64 (no carrier for 100 samples), follows the last mark and is
// one of the N. A frame without any mark is the idle fill alone.
//
// What round-trips: decoding the runs (every trailing 0x64 dropped, samples
// packed MSB first, the last byte padded with 0 bits) gives back the frame up
// to and including the byte that holds its last mark; the zero samples after
// the last mark, and so any all-zero bytes at the end, are not sent. A frame
// without a mark decodes to the single byte 00. capturedFrame() says exactly
// what comes back.
namespace capture {
constexpr int MaxRun = 0x7F;
constexpr quint8 Mark = 0x80;
constexpr quint8 IdleFill = 0x64;
constexpr int TrailerSize = 6;
constexpr int DefaultCarrierKHz = 38;
inline const QByteArray End = QByteArrayLiteral("END");
} // namespace capture

// The run bytes of a frame up to its last mark, idle fill not included.
QByteArray captureRuns(const QByteArray &frameSamples);
// The whole packet: runs, idle fill, declared count, carrier, "END".
QByteArray capturePacket(const QByteArray &frameSamples, int carrierKHz);
// A packet around run bytes of one's own, declaring `declaredCount` of them
// (the two bytes hold it modulo 65536): the idle fill is not added.
QByteArray capturePacketOf(const QByteArray &runBytes, int declaredCount, int carrierKHz);
// What a decoder gets back from capturePacket(frameSamples, ...).
QByteArray capturedFrame(const QByteArray &frameSamples);
// The time from the frame's first sample to the end of its last mark, in
// whole milliseconds rounded up.
int captureDurationMs(const QByteArray &frameSamples);

// How a capture is put on the line, to try the tool's packet assembly: noise
// before it, several copies back to back, a wrong declared count, the whole
// cut into pieces with gaps between them. The default is one plain packet in
// one piece.
struct CaptureShape
{
    static constexpr int MaxPieces = 1000;
    static constexpr int MaxGapMs = 10000;
    static constexpr int MaxCopies = 10;
    static constexpr int MaxDeclaredOffset = 1000;

    // The bytes (noise and packets together) in this many pieces of nearly
    // equal size, `gapMs` apart; never more pieces than bytes.
    int pieces = 1;
    int gapMs = 0;
    // Packets back to back in the same write.
    int copies = 1;
    // Bytes before the first packet.
    QByteArray noise;
    // Added to each packet's declared run count; positive declares more runs
    // than it carries, which a decoder must refuse.
    int declaredOffset = 0;

    bool isPlain() const { return *this == CaptureShape(); }
    // "plain", or "split 4 20, twice, noise 55 AA, declared +2".
    QString describe() const;

    bool operator==(const CaptureShape &) const = default;
};

// The pieces that carry the capture of a frame as `shape` says, the first one
// `delayMs` later.
WireOutput shapedCapture(
    const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape, int delayMs = 0);

} // namespace sim
