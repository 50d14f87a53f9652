#pragma once

#include "console/ConsoleCommands.h"

#include <QObject>
#include <QString>

namespace sim {

class Simulator;

// The operator's line commands. The simulator and its devices declare them;
// the console reads a line, finds its command and returns the text to print,
// so the same console serves stdin and tests.
class Console : public QObject
{
    Q_OBJECT
public:
    explicit Console(Simulator &simulator, QObject *parent = nullptr);

    QString execute(const QString &line);
    QString help() const { return m_commands.help(); }

    // Print every request and answer, not only events.
    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }

signals:
    void quitRequested();

private:
    ConsoleCommands m_commands;
    bool m_verbose = true;
};

} // namespace sim
