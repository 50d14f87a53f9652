#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A command as the QMR/4 instrument captured it: the carrier and one bit per
// 50 us sample, the first sample in the most significant bit, 1 while the
// carrier is on.
struct DecodedCapture
{
    int carrierKHz = 0;
    QByteArray frame;
    // Bytes that came before the packet and were no part of it.
    int noiseBytes = 0;

    // Two upper-case hex digits per byte, no separators.
    QString frameText() const;
    int frameLength() const { return int(frame.size()); }
};

// A capture packet: the run-length bytes (bit 7 the level, bits 0..6 the run
// in samples), the declared run count (low, high), the carrier in kHz and
// "END". The declared count places the packet's first run: bytes before it
// that could not begin the capture (a run of no samples, a level that goes
// on without a full run of 127 before it) are line noise and dropped; bytes
// that could are runs the packet brings beyond its count, and such a packet,
// like one with fewer runs than it declares or one shorter than its trailer,
// gives nothing. Trailing idle runs of 100 samples are fill and dropped; no
// sample at all gives the frame 00.
std::optional<DecodedCapture> decodeCapture(const QByteArray &packet);

// The packet bytes that end a capture.
inline QByteArray captureEnd()
{
    return QByteArrayLiteral("END");
}
