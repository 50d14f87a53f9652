#include "console/ConsoleCommands.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace sim {

namespace {
// Help texts start in this column.
constexpr int SynopsisWidth = 25;
constexpr int MaxPauseMs = 10000;
// The speeds of the tool's port settings.
constexpr int LineSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
} // namespace

void ConsoleCommands::add(const QStringList &names, const QList<Help> &help, Run run)
{
    for (const QString &name : names)
        Q_ASSERT_X(!find(name), "ConsoleCommands::add", qPrintable(name));
    m_commands.append({names, help, std::move(run)});
}

void ConsoleCommands::addStatus(Status status)
{
    m_status.append(std::move(status));
}

const ConsoleCommands::Command *ConsoleCommands::find(const QString &name) const
{
    for (const Command &command : m_commands)
        if (command.names.contains(name, Qt::CaseInsensitive))
            return &command;
    return nullptr;
}

QString ConsoleCommands::help() const
{
    const QString indent(SynopsisWidth + 2, QLatin1Char(' '));
    QStringList lines{QStringLiteral("commands:")};
    for (const Command &command : m_commands) {
        for (const Help &h : command.help) {
            const QString synopsis = QStringLiteral("  ") + h.synopsis;
            if (h.text.isEmpty())
                lines << synopsis;
            else if (synopsis.size() < indent.size())
                lines << synopsis.leftJustified(indent.size()) + h.text;
            else
                lines << synopsis << indent + h.text;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList ConsoleCommands::status() const
{
    QStringList lines;
    for (const Status &status : m_status)
        lines << status();
    return lines;
}

std::optional<int> ConsoleCommands::number(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok, 0);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<bool> ConsoleCommands::onOff(const QString &text)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

QString ConsoleCommands::onOffText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

std::optional<int> ConsoleCommands::lineSpeed(const QString &text)
{
    const std::optional<int> baud = number(text, 1, 115200);
    if (!baud
        || std::find(std::begin(LineSpeeds), std::end(LineSpeeds), *baud) == std::end(LineSpeeds))
        return std::nullopt;
    return baud;
}

QString ConsoleCommands::lineSpeedsText()
{
    QStringList speeds;
    for (int baud : LineSpeeds)
        speeds << QString::number(baud);
    return speeds.join(QLatin1Char('|'));
}

std::optional<WireOutput> ConsoleCommands::wireOutput(const QStringList &words)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    WireOutput output;
    // A pause (+MS) starts a new piece; hexadecimal words add to the current one.
    bool paused = false;
    int pauseMs = 0;
    for (const QString &word : words) {
        if (word.startsWith(QLatin1Char('+'))) {
            const std::optional<int> ms = number(word.mid(1), 0, MaxPauseMs);
            if (!ms)
                return std::nullopt;
            paused = true;
            pauseMs = *ms;
            continue;
        }
        if (!hex.match(word).hasMatch())
            return std::nullopt;
        const QByteArray bytes = QByteArray::fromHex(word.toLatin1());
        if (paused || output.isEmpty())
            output.append({paused ? pauseMs : 0, bytes});
        else
            output.last().bytes += bytes;
        paused = false;
    }
    if (output.isEmpty() || paused)
        return std::nullopt;
    return output;
}

} // namespace sim
