#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace sim {

// Misbehaviour put on a device's answers on demand.
// Silence, Busy and Refused stand for a device that did not take the request:
// it is not carried out. The others spoil an answer on its way back: the
// request is carried out and only what the tool receives is wrong.
enum class Fault {
    Silence, // no answer
    WrongCrc, // the answer's CRC does not hold
    Busy, // function 0xFF answer
    Refused, // function 0x00 answer
    Split, // the answer in one-byte pieces with short pauses
    ExtraBytes, // bytes after the answer
    DoubleAnswer, // the answer twice in one piece
};

enum class FaultScope { NextAnswer, UntilCleared };

class Faults
{
public:
    static constexpr int SplitPauseMs = 2;

    void set(Fault fault, FaultScope scope = FaultScope::NextAnswer);
    void clear(Fault fault);
    void clearAll();
    bool isActive(Fault fault) const;
    bool isEmpty() const { return m_active.empty(); }
    // True when the fault applies to this answer; a one-shot fault is used up.
    bool take(Fault fault);
    // "busy (next answer), split (until cleared)", or "none".
    QString describe() const;

    static QString name(Fault fault);
    static std::optional<Fault> fromName(const QString &name);
    static QStringList names();

private:
    std::map<Fault, FaultScope> m_active;
};

} // namespace sim
