#include "console/Console.h"

#include "Simulator.h"

#include <QRegularExpression>

namespace sim {

Console::Console(Simulator &simulator, QObject *parent)
    : QObject(parent)
{
    using C = ConsoleCommands;
    m_commands.add({QStringLiteral("help"), QStringLiteral("?")},
        {{QStringLiteral("help"), QStringLiteral("this list")}},
        [this](const QStringList &) { return help(); });
    m_commands.add({QStringLiteral("status")},
        {{QStringLiteral("status"),
            QStringLiteral("address, speeds, mode, firmware, counters, PLC, faults, links")}},
        [this](const QStringList &) { return m_commands.status().join(QLatin1Char('\n')); });
    simulator.declareCommands(m_commands);
    m_commands.add({QStringLiteral("verbose")},
        {{QStringLiteral("verbose on|off"), QStringLiteral("print every request and answer")}},
        [this](const QStringList &args) {
            if (args.size() == 1 && C::onOff(args[0]))
                m_verbose = *C::onOff(args[0]);
            else if (!args.isEmpty())
                return QStringLiteral("usage: verbose on|off");
            return QStringLiteral("verbose %1").arg(C::onOffText(m_verbose));
        });
    m_commands.add({QStringLiteral("quit"), QStringLiteral("exit")},
        {{QStringLiteral("quit"), QStringLiteral("end the simulator (also: exit)")}},
        [this](const QStringList &) {
            emit quitRequested();
            return QStringLiteral("bye");
        });
}

QString Console::execute(const QString &line)
{
    QStringList words
        = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // A command of two words ("fault receiver") goes before one of its first.
    if (words.size() >= 2) {
        if (const ConsoleCommands::Command *command
            = m_commands.find(words[0] + QLatin1Char(' ') + words[1]))
            return command->run(words.mid(2));
    }
    const QString name = words.takeFirst().toLower();
    const ConsoleCommands::Command *command = m_commands.find(name);
    if (!command)
        return QStringLiteral("unknown command \"%1\"; type help").arg(name);
    return command->run(words);
}

} // namespace sim
