#include "cli/ExitCode.h"
#include "cli/Handlers.h"

// TEMPORARY until the commands engine lands.
int saveCapture(CtlContext &c, const DecodedCapture &, const QString &)
{
    return c.out.usage(QStringLiteral("capture"), QStringLiteral("--save not yet"));
}
