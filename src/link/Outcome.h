#pragma once

#include "link/BoardLink.h"

#include <QString>
#include <utility>
#include <variant>

// Why a board operation stopped before it was done.
enum class StopCause {
    // The link's own: how a wait for an answer failed.
    NoAnswer,
    BadCrc,
    Refused,
    Busy,
    Incomplete,
    Unexpected,
    PortClosed,
    // The operator pressed Annulla (or a script was interrupted).
    Cancelled,
    // What was asked is not valid input; nothing was sent.
    InvalidInput,
    // The board answered and said no: index in use, memory full, no such
    // command, a verification that does not hold.
    BoardSaidNo,
    // A file could not be read or written.
    FileError,
};

// The stop cause of a failed wait.
constexpr StopCause stopCauseOf(WaitOutcome outcome)
{
    switch (outcome.kind()) {
    case WaitOutcome::BadCrc:
        return StopCause::BadCrc;
    case WaitOutcome::Refused:
        return StopCause::Refused;
    case WaitOutcome::Busy:
        return StopCause::Busy;
    case WaitOutcome::Incomplete:
        return StopCause::Incomplete;
    case WaitOutcome::Unexpected:
        return StopCause::Unexpected;
    case WaitOutcome::PortClosed:
        return StopCause::PortClosed;
    case WaitOutcome::Answered: // not a stop; callers ask only for failed waits
    case WaitOutcome::NoAnswer:
        break;
    }
    return StopCause::NoAnswer;
}

// The cause as a short word for scripts and records ("no answer", "bad
// CRC", "incomplete"...): tevo7ctl's "cause" field and a station step's.
QString stopCauseName(StopCause cause);

// True for the causes that mean the link failed (as opposed to the board or
// the operator deciding).
constexpr bool isLinkFailure(StopCause cause)
{
    switch (cause) {
    case StopCause::NoAnswer:
    case StopCause::BadCrc:
    case StopCause::Incomplete:
    case StopCause::Unexpected:
    case StopCause::PortClosed:
        return true;
    default:
        return false;
    }
}

// How an operation stopped: what it was doing, where (a command index or a
// block, -1 when neither applies), why, and the operator's message for it
// (the text the window shows; empty when the window shows none).
struct Stopped
{
    QString operation;
    int index = -1;
    int block = -1;
    StopCause cause = StopCause::NoAnswer;
    QString message;
};

// Nothing to return but that it was done.
struct Done
{
};

// What an operation returns: its result, or how it stopped.
template <typename T> class Outcome
{
public:
    Outcome(T value)
        : m_state(std::move(value))
    { }
    Outcome(Stopped stopped)
        : m_state(std::move(stopped))
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const T *operator->() const { return &value(); }
    const T &operator*() const { return value(); }

    const Stopped &stopped() const { return std::get<1>(m_state); }

private:
    std::variant<T, Stopped> m_state;
};
