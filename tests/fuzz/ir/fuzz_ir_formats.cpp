// Random text as a Pronto code, raw timings (mode2 or signed), a lircd.conf
// or a Flipper file. Built once per parser (IR_FUZZ_FORMAT names the format,
// so each gets its own run); without it the first byte picks the format or
// leaves it to be recognised. The text is one Latin-1 character a byte.
// Besides crashes and sanitizer reports it stops on a signal that does not
// start with a mark or holds a duration not above 0, on a frame that does not
// convert back to itself through its durations, and on written text that
// does not read back.
#include "ir/IrFormats.h"
#include "ir/IrProtocol.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    std::optional<IrFormat> format;
#ifdef IR_FUZZ_FORMAT
    // The raw fuzzer takes both raw texts: the first byte picks one.
    format = IrFormat::IR_FUZZ_FORMAT;
    if (format == IrFormat::Raw && data[0] % 2 == 0)
        format = IrFormat::Mode2;
#else
    if (data[0] % 6 < 5)
        format = IrFormat(data[0] % 6);
#endif
    const QString text
        = QString::fromLatin1(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const auto read = IrFormats::read(text, format);
    if (!read) {
        check(!read.error().isEmpty());
        return 0;
    }
    for (const IrButton &button : read.value()) {
        const IrSignal &signal = button.second;
        for (int d : signal.durations)
            check(d > 0);
        IrProtocols::decode(signal);
        const auto frame = IrFrame::fromSignal(signal);
        if (!frame)
            continue;
        const IrSignal back = IrFrame::toSignal(*frame, signal.carrierHz);
        if (!frame->isEmpty() && (uchar(frame->at(0)) & 0x80)) {
            const auto again = IrFrame::fromSignal(back);
            check(again.ok() && *again == *frame);
        }
        if (back.durations.isEmpty())
            continue;
        for (IrFormat out :
            {IrFormat::Pronto, IrFormat::Mode2, IrFormat::Raw, IrFormat::Flipper, IrFormat::Lirc}) {
            const auto written = IrFormats::write(out, {{QStringLiteral("A"), back}});
            // Pronto counts a duration and the pairs in 16-bit words: a
            // signal longer is refused, with why.
            if (!written) {
                check(out == IrFormat::Pronto && !written.error().isEmpty());
                continue;
            }
            const auto again = IrFormats::read(*written, out);
            check(again.ok());
            // The durations formats give the same frame back (the silence
            // that fills its last byte aside); a Flipper file may hold the
            // code parsed instead, which decodes the same.
            // (A recording splits at long gaps into presses: not one signal.)
            if ((out == IrFormat::Mode2 || out == IrFormat::Raw || out == IrFormat::Lirc)
                && again->size() == 1) {
                const auto frameAgain = IrFrame::fromSignal(again->first().second);
                if (frameAgain && !frameAgain->isEmpty() && !frame->isEmpty()) {
                    QByteArray a = *frameAgain, b = *frame;
                    while (a.endsWith('\0'))
                        a.chop(1);
                    while (b.endsWith('\0'))
                        b.chop(1);
                    check(a == b || !(uchar(frame->at(0)) & 0x80));
                }
            } else if (out == IrFormat::Flipper) {
                const IrCode before = IrProtocols::decode(back);
                const IrCode after = IrProtocols::decode(again->first().second);
                check(
                    !before.known() || before.repeatCodeOnly || after.protocol == before.protocol);
            }
        }
    }
    return 0;
}
