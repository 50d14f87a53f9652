#pragma once

#include <QByteArray>

// The Varnel PLC's envelope around a board frame: the PLC's address, the
// length, 01 82 01, the board frame, the envelope's CRC. Sent, the board frame
// carries 00 00 where its CRC goes (the PLC fills it in); received, its own.
namespace Envelope {
constexpr int headerBytes = 6;
// Header and CRC: what an envelope adds to the frame it carries.
constexpr int extraBytes = 8;

// The envelope for `boardFrame` (its CRC place included), CRC appended.
QByteArray wrap(int plcAddress, const QByteArray &boardFrame);
// Whether an answer starts as an envelope does (01 82 after the length) and
// is long enough to hold one.
bool startsAsEnvelope(const QByteArray &frame);
// Whether bytes are exactly one envelope: its header, and a board frame
// inside whose length byte accounts for all the rest.
bool isWhole(const QByteArray &frame);
// The board frame inside an envelope: the bytes between header and CRC.
QByteArray content(const QByteArray &envelope);
} // namespace Envelope
