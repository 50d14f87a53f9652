#pragma once

#include "ir/IrResult.h"
#include "ir/IrSignal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// A named signal: a button of a remote, an entry of a Flipper file.
using IrButton = QPair<QString, IrSignal>;

// The outside formats an IR code comes in and goes out as.
enum class IrFormat {
    Pronto, // Pronto Hex: learned (0000, 0100) in and out; RC5 (5000), RC6 (6000), NEC (900A) in
    Mode2, // LIRC mode2: "pulse N" / "space N" lines
    Raw, // signed durations: "+9000 -4500 +560 ..."
    Lirc, // lircd.conf: whole remotes in, a raw_codes remote out
    Flipper, // Flipper Zero .ir: parsed and raw entries
};

// What reading left out, and what it keeps besides the signals.
struct IrReadInfo
{
    QStringList notes; // each entry left out, with its line and why
    QString remote; // lircd.conf: the name of its one remote
};

namespace IrFormats {

// Larger than any IR file: refused before it is read whole.
constexpr qint64 maxInputBytes = 16 * 1024 * 1024;
// A recording's presses are apart by far more than any frame's own gap.
constexpr int pressGapUs = 250000;

QString name(IrFormat format); // "pronto", "mode2", "raw", "lirc", "flipper"
std::optional<IrFormat> fromName(const QString &name);
// What a text looks like; nothing when it looks like none of them.
std::optional<IrFormat> detect(const QString &text);

// Every signal a text holds, read as `format`, or as what the text looks like:
// a Pronto code a line, a recording's presses, every button of every remote,
// every Flipper entry. An entry that cannot be read is left out and named in
// `info`'s notes (without `info`, a bad Pronto line refuses the text); a text
// with nothing readable gives one message that names the line or word at
// fault, and no signal.
IrResult<QList<IrButton>> read(
    const QString &text, std::optional<IrFormat> format = {}, IrReadInfo *info = nullptr);
// The text of `buttons` in `format`; mode2 and raw durations hold one signal
// and refuse several. A signal a format cannot hold is refused with why.
// `remote` names a lircd.conf's remote where the buttons do not.
IrResult<QString> write(
    IrFormat format, const QList<IrButton> &buttons, const QString &remote = {});

// One Pronto code: learned (0000, and 0100 alike), RC5 (5000), RC6 (6000),
// NEC (900A).
IrResult<IrSignal> readPronto(const QString &text);
// A learned (0000) code, the whole signal as the once-only sequence; a signal
// that ends on a mark gets a space of one carrier period to close its pair.
// Refused when a duration or the count does not fit a word.
IrResult<QString> writePronto(const IrSignal &signal);

// mode2 lines or a signed list (an unsigned list alternates from a mark),
// split into presses at gaps of pressGapUs or more, which belong to none.
// The carrier is not in these texts: 38 kHz unless given.
IrResult<QList<IrSignal>> readRaw(const QString &text, int carrierHz = 38000);
QString writeMode2(const IrSignal &signal);
QString writeSigned(const IrSignal &signal);

// Each entry as the signal a Flipper sends for it; entries that cannot be
// read go to `notes`.
IrResult<QList<IrButton>> readFlipper(const QString &text, QStringList *notes = nullptr);
// A signal that decodes as a protocol a Flipper has, with an address and
// command it takes, is written parsed (with `parsed`), every other raw.
QString writeFlipper(const QList<IrButton> &buttons, bool parsed = true);

} // namespace IrFormats
