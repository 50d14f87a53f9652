#pragma once

#include "ir/IrResult.h"
#include "ir/IrSignal.h"

#include <QList>
#include <QString>
#include <optional>

// The remote-control protocols the bench encodes and recognises.
enum class IrProtocol {
    Unknown,
    Nec, // 8-bit address and its complement, 8-bit command and its complement
    NecExt, // 16-bit address, 8-bit command and its complement
    Rc5,
    Rc6, // mode 0
    Sirc12,
    Sirc15,
    Sirc20, // address: 5-bit device | 8-bit extension << 8
    Jvc,
    Samsung32, // address: 8 bits, or 16 when the two address bytes differ
    Panasonic, // address: device | subdevice << 8; command: function
    Kaseikyo, // address: 16-bit maker code; command: the 32 bits after it
    Sharp,
};

// What a decoder found in one frame of a signal.
struct IrCode
{
    IrProtocol protocol = IrProtocol::Unknown;
    quint32 address = 0;
    quint32 command = 0;
    int toggle = -1; // RC5 and RC6; -1 where the protocol has none
    int repeats = 0; // repeat frames (or NEC repeat codes) after the first
    bool repeatCodeOnly = false; // a NEC repeat code with no frame before it
    // For an unknown signal: what a pulse-distance analysis finds.
    int unitUs = 0;
    int headerMarkUs = 0, headerSpaceUs = 0;
    int bits = 0;

    bool operator==(const IrCode &) const = default;
};

namespace IrProtocols {

// An address or command as service manuals and code tables write it:
// decimal, or 0x-prefixed hexadecimal; nothing for anything else.
std::optional<quint32> codeNumber(const QString &text);

QString name(IrProtocol protocol);
// Case and separators do not matter: "nec", "NEC1", "sirc12", "Sony12"...
std::optional<IrProtocol> fromName(const QString &name);
QList<IrProtocol> all();

// The signal of a command: the first frame and `repeats` more (NEC's and
// NecExt's repeats are repeat codes). Each frame ends with its protocol's
// gap. Refused when the address or command does not fit the protocol.
IrResult<IrSignal> encode(
    IrProtocol protocol, quint32 address, quint32 command, int repeats = 0, int toggle = 0);

// The first frame's code with how many repeats follow it; anything no
// protocol matches is Unknown with the analysis filled in. Decoding takes
// 50 us and 4 % off any duration, and marks stretched (spaces shrunk) by a
// receiver by up to about 200 us.
IrCode decode(const IrSignal &signal);

// "NEC  indirizzo 0x04  comando 0x08", or for an unknown signal
// "sconosciuto  unità 560 us  intestazione 9000/4500 us  32 bit".
QString describe(const IrCode &code);

} // namespace IrProtocols
