#include "link/Outcome.h"

QString stopCauseName(StopCause cause)
{
    switch (cause) {
    case StopCause::NoAnswer:
        return QStringLiteral("no answer");
    case StopCause::BadCrc:
        return QStringLiteral("bad CRC");
    case StopCause::Refused:
        return QStringLiteral("refused");
    case StopCause::Busy:
        return QStringLiteral("busy");
    case StopCause::Incomplete:
        return QStringLiteral("incomplete");
    case StopCause::Unexpected:
        return QStringLiteral("unexpected answer");
    case StopCause::PortClosed:
        return QStringLiteral("port closed");
    case StopCause::Cancelled:
        return QStringLiteral("cancelled");
    case StopCause::InvalidInput:
        return QStringLiteral("invalid input");
    case StopCause::BoardSaidNo:
        return QStringLiteral("board said no");
    case StopCause::FileError:
        return QStringLiteral("file error");
    }
    return QStringLiteral("no answer");
}
