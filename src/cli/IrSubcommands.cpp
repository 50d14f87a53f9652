// IR codes in and out without a board: conversions between the outside
// formats and the board's command files, decoding and encoding protocols.

#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "ir/IrFormats.h"
#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// What --to and --from take besides the text formats.
const QString singleCommandFormat = QStringLiteral("command");
const QString allCommandsFormat = QStringLiteral("commands");

QString formatList()
{
    return QStringLiteral("mode2, raw, pronto, flipper, lirc, command, commands");
}

// The input's text: a file, or standard input for "-". The outside formats
// are ASCII or UTF-8; a file that is not UTF-8 is read as Latin-1, which is
// what the board's names are.
std::optional<QString> readInput(const QString &path, QString *error)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// A name for a signal whose format carries none (Pronto, raw timings).
QString nameFromPath(const QString &path)
{
    const QString base
        = path == QLatin1String("-") ? QString() : QFileInfo(path).completeBaseName();
    return base.isEmpty() ? QStringLiteral("IR") : base;
}

class IrOutput
{
public:
    IrOutput(CtlContext &c, QString operation)
        : m_c(c)
        , m_op(std::move(operation))
    { }

    // Puts `text` where -o says, or on standard output; a write that fails
    // there (a full disk, a closed pipe) is an error either way.
    int writeText(const QString &text)
    {
        QString error;
        if (!OutputFile::writeWhole(target(), text.toUtf8(), &error))
            return m_c.out.outputFailed({m_op, -1, -1, StopCause::FileError, error});
        return ExitCode::Done;
    }

    // A board command file is written by its writer, which takes "-" for
    // standard output as every output does.
    template <class Write> int writeFile(Write write)
    {
        const Outcome<Done> written = write(target());
        return written ? ExitCode::Done : m_c.out.outputFailed(written.stopped());
    }

private:
    QString target() const
    {
        const QString output = m_c.options.value(QStringLiteral("output"));
        return output.isEmpty() ? QStringLiteral("-") : output;
    }

    CtlContext &m_c;
    QString m_op;
};

bool toStdout(const CtlContext &c)
{
    const QString target = c.options.value(QStringLiteral("output"));
    return target.isEmpty() || target == QLatin1String("-");
}

// Writes `buttons` as `format`; the notes of what could not be kept go to
// standard error.
int writeButtons(CtlContext &c, const QString &op, const QString &format,
    const QList<IrButton> &buttons, QJsonObject *summary)
{
    IrOutput output(c, op);
    if (format == singleCommandFormat) {
        if (buttons.size() != 1)
            return c.out.usage(op,
                QStringLiteral("a single-command file holds one signal; the input has %1 (pick "
                               "one with --button)")
                    .arg(buttons.size()));
        const IrResult<BoardCommand> command
            = IrBoard::fromSignal(buttons[0].first, buttons[0].second);
        if (!command)
            return c.out.usage(op, command.error());
        if (command->name != buttons[0].first)
            c.out.note(
                QStringLiteral("%1: nome tagliato a \"%2\"").arg(buttons[0].first, command->name));
        summary->insert(QStringLiteral("commands"), 1);
        return output.writeFile([&](const QString &file) {
            // No repeat: the board sends the code once per press.
            return CommandFiles::writeSingleCommandFile(file, command->name, QStringLiteral("0"),
                QString::number(command->carrierKHz), QString::number(command->frame.size()),
                CommandCodec::bytesToHexText(command->frame));
        });
    }
    if (format == allCommandsFormat) {
        const BoardCommandSet set = IrBoard::fromSignals(buttons);
        QJsonArray notes;
        for (const QString &note : set.notes) {
            c.out.note(note);
            notes.append(note);
        }
        if (set.commands.isEmpty())
            return c.out.usage(op, QStringLiteral("no signal of the input can become a command"));
        QList<IrCommand> commands;
        for (const BoardCommand &b : set.commands) {
            IrCommand command;
            command.index = int(commands.size()) + 1;
            command.name = b.name;
            command.carrierKHz = b.carrierKHz;
            command.frame = b.frame;
            command.length = int(b.frame.size());
            commands << command;
        }
        summary->insert(QStringLiteral("commands"), int(commands.size()));
        summary->insert(QStringLiteral("notes"), notes);
        return output.writeFile([&](const QString &file) {
            return CommandFiles::writeAllCommandsFile(file, commands);
        });
    }
    const std::optional<IrFormat> textFormat = IrFormats::fromName(format);
    if (!textFormat)
        return c.out.usage(
            op, QStringLiteral("unknown format %1 (one of %2)").arg(format, formatList()));
    const IrResult<QString> text = IrFormats::write(*textFormat, buttons);
    if (!text)
        return c.out.usage(op, text.error());
    summary->insert(QStringLiteral("signals"), int(buttons.size()));
    return output.writeText(text.value());
}

// The commands of one of the board's own files as signals: an all-commands
// file (export) or a single-command file (SAVE COMMAND).
std::optional<QList<IrButton>> readBoardFile(
    CtlContext &c, const QString &op, const QString &path, bool allCommands, int *code)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *code = c.out.stopped({op, -1, -1, StopCause::FileError,
            QStringLiteral("%1: %2").arg(path, file.errorString())});
        return std::nullopt;
    }
    QList<IrCommand> commands;
    if (allCommands) {
        Outcome<QList<IrCommand>> read = CommandFiles::readAllCommandsFile(file);
        if (!read) {
            *code = c.out.usage(op,
                QStringLiteral("%1: command %2: %3")
                    .arg(path)
                    .arg(read.stopped().index)
                    .arg(read.stopped().message));
            return std::nullopt;
        }
        commands = *read;
    } else {
        const SingleCommandFile single = CommandFiles::readSingleCommand(file);
        bool hex = false;
        bool number = false;
        IrCommand command;
        command.name = single.name.value_or(QString());
        command.carrierKHz = single.carrier.value_or(QString()).trimmed().toInt(&number);
        command.frame = CommandCodec::hexPairBytes(single.frame, &hex);
        if (!number || command.carrierKHz < 1 || command.carrierKHz > 255 || !hex) {
            *code = c.out.usage(op,
                QStringLiteral("%1: not a single-command file with a carrier (1-255 kHz) and a "
                               "hexadecimal frame")
                    .arg(path));
            return std::nullopt;
        }
        commands << command;
    }
    QList<IrButton> buttons;
    for (const IrCommand &command : commands) {
        if (command.frame.isEmpty())
            continue;
        buttons << IrButton{
            command.name.trimmed(), IrFrame::toSignal(command.frame, command.carrierKHz * 1000)};
    }
    return buttons;
}

// The input's signals, named; bad input is a usage error (exit 2).
std::optional<QList<IrButton>> readButtons(CtlContext &c, const QString &op, int *code)
{
    const QString path = c.options.args.value(1);
    std::optional<IrFormat> from;
    if (c.options.has(QStringLiteral("from"))) {
        const QString name = c.options.value(QStringLiteral("from"));
        from = IrFormats::fromName(name);
        if (!from && (name == singleCommandFormat || name == allCommandsFormat)) {
            std::optional<QList<IrButton>> buttons
                = readBoardFile(c, op, path, name == allCommandsFormat, code);
            if (buttons && buttons->isEmpty()) {
                *code = c.out.usage(op, QStringLiteral("%1: no signal in it").arg(path));
                return std::nullopt;
            }
            return buttons;
        }
        if (!from) {
            *code = c.out.usage(op, QStringLiteral("--from must be one of %1").arg(formatList()));
            return std::nullopt;
        }
    }
    QString error;
    const std::optional<QString> text = readInput(path, &error);
    if (!text) {
        *code = c.out.stopped({op, -1, -1, StopCause::FileError, error});
        return std::nullopt;
    }
    // The board's own files say what they are on their first line.
    if (!from && path != QLatin1String("-")) {
        const QString first = text->section(u'\n', 0, 0).trimmed();
        if (first == QLatin1String("[INDEX]") || first == QLatin1String("[NAME]")) {
            std::optional<QList<IrButton>> buttons
                = readBoardFile(c, op, path, first == QLatin1String("[INDEX]"), code);
            if (buttons && buttons->isEmpty()) {
                *code = c.out.usage(op, QStringLiteral("%1: no signal in it").arg(path));
                return std::nullopt;
            }
            return buttons;
        }
    }
    if (!from && !IrFormats::detect(*text)) {
        *code = c.out.usage(
            op, QStringLiteral("%1: not a Pronto, mode2, raw, LIRC or Flipper text").arg(path));
        return std::nullopt;
    }
    IrResult<QList<IrButton>> read = IrFormats::read(*text, from);
    if (!read) {
        *code = c.out.usage(op, QStringLiteral("%1: %2").arg(path, read.error()));
        return std::nullopt;
    }
    QList<IrButton> buttons = read.value();
    // Pronto and raw timings carry no name: the file's gives one.
    const IrFormat format = from ? *from : *IrFormats::detect(*text);
    if (format == IrFormat::Pronto || format == IrFormat::Raw || format == IrFormat::Mode2) {
        for (IrButton &b : buttons)
            b.first.clear();
    }
    if (buttons.isEmpty()) {
        *code = c.out.usage(op, QStringLiteral("%1: no signal in it").arg(path));
        return std::nullopt;
    }
    for (IrButton &b : buttons) {
        if (b.first.isEmpty())
            b.first = nameFromPath(path);
    }
    return buttons;
}

QJsonObject codeJson(const IrCode &code)
{
    return QJsonObject{{QStringLiteral("protocol"), IrProtocols::name(code.protocol)},
        {QStringLiteral("address"), qint64(code.address)},
        {QStringLiteral("command"), qint64(code.command)},
        {QStringLiteral("toggle"), code.toggle < 0 ? QJsonValue() : QJsonValue(code.toggle)}};
}

int convert(CtlContext &c)
{
    const QString op = QStringLiteral("ir convert");
    if (c.options.args.size() != 2)
        return c.out.usage(op, QStringLiteral("tevo7ctl ir convert INPUT --to FORMAT"));
    const QString to = c.options.value(QStringLiteral("to"));
    if (to.isEmpty())
        return c.out.usage(op, QStringLiteral("--to FORMAT is needed (%1)").arg(formatList()));
    if (to != singleCommandFormat && to != allCommandsFormat && !IrFormats::fromName(to))
        return c.out.usage(op, QStringLiteral("--to must be one of %1").arg(formatList()));
    int code = ExitCode::Done;
    std::optional<QList<IrButton>> buttons = readButtons(c, op, &code);
    if (!buttons)
        return code;
    if (c.options.has(QStringLiteral("button"))) {
        const QString wanted = c.options.value(QStringLiteral("button"));
        QList<IrButton> picked;
        for (const IrButton &b : *buttons) {
            if (b.first == wanted) {
                picked << b;
                break;
            }
        }
        if (picked.isEmpty())
            return c.out.usage(
                op, QStringLiteral("no button %1 in %2").arg(wanted, c.options.args[1]));
        buttons = picked;
    }
    QJsonObject summary{{QStringLiteral("format"), to}};
    const int written = writeButtons(c, op, to, *buttons, &summary);
    if (written != ExitCode::Done)
        return written;
    if (!toStdout(c))
        c.out.document(summary);
    return ExitCode::Done;
}

int decode(CtlContext &c)
{
    const QString op = QStringLiteral("ir decode");
    if (c.options.args.size() != 2)
        return c.out.usage(op, QStringLiteral("tevo7ctl ir decode INPUT [--json]"));
    int code = ExitCode::Done;
    const std::optional<QList<IrButton>> buttons = readButtons(c, op, &code);
    if (!buttons)
        return code;
    QJsonArray list;
    for (const auto &[name, signal] : *buttons) {
        const IrCode decoded = IrProtocols::decode(signal);
        c.out.line(buttons->size() > 1 ? name + u'\t' + IrProtocols::describe(decoded)
                                       : IrProtocols::describe(decoded));
        QJsonObject entry = codeJson(decoded);
        // A remote's buttons say which is which.
        if (buttons->size() > 1)
            entry.insert(QStringLiteral("name"), name);
        list.append(entry);
    }
    c.out.document(list);
    return ExitCode::Done;
}

int encode(CtlContext &c)
{
    const QString op = QStringLiteral("ir encode");
    if (c.options.args.size() != 2)
        return c.out.usage(op,
            QStringLiteral("tevo7ctl ir encode PROTOCOL --address A --command C "
                           "[--repeats N] --to FORMAT"));
    const std::optional<IrProtocol> protocol = IrProtocols::fromName(c.options.args[1]);
    if (!protocol || *protocol == IrProtocol::Unknown) {
        QStringList names;
        for (IrProtocol p : IrProtocols::all())
            names << IrProtocols::name(p);
        return c.out.usage(op,
            QStringLiteral("unknown protocol %1 (one of %2)")
                .arg(c.options.args[1], names.join(QStringLiteral(", "))));
    }
    const std::optional<quint32> address
        = IrProtocols::codeNumber(c.options.value(QStringLiteral("address")));
    const std::optional<quint32> command
        = IrProtocols::codeNumber(c.options.value(QStringLiteral("command")));
    if (!c.options.has(QStringLiteral("address")) || !address)
        return c.out.usage(op, QStringLiteral("--address must be a number (decimal or 0x hex)"));
    if (!c.options.has(QStringLiteral("command")) || !command)
        return c.out.usage(op, QStringLiteral("--command must be a number (decimal or 0x hex)"));
    const auto repeats = c.options.has(QStringLiteral("repeats"))
        ? wholeNumber(c.options.value(QStringLiteral("repeats")), 0, 100)
        : std::optional<int>(0);
    if (!repeats)
        return c.out.usage(op, QStringLiteral("--repeats must be 0 to 100"));
    const QString to = c.options.value(QStringLiteral("to"));
    if (to.isEmpty())
        return c.out.usage(op, QStringLiteral("--to FORMAT is needed (%1)").arg(formatList()));
    const IrResult<IrSignal> signal = IrProtocols::encode(*protocol, *address, *command, *repeats);
    if (!signal)
        return c.out.usage(op, signal.error());
    const QString name
        = QStringLiteral("%1_%2_%3").arg(IrProtocols::name(*protocol)).arg(*address).arg(*command);
    QJsonObject summary{{QStringLiteral("format"), to}};
    const int written = writeButtons(c, op, to, {IrButton{name, signal.value()}}, &summary);
    if (written != ExitCode::Done)
        return written;
    if (!toStdout(c))
        c.out.document(summary);
    return ExitCode::Done;
}

} // namespace

namespace handlers {

int ir(CtlContext &c)
{
    const QString action = c.options.args.value(0);
    if (action == QLatin1String("convert"))
        return convert(c);
    if (action == QLatin1String("decode"))
        return decode(c);
    if (action == QLatin1String("encode"))
        return encode(c);
    return c.out.usage(
        QStringLiteral("ir"), QStringLiteral("tevo7ctl ir convert|decode|encode ... (try --help)"));
}

} // namespace handlers
