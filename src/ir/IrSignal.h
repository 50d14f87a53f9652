#pragma once

#include "ir/IrResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// An IR signal as every outside format sees it: the carrier and the
// alternating mark and space durations, the first a mark.
struct IrSignal
{
    int carrierHz = 38000;
    QList<int> durations; // microseconds, mark, space, mark, ...

    qint64 totalUs() const;
    bool operator==(const IrSignal &) const = default;
};

namespace IrFrame {

// One frame bit is one 50 us sample, 1 while the carrier is on, the first
// sample in the most significant bit of the first byte.
constexpr int sampleUs = 50;
// The most a board holds for one command.
constexpr int maxBytes = 16256;

// The board's frame for a signal. Every edge goes to the sample nearest its
// true time, counted from the start of the signal, so rounding never adds up
// over a long signal. The last byte is filled with silence. Refused, with
// its length in the message, when the board cannot hold it; refused too when
// a duration is not above 0.
IrResult<QByteArray> fromSignal(const IrSignal &signal);
// The durations a frame holds: silence before the first mark is dropped,
// silence after the last mark is the last space.
IrSignal toSignal(const QByteArray &frame, int carrierHz);
// Frame bytes the signal needs (without refusing it).
qint64 bytesNeeded(const IrSignal &signal);

} // namespace IrFrame

// One command as a board's command file carries it.
struct BoardCommand
{
    QString name; // at most 15 Latin-1 characters
    int carrierKHz = 0; // 1..255
    QByteArray frame;
};

// What a remote's buttons became as board commands: the first 128, with
// every name cut, replaced or left out listed in notes.
struct BoardCommandSet
{
    QList<BoardCommand> commands;
    QStringList notes;
};

namespace IrBoard {

constexpr int nameLength = 15;
constexpr int maxCommands = 128;

// The board command for one signal: the frame, the carrier in kHz (nearest,
// 1..255) and the name cut to 15 characters. Refused when the name has a
// character outside Latin-1, the carrier is outside the board's range or
// the board cannot hold the signal.
IrResult<BoardCommand> fromSignal(const QString &name, const IrSignal &signal);
// A remote's buttons: what cannot become a command is left out and named
// in the notes, and so is every button past the 128th and every cut name.
BoardCommandSet fromSignals(const QList<QPair<QString, IrSignal>> &buttons);

} // namespace IrBoard
