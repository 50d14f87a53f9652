#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// One subcommand of tevo7ctl as the help lists it and the parser checks it.
struct Subcommand
{
    QString name;
    QString synopsis; // the arguments after the name, e.g. "N [--save FILE]"
    QString summary;
    QStringList options; // its own options, besides the common ones
    int minArgs = 0;
    int maxArgs = 0; // -1: any number
};

const QList<Subcommand> &subcommands();
const Subcommand *findSubcommand(const QString &name);

// The command line, parsed: the subcommand, its arguments and the options.
// Options may stand anywhere, as "--name value" or "--name=value".
class CtlOptions
{
public:
    static CtlOptions parse(const QStringList &arguments);

    QString command;
    QStringList args;
    bool help = false;
    bool version = false;
    // Why the command line cannot be run; empty when it can.
    QString error;

    bool has(const QString &name) const { return m_values.contains(name); }
    QString value(const QString &name) const { return m_values.value(name); }
    // Every value of an option given more than once (--board), in order.
    QStringList values(const QString &name) const { return m_lists.value(name); }

private:
    QMap<QString, QString> m_values;
    QMap<QString, QStringList> m_lists;
};

QString helpText();
// One subcommand's synopsis, options, an example and the exit codes.
QString subcommandHelp(const Subcommand &sub);

// A whole number in [min, max] written in decimal, or nothing.
std::optional<int> wholeNumber(const QString &text, int min, int max);
