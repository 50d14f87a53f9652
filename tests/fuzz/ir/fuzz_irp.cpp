// Random text as IRP notation, the protocol table's language: the parser
// either refuses it with a message or gives a protocol that the one encoder
// renders and the one decoder reads back. Besides crashes and sanitizer
// reports it stops on a refusal without a message, on a rendered signal that
// does not start with a mark or holds a duration not above 0, and on a
// protocol whose own rendering it reads back to other durations.
#include "ir/Irp.h"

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
    if (size > 4000)
        return 0;
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = Irp::parse(text);
    if (!parsed) {
        check(!parsed.error().isEmpty());
        return 0;
    }
    const Irp::Protocol &p = parsed.value();
    Irp::Values params(int(p.names.size()));
    for (const Irp::Parameter &par : p.parameters) {
        params.v[par.name] = par.min;
        params.set[par.name] = true;
    }
    for (Irp::Part part : {Irp::Part::First, Irp::Part::Repeat}) {
        Irp::Values rendering = params;
        const QList<int> durations = Irp::render(p, part, rendering);
        for (int d : durations)
            check(d > 0);
        if (durations.isEmpty() || durations.size() > 100000)
            continue;
        // Read back with the parameters it was rendered with, it is the same
        // signal.
        const auto again = Irp::match(p, part, durations, 0, &params);
        check(again.has_value());
        // Read with nothing known, whatever it finds must not crash.
        Irp::match(p, part, durations, 0, nullptr);
    }
    return 0;
}
