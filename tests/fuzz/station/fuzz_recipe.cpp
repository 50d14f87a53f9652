// Random text as a station recipe. Besides crashes and sanitizer reports it
// stops on a recipe accepted without a name or a step, a step without its
// line, and a refusal that names no cause or a line past the text's end.
#include "station/Recipe.h"

#include <QDir>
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
    if (size > 20000)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    // Files are looked for in an empty folder: a step that names one is
    // refused, as a recipe whose files are missing must be.
    const RecipeLoad load = RecipeReader::parse(
        text, QStringLiteral("/nonexistent/fuzz.toml"), QStringLiteral("/nonexistent"));
    if (load) {
        check(!load->name.isEmpty());
        check(!load->steps.isEmpty());
        for (const RecipeStep &step : load->steps) {
            check(step.line >= 1);
            check(step.retries >= 0);
        }
    } else {
        check(!load.error().message.isEmpty());
        check(load.error().line >= 0 && load.error().line <= text.count('\n') + 1);
    }
    return 0;
}
