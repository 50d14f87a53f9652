#pragma once

#include "ir/IrResult.h"
#include "ir/IrSignal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// What a decoder found in a signal: the first frame's code, by the name of
// its protocol in the table (empty when no protocol matches it).
struct IrCode
{
    QString protocol; // empty: unknown
    quint32 address = 0;
    quint32 command = 0;
    int toggle = -1; // the T parameter; -1 where the protocol has none
    int repeats = 0; // repeat frames (or repeat codes) after the first
    bool repeatCodeOnly = false; // a repeat code with no frame before it
    // The protocol's parameters by their IRP names (D, S, F, T...).
    QList<QPair<QString, qint64>> parameters{};
    // For an unknown signal: what a pulse-distance analysis finds.
    int unitUs = 0;
    int headerMarkUs = 0, headerSpaceUs = 0;
    int bits = 0;

    bool known() const { return !protocol.isEmpty(); }
    bool operator==(const IrCode &) const = default;
};

// One protocol of the table: its name, its IRP and how its parameters make
// the address and command the tool shows.
struct IrProtocolInfo
{
    QString name;
    QString irp;
    QString address; // expression over the parameters
    QString command;
    QStringList parameters{}; // "D:0..255", ...
};

namespace IrProtocols {

// An address or command as service manuals and code tables write it:
// decimal, or 0x-prefixed hexadecimal; nothing for anything else.
std::optional<quint32> codeNumber(const QString &text);

// The table, in the order decoding prefers on a tie.
QStringList names();
std::optional<IrProtocolInfo> info(const QString &name);
// The entries of the table that do not parse, each with why: none, or the
// table is wrong.
QStringList tableErrors();
// The table's name for `text`: case and separators do not matter, and a few
// other names are known ("nec1", "sony12", "mce"...).
std::optional<QString> fromName(const QString &text);

// The signal of a command: the first frame and `repeats` more (repeat codes
// where the protocol has them). Refused when the address or command does not
// fit the protocol.
IrResult<IrSignal> encode(
    const QString &protocol, quint32 address, quint32 command, int repeats = 0, int toggle = 0);

// The first frame's code with how many repeats follow it; a first frame no
// protocol matches is unknown, with the analysis filled in, whatever follows
// it. `among` limits the protocols tried (all when empty).
IrCode decode(const IrSignal &signal, const QStringList &among = {});

// "NEC  indirizzo 0x04  comando 0x08", or for an unknown signal
// "sconosciuto  unità 560 us  intestazione 9000/4500 us  32 bit".
QString describe(const IrCode &code);

} // namespace IrProtocols
