#pragma once

#include "ir/IrResult.h"
#include "ir/IrSignal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// A named signal: a button of a remote, an entry of a Flipper file.
using IrButton = QPair<QString, IrSignal>;

// The outside formats an IR code comes in and goes out as.
enum class IrFormat {
    Pronto, // Pronto Hex: learned (0000) in and out; RC5 (5000), RC6 (6000), NEC (900A) in
    Mode2, // LIRC mode2: "pulse N" / "space N" lines
    Raw, // signed durations: "+9000 -4500 +560 ..."
    Lirc, // lircd.conf: whole remotes in, a raw_codes remote out
    Flipper, // Flipper Zero .ir: parsed and raw entries
};

namespace IrFormats {

QString name(IrFormat format); // "pronto", "mode2", "raw", "lirc", "flipper"
std::optional<IrFormat> fromName(const QString &name);
// What a text looks like; nothing when it looks like none of them.
std::optional<IrFormat> detect(const QString &text);

// Every signal a text holds (one for Pronto and the raw formats), read as
// `format`, or as what the text looks like. Bad input gives one message that
// names the line or word at fault, and no signal.
IrResult<QList<IrButton>> read(const QString &text, std::optional<IrFormat> format = {});
// The text of `buttons` in `format`. Pronto and the raw formats hold one
// signal: they refuse several.
IrResult<QString> write(IrFormat format, const QList<IrButton> &buttons);

IrResult<IrSignal> readPronto(const QString &text);
// A learned (0000) code, the whole signal as the once-only sequence; a signal
// that ends on a mark gets a space of one carrier period to close its pair.
QString writePronto(const IrSignal &signal);

// mode2 lines or a signed list (an unsigned list alternates from a mark).
// The carrier is not in these texts: 38 kHz unless given.
IrResult<IrSignal> readRaw(const QString &text, int carrierHz = 38000);
QString writeMode2(const IrSignal &signal);
QString writeSigned(const IrSignal &signal);

IrResult<QList<IrButton>> readFlipper(const QString &text);
// Raw entries; with `parsed`, a signal that decodes as a protocol Flipper
// knows (NEC, NECext, Samsung32, RC5, RC5X, RC6, SIRC, SIRC15, SIRC20) is
// written as that protocol, address and command.
QString writeFlipper(const QList<IrButton> &buttons, bool parsed = false);

} // namespace IrFormats
