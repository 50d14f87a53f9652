#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace sim {

// Misbehaviour put on a line's answers on demand.
// Silence, Busy and Refused stand for a device that did not take the request:
// it is not carried out. The others spoil an answer on its way back: the
// request is carried out and only what the tool receives is wrong. Vanish
// unplugs the line when a request arrives, before anything answers it.
enum class Fault {
    Silence, // no answer
    WrongCrc, // the answer's CRC does not hold
    Busy, // function 0xFF answer
    Refused, // function 0x00 answer
    Split, // the answer in one-byte pieces with short pauses
    Partial, // the answer's first half; the rest never comes
    ExtraBytes, // bytes after the answer
    DoubleAnswer, // the answer twice in one piece
    Vanish, // the port closes under the tool
};

enum class FaultScope { NextAnswer, UntilCleared };

// The faults set, each acting once or until cleared, at once or only after a
// number of further requests have gone by untouched ("silent from the 50th
// request on").
class Faults
{
public:
    static constexpr int SplitPauseMs = 2;

    // `fault` acts once `afterRequests` further requests have reached the
    // line's devices: with 0 it acts on the next answer, the one being made
    // included.
    void set(Fault fault, FaultScope scope = FaultScope::NextAnswer, int afterRequests = 0);
    void clear(Fault fault);
    void clearAll();
    // Set, whether it acts yet or still waits for its requests.
    bool isSet(Fault fault) const;
    // Set and acting on the request being answered now.
    bool isActive(Fault fault) const;
    bool isEmpty() const { return m_set.empty(); }
    // A request reached a device of the line: faults waiting count it.
    void requestArrived() { ++m_requests; }
    // True when the fault acts on this request; a one-shot fault is used up.
    bool take(Fault fault);
    // "busy (next answer), silence (until cleared, after 49 more requests)",
    // or "none".
    QString describe() const;

    static QString name(Fault fault);
    static std::optional<Fault> fromName(const QString &name);
    static QStringList names();

private:
    struct Setting
    {
        FaultScope scope = FaultScope::NextAnswer;
        // The count of arrived requests from which the fault acts.
        qint64 actsFrom = 0;
    };

    std::map<Fault, Setting> m_set;
    qint64 m_requests = 0;
};

} // namespace sim
