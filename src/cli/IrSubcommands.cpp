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

// The input's bytes: a file, or standard input for "-"; refused before it is
// read whole when it is larger than any IR file.
std::optional<QByteArray> readInput(const QString &path, QString *error)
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
    const qint64 limit = IrFormats::maxInputBytes;
    if (!file.isSequential() && file.size() > limit) {
        *error = QStringLiteral("%1: %2 byte, more than any IR file (%3 MiB at most)")
                     .arg(path)
                     .arg(file.size())
                     .arg(limit / (1024 * 1024));
        return std::nullopt;
    }
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        *error = QStringLiteral("%1: more than %2 MiB, more than any IR file")
                     .arg(path)
                     .arg(limit / (1024 * 1024));
        return std::nullopt;
    }
    return bytes;
}

// The outside formats are ASCII or UTF-8; a file that is not UTF-8 is read as
// Latin-1, which is what the board's names are.
QString textOf(const QByteArray &bytes)
{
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
    const QList<IrButton> &buttons, const QString &remote, QJsonObject *summary)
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
    const IrResult<QString> text = IrFormats::write(*textFormat, buttons, remote);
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

// The input's signals, named, with what was left out of it.
struct Input
{
    QList<IrButton> buttons;
    QStringList notes;
    QString remote; // a lircd.conf's one remote
};

// A board file through a scratch copy, for standard input.
std::optional<QList<IrButton>> readBoardBytes(CtlContext &c, const QString &op, const QString &path,
    const QByteArray &bytes, bool allCommands, int *code)
{
    if (path != QLatin1String("-"))
        return readBoardFile(c, op, path, allCommands, code);
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("input.txt"));
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *code = c.out.stopped({op, -1, -1, StopCause::FileError, file.errorString()});
        return std::nullopt;
    }
    file.close();
    return readBoardFile(c, op, copy, allCommands, code);
}

// Bad input, or input with nothing readable, is a usage error (exit 2).
std::optional<Input> readButtons(CtlContext &c, const QString &op, int *code)
{
    const QString path = c.options.args.value(1);
    std::optional<IrFormat> from;
    std::optional<bool> boardFile; // all commands, or one
    if (c.options.has(QStringLiteral("from"))) {
        const QString name = c.options.value(QStringLiteral("from"));
        from = IrFormats::fromName(name);
        if (!from && (name == singleCommandFormat || name == allCommandsFormat))
            boardFile = name == allCommandsFormat;
        else if (!from) {
            *code = c.out.usage(op, QStringLiteral("--from must be one of %1").arg(formatList()));
            return std::nullopt;
        }
    }
    QString error;
    const std::optional<QByteArray> bytes = readInput(path, &error);
    if (!bytes) {
        *code = c.out.stopped({op, -1, -1, StopCause::FileError, error});
        return std::nullopt;
    }
    const QString text = textOf(*bytes);
    // The board's own files say what they are on their first line.
    if (!from && !boardFile) {
        const QString first = text.section(u'\n', 0, 0).trimmed();
        if (first == QLatin1String("[INDEX]") || first == QLatin1String("[NAME]"))
            boardFile = first == QLatin1String("[INDEX]");
    }
    Input input;
    if (boardFile) {
        std::optional<QList<IrButton>> buttons
            = readBoardBytes(c, op, path, *bytes, *boardFile, code);
        if (!buttons)
            return std::nullopt;
        input.buttons = *buttons;
    } else {
        if (!from && !IrFormats::detect(text)) {
            *code = c.out.usage(
                op, QStringLiteral("%1: not a Pronto, mode2, raw, LIRC or Flipper text").arg(path));
            return std::nullopt;
        }
        IrReadInfo info;
        IrResult<QList<IrButton>> read = IrFormats::read(text, from, &info);
        if (!read) {
            *code = c.out.usage(op, QStringLiteral("%1: %2").arg(path, read.error()));
            return std::nullopt;
        }
        input.buttons = read.value();
        input.notes = info.notes;
        input.remote = info.remote;
        // Pronto codes and recordings carry no name: the file's gives one.
        const IrFormat format = from ? *from : *IrFormats::detect(text);
        if (format == IrFormat::Pronto || format == IrFormat::Raw || format == IrFormat::Mode2) {
            for (IrButton &b : input.buttons)
                b.first.clear();
        }
    }
    if (input.buttons.isEmpty()) {
        *code = c.out.usage(op, QStringLiteral("%1: no signal in it").arg(path));
        return std::nullopt;
    }
    int unnamed = 0;
    for (const IrButton &b : input.buttons)
        unnamed += b.first.isEmpty() ? 1 : 0;
    int n = 0;
    for (IrButton &b : input.buttons) {
        if (b.first.isEmpty())
            b.first = unnamed > 1 ? QStringLiteral("%1_%2").arg(nameFromPath(path)).arg(++n)
                                  : nameFromPath(path);
    }
    // One remote of several, or one button.
    if (c.options.has(QStringLiteral("remote"))) {
        const QString wanted = c.options.value(QStringLiteral("remote"));
        QList<IrButton> picked;
        const QString prefix = wanted + u'/';
        for (const IrButton &b : input.buttons) {
            if (b.first.startsWith(prefix))
                picked << IrButton{b.first.mid(prefix.size()), b.second};
            else if (input.remote == wanted)
                picked << b;
        }
        if (picked.isEmpty()) {
            *code = c.out.usage(op, QStringLiteral("no remote %1 in %2").arg(wanted, path));
            return std::nullopt;
        }
        input.buttons = picked;
        input.remote = wanted;
    }
    if (c.options.has(QStringLiteral("button"))) {
        const QString wanted = c.options.value(QStringLiteral("button"));
        QList<IrButton> picked;
        for (const IrButton &b : input.buttons) {
            const bool same = b.first == wanted
                || (!input.remote.isEmpty() && input.remote + u'/' + b.first == wanted);
            if (same) {
                picked << b;
                break;
            }
        }
        if (picked.isEmpty()) {
            *code = c.out.usage(op, QStringLiteral("no button %1 in %2").arg(wanted, path));
            return std::nullopt;
        }
        input.buttons = picked;
    }
    return input;
}

// Each entry left out, on standard error and in the JSON document.
QJsonArray reportNotes(CtlContext &c, const QStringList &notes)
{
    QJsonArray out;
    for (const QString &note : notes) {
        c.out.note(note);
        out.append(note);
    }
    return out;
}

// Language-neutral: an unknown protocol, and the address and command of a
// lone repeat code, are null.
QJsonObject codeJson(const IrCode &code)
{
    const bool hasCode = code.known() && !code.repeatCodeOnly;
    QJsonObject parameters;
    for (const auto &[name, value] : code.parameters)
        parameters.insert(name, value);
    QJsonObject out{
        {QStringLiteral("protocol"), code.known() ? QJsonValue(code.protocol) : QJsonValue()},
        {QStringLiteral("repeat_only"), code.repeatCodeOnly},
        {QStringLiteral("address"), hasCode ? QJsonValue(qint64(code.address)) : QJsonValue()},
        {QStringLiteral("command"), hasCode ? QJsonValue(qint64(code.command)) : QJsonValue()},
        {QStringLiteral("toggle"), code.toggle < 0 ? QJsonValue() : QJsonValue(code.toggle)},
        {QStringLiteral("repeats"), code.repeats},
        {QStringLiteral("parameters"), hasCode ? QJsonValue(parameters) : QJsonValue()}};
    if (!code.known()) {
        out.insert(QStringLiteral("unit_us"), code.unitUs);
        out.insert(QStringLiteral("header_us"),
            code.headerMarkUs ? QJsonValue(QJsonArray{code.headerMarkUs, code.headerSpaceUs})
                              : QJsonValue());
        out.insert(QStringLiteral("bits"), code.bits);
    }
    return out;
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
    const std::optional<Input> input = readButtons(c, op, &code);
    if (!input)
        return code;
    QJsonObject summary{{QStringLiteral("format"), to}};
    const QJsonArray notes = reportNotes(c, input->notes);
    const int written = writeButtons(c, op, to, input->buttons, input->remote, &summary);
    if (written != ExitCode::Done)
        return written;
    if (!notes.isEmpty()) {
        QJsonArray all = summary.value(QStringLiteral("notes")).toArray();
        for (const QJsonValue &n : notes)
            all.append(n);
        summary.insert(QStringLiteral("notes"), all);
    }
    if (!toStdout(c))
        c.out.document(summary);
    return notes.isEmpty() ? ExitCode::Done : ExitCode::Refused;
}

int decode(CtlContext &c)
{
    const QString op = QStringLiteral("ir decode");
    if (c.options.args.size() != 2)
        return c.out.usage(op, QStringLiteral("tevo7ctl ir decode INPUT [--json]"));
    int code = ExitCode::Done;
    const std::optional<Input> input = readButtons(c, op, &code);
    if (!input)
        return code;
    const QJsonArray notes = reportNotes(c, input->notes);
    QJsonArray list;
    const bool several = input->buttons.size() > 1;
    for (const auto &[name, signal] : input->buttons) {
        const IrCode decoded = IrProtocols::decode(signal);
        c.out.line(several ? name + u'\t' + IrProtocols::describe(decoded)
                           : IrProtocols::describe(decoded));
        QJsonObject entry = codeJson(decoded);
        entry.insert(QStringLiteral("name"), name);
        list.append(entry);
    }
    c.out.document(
        QJsonObject{{QStringLiteral("signals"), list}, {QStringLiteral("notes"), notes}});
    return notes.isEmpty() ? ExitCode::Done : ExitCode::Refused;
}

// The table: name, IRP and parameters.
int protocols(CtlContext &c)
{
    QJsonArray list;
    for (const QString &name : IrProtocols::names()) {
        const std::optional<IrProtocolInfo> info = IrProtocols::info(name);
        if (!info)
            continue;
        c.out.line(
            QStringLiteral("%1\t%2\t%3").arg(info->name, info->irp, info->parameters.join(u' ')));
        list.append(
            QJsonObject{{QStringLiteral("name"), info->name}, {QStringLiteral("irp"), info->irp},
                {QStringLiteral("parameters"), QJsonArray::fromStringList(info->parameters)},
                {QStringLiteral("address"), info->address},
                {QStringLiteral("command"), info->command}});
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
    const std::optional<QString> protocol = IrProtocols::fromName(c.options.args[1]);
    if (!protocol)
        return c.out.usage(op,
            QStringLiteral("unknown protocol %1 (one of %2)")
                .arg(c.options.args[1], IrProtocols::names().join(QStringLiteral(", "))));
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
    const QString name = QStringLiteral("%1_%2_%3").arg(*protocol).arg(*address).arg(*command);
    QJsonObject summary{{QStringLiteral("format"), to}};
    const int written
        = writeButtons(c, op, to, {IrButton{name, signal.value()}}, QString(), &summary);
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
    if (action == QLatin1String("protocols"))
        return protocols(c);
    return c.out.usage(QStringLiteral("ir"),
        QStringLiteral("tevo7ctl ir convert|decode|encode|protocols ... (try --help)"));
}

} // namespace handlers
