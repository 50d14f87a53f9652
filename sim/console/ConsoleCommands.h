#pragma once

#include "line/Wire.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace sim {

// The operator's console commands as the simulator and each device declare
// them: names, help lines and what each does, plus the lines each adds to
// the status. The console only collects them and dispatches.
class ConsoleCommands
{
public:
    // What a command prints; `args` are the words after its name.
    using Run = std::function<QString(const QStringList &args)>;
    using Status = std::function<QStringList()>;

    struct Help
    {
        // "fault NAME [always]"; empty continues the text of the line above.
        // A synopsis too long for its column gets the text on a line of its own.
        QString synopsis;
        QString text;
    };
    struct Command
    {
        // The name the help shows, then its aliases.
        QStringList names;
        QList<Help> help;
        Run run;
    };

    // A name may be declared once; names are matched without regard to case.
    // A name of two words ("fault receiver") takes the lines that start with
    // both.
    void add(const QStringList &names, const QList<Help> &help, Run run);
    void addStatus(Status status);

    const Command *find(const QString &name) const;
    // "commands:" and every help line, in the order declared.
    QString help() const;
    QStringList status() const;

    // Argument helpers for the declarations.
    static std::optional<int> number(const QString &text, int min, int max);
    static std::optional<bool> onOff(const QString &text);
    static QString onOffText(bool on);
    // One of the speeds the tool's port settings offer, 2400 to 115200 baud.
    static std::optional<int> lineSpeed(const QString &text);
    // "2400|4800|...|115200"
    static QString lineSpeedsText();
    // Bytes in hex, "85 03 64" or "850364", each "+MS" pausing MS ms before
    // the bytes after it; nothing when a word is neither.
    static std::optional<WireOutput> wireOutput(const QStringList &words);

private:
    QList<Command> m_commands;
    QList<Status> m_status;
};

} // namespace sim
