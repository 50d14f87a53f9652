#pragma once

#include "line/Wire.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace sim {

class ConsoleCommands;
class SerialLine;

// One device at the far end of a line: it answers the request frames the line
// routes to it, may put bytes on the line of its own accord, tells the
// operator what it did and declares the console commands that set it up.
class Device
{
public:
    virtual ~Device() = default;

    // Names the device in the traffic log: "board", "plc"...
    virtual QString name() const = 0;
    // The answer to an intact request frame routed here, or nothing when the
    // device stays silent.
    virtual std::optional<QByteArray> handleRequest(const QByteArray &request) = 0;
    // "read command 5 block 0", "PLC run"...
    virtual QString describeRequest(const QByteArray &request) const = 0;
    // Its console commands and status lines; none by default.
    virtual void declareCommands(ConsoleCommands &commands);

    // How long the answer just made waits before it leaves, e.g. while a
    // block is flashed; taking it sets it back to 0.
    int takeAnswerPause() { return std::exchange(m_answerPauseMs, 0); }

    // The line the device sits on; null until a line takes it.
    SerialLine *line() const { return m_line; }
    void setLine(SerialLine *line) { m_line = line; }

protected:
    // Bytes for the tool that no request asked for, queued after whatever is
    // still going out.
    void sendUnprompted(const WireOutput &output);
    // Runs `action` once the answer being made has left the line, for a
    // change the device makes only after answering (a new line speed).
    void afterAnswer(std::function<void()> action);
    // The answer being made leaves `ms` later than it would.
    void pauseBeforeAnswer(int ms) { m_answerPauseMs = ms; }
    // Something worth telling the operator: stored, transmitted...
    void note(const QString &text) const;

private:
    SerialLine *m_line = nullptr;
    int m_answerPauseMs = 0;
};

} // namespace sim
