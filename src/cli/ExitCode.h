#pragma once

#include "link/Outcome.h"

// What tevo7ctl's exit status tells a script.
namespace ExitCode {

constexpr int Done = 0;
// The board refused or a check failed (verification, refused header, memory full).
constexpr int Refused = 1;
// Usage error or bad input file: nothing was sent.
constexpr int Usage = 2;
// No answer or a link error: time-out, CRC, port gone.
constexpr int Link = 3;
// The port cannot be opened.
constexpr int PortUnavailable = 4;
// A station run passed, but its record could not reach the database: it
// waits in the local spool.
constexpr int Spooled = 5;
// Interrupted (Ctrl-C), stopped between two exchanges.
constexpr int Interrupted = 130;

constexpr int of(StopCause cause)
{
    if (isLinkFailure(cause))
        return Link;
    switch (cause) {
    case StopCause::Cancelled:
        return Interrupted;
    case StopCause::InvalidInput:
    case StopCause::FileError:
        return Usage;
    default:
        // The board refused, was busy or said no.
        return Refused;
    }
}

} // namespace ExitCode
