// The command memory, command files and transmission subcommands: the same
// operations the write/read panel, the list window and the transmission
// panel run.

#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

constexpr int allCommands = 255;

QJsonObject commandJson(const IrCommand &command, bool withFrame)
{
    QJsonObject o{{QStringLiteral("index"), command.index}, {QStringLiteral("name"), command.name},
        {QStringLiteral("repeat"), command.repeatMs},
        {QStringLiteral("carrier"), command.carrierKHz},
        {QStringLiteral("length"), command.length}};
    if (withFrame)
        o.insert(QStringLiteral("frame"), CommandCodec::bytesToHexText(command.frame).toUpper());
    return o;
}

QString commandLine(const IrCommand &command)
{
    return QStringLiteral("%1\t%2\trepeat %3 ms\t%4 kHz\t%5 bytes")
        .arg(command.index)
        .arg(command.name)
        .arg(command.repeatMs)
        .arg(command.carrierKHz)
        .arg(command.length);
}

// The board's command memory and what runs through it, on the bench's link.
struct Engine
{
    explicit Engine(CtlBench &bench)
        : memory(bench.link())
        , files(memory)
        , transmission(memory)
    { }
    CommandMemory memory;
    CommandFiles files;
    IrTransmission transmission;
};

std::optional<int> commandIndex(const QString &text)
{
    return wholeNumber(text, CommandCodec::firstIndex, CommandCodec::lastIndex);
}

QString indexError(const QString &text)
{
    return QStringLiteral("indice errato: %1 (da %2 a %3)")
        .arg(text)
        .arg(CommandCodec::firstIndex)
        .arg(CommandCodec::lastIndex);
}

QJsonArray indexArray(const QList<int> &indices)
{
    QJsonArray array;
    for (int index : indices)
        array.append(index);
    return array;
}

// "1-27 30 32-33": indices in order, runs joined.
QString indexRanges(const QList<int> &indices)
{
    QStringList parts;
    for (qsizetype i = 0; i < indices.size();) {
        qsizetype j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1)
            ++j;
        parts << (j == i ? QString::number(indices[i])
                         : QStringLiteral("%1-%2").arg(indices[i]).arg(indices[j]));
        i = j + 1;
    }
    return parts.join(u' ');
}

QString oneLine(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(u'\n', u' ')
        .simplified();
}

} // namespace

namespace handlers {

int read(CtlContext &c)
{
    const QString op = QStringLiteral("read");
    const auto index = commandIndex(c.options.args[0]);
    if (!index)
        return c.out.usage(op, indexError(c.options.args[0]));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<IrCommand> command = e.memory.readCommand(*index);
    if (!command)
        return c.out.stopped(command.stopped());
    c.out.line(commandLine(*command));
    c.out.line(CommandCodec::bytesToHexText(command->frame).toUpper());
    c.out.document(commandJson(*command, true));
    return ExitCode::Done;
}

int list(CtlContext &c)
{
    const QString op = QStringLiteral("list");
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<QList<IrCommand>> commands = e.memory.listCommands(
        c.bench.progress(), [&](const IrCommand &command) { c.out.line(commandLine(command)); });
    if (!commands)
        return c.out.stopped(commands.stopped());
    QJsonArray list;
    for (const IrCommand &command : *commands)
        list.append(commandJson(command, false));
    c.out.document(list);
    return ExitCode::Done;
}

int write(CtlContext &c)
{
    const QString op = QStringLiteral("write");
    CommandFields fields;
    fields.index = c.options.args[0];
    if (c.options.has(QStringLiteral("file"))) {
        for (const char *own : {"name", "carrier", "repeat", "frame"}) {
            if (c.options.has(QLatin1String(own)))
                return c.out.usage(op,
                    QStringLiteral("--file takes the whole command; no --%1")
                        .arg(QLatin1String(own)));
        }
        const Outcome<SingleCommandFile> file
            = CommandFiles::readSingleCommandFile(c.options.value(QStringLiteral("file")));
        if (!file)
            return c.out.stopped(file.stopped());
        if (!file->name && !file->repeat && !file->carrier && !file->length
            && file->frame.isEmpty())
            return c.out.badInput(op,
                QStringLiteral("%1 is not a single-command file (no [NAME], [REPEAT], "
                               "[CARRIER], [LEN] or [FRAME])")
                    .arg(c.options.value(QStringLiteral("file"))));
        fields.name = file->name.value_or(QString());
        fields.repeat = file->repeat.value_or(QString());
        fields.carrier = file->carrier.value_or(QString());
        fields.length = file->length.value_or(QString());
        fields.frame = file->frame;
    } else {
        for (const char *needed : {"name", "carrier", "repeat", "frame"}) {
            if (!c.options.has(QLatin1String(needed)))
                return c.out.usage(
                    op, QStringLiteral("write needs --%1 (or --file)").arg(QLatin1String(needed)));
        }
        fields.name = c.options.value(QStringLiteral("name"));
        fields.repeat = c.options.value(QStringLiteral("repeat"));
        fields.carrier = c.options.value(QStringLiteral("carrier"));
        fields.frame = c.options.value(QStringLiteral("frame"));
    }
    const Outcome<IrCommand> command = CommandCodec::commandFromFields(fields);
    if (!command)
        return c.out.stopped(command.stopped());
    // A script's frame is taken as written: an odd digit count is refused
    // rather than completed with a "0" as the window's field does.
    if (fields.frame.size() % 2 != 0)
        return c.out.usage(op,
            QStringLiteral("the frame must be pairs of hex digits (%1 digits given)")
                .arg(fields.frame.size()));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<Done> written = e.memory.writeCommand(*command);
    if (!written)
        return c.out.stopped(written.stopped());
    c.out.line(
        QStringLiteral("command %1 written (%2 bytes)").arg(command->index).arg(command->length));
    c.out.document(commandJson(*command, true));
    return ExitCode::Done;
}

int deleteCommand(CtlContext &c)
{
    const QString op = QStringLiteral("delete");
    const bool all = c.options.args[0] == QLatin1String("all");
    const auto index = all ? std::optional<int>(allCommands) : commandIndex(c.options.args[0]);
    if (!index)
        return c.out.usage(op, indexError(c.options.args[0]));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<Done> deleted = e.memory.deleteCommand(*index);
    if (!deleted)
        return c.out.stopped(deleted.stopped());
    c.out.line(all ? QStringLiteral("every command deleted")
                   : QStringLiteral("command %1 deleted").arg(*index));
    c.out.document(QJsonObject{
        {QStringLiteral("deleted"), all ? QJsonValue(QStringLiteral("all")) : QJsonValue(*index)}});
    return ExitCode::Done;
}

int exportCommands(CtlContext &c)
{
    const QString op = QStringLiteral("export");
    const QString fileName = c.options.args[0];
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<int> exported = e.files.exportAllCommands(fileName, c.bench.progress());
    if (!exported && exported.stopped().cause == StopCause::FileError)
        return c.out.outputFailed(exported.stopped());
    if (!exported)
        return c.out.stopped(exported.stopped());
    c.out.line(QStringLiteral("%1 command(s) exported to %2").arg(*exported).arg(fileName));
    c.out.document(
        QJsonObject{{QStringLiteral("file"), fileName}, {QStringLiteral("commands"), *exported}});
    return ExitCode::Done;
}

int importCommands(CtlContext &c)
{
    const QString op = QStringLiteral("import");
    const QString fileName = c.options.args[0];
    // The whole file is read and checked before anything is sent: a file
    // that fails is refused with its line, and the board is left as it was.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return c.out.stopped({op, -1, -1, StopCause::FileError,
            QStringLiteral("%1: %2").arg(fileName, file.errorString())});
    if (!CommandFiles::startsAsAllCommandsFile(file))
        return c.out.badInput(op, QStringLiteral("%1 is not an all-commands file").arg(fileName));
    file.seek(0);
    const Outcome<QList<IrCommand>> commands = CommandFiles::readAllCommandsFile(file);
    if (!commands) {
        Stopped bad = commands.stopped();
        bad.operation = op;
        bad.message = QStringLiteral("%1: %2").arg(fileName, bad.message);
        return c.out.stopped(bad);
    }
    if (commands->isEmpty())
        return c.out.badInput(op, QStringLiteral("nessun comando nel file %1").arg(fileName));
    file.seek(0);
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    QList<Stopped> refused;
    QList<int> storedSoFar;
    QObject::connect(
        &e.files, &CommandFiles::commandRefused, &e.files, [&](const Stopped &refusal) {
            refused << refusal;
            c.out.progress(int(storedSoFar.size() + refused.size()), int(commands->size()));
            c.out.note(
                QStringLiteral("command %1 refused: %2").arg(refusal.index).arg(refusal.message));
        });
    QObject::connect(&e.files, &CommandFiles::commandStored, &e.files, [&](int index) {
        storedSoFar << index;
        c.out.progress(int(storedSoFar.size() + refused.size()), int(commands->size()));
    });
    // Progress in commands of the file, not in its bytes as the window's bar.
    c.bench.setProgressMap({});
    QJsonArray refusals;
    auto refusalsJson = [&] {
        for (const Stopped &r : refused)
            refusals.append(QJsonObject{{QStringLiteral("index"), r.index},
                {QStringLiteral("cause"), stopCauseName(r.cause)},
                {QStringLiteral("message"), oneLine(r.message)}});
    };
    // --replace: an index the board already holds is emptied first, so that
    // the file's command is stored there rather than refused.
    if (c.options.has(QStringLiteral("replace"))) {
        QList<int> deleted;
        for (const IrCommand &command : *commands) {
            const Outcome<IrCommand> held = e.memory.readHeader(command.index);
            if (!held && held.stopped().cause == StopCause::BoardSaidNo)
                continue;
            Outcome<Done> gone
                = held ? e.memory.deleteCommand(command.index) : Outcome<Done>(held.stopped());
            if (!gone) {
                c.out.setErrorDetails(
                    QJsonObject{{QStringLiteral("deleted"), indexArray(deleted)}});
                return c.out.stopped(gone.stopped());
            }
            deleted << command.index;
        }
        if (!deleted.isEmpty())
            c.out.note(QStringLiteral("deleted first: %1").arg(indexRanges(deleted)));
    }
    const Outcome<QList<int>> stored = e.files.importAllCommandsFrom(file, c.bench.progress());
    if (!stored) {
        // What the board holds now, so that a script can go on from there.
        refusalsJson();
        c.out.setErrorDetails(QJsonObject{{QStringLiteral("stored"), indexArray(storedSoFar)},
            {QStringLiteral("last_index"),
                storedSoFar.isEmpty() ? QJsonValue() : QJsonValue(storedSoFar.last())},
            {QStringLiteral("refused"), refusals}});
        c.out.line(storedSoFar.isEmpty()
                ? QStringLiteral("nothing was stored before the stop")
                : QStringLiteral("%1 command(s) stored before the stop: %2")
                      .arg(storedSoFar.size())
                      .arg(indexRanges(storedSoFar)));
        return c.out.stopped(stored.stopped());
    }
    refusalsJson();
    QStringList reasons;
    for (const Stopped &r : refused)
        reasons << QStringLiteral("%1: %2").arg(r.index).arg(oneLine(r.message));
    c.out.line(QStringLiteral("%1 command(s) imported, %2 refused%3")
                   .arg(stored->size())
                   .arg(refused.size())
                   .arg(reasons.isEmpty()
                           ? QString()
                           : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")))));
    c.out.document(QJsonObject{
        {QStringLiteral("stored"), indexArray(*stored)}, {QStringLiteral("refused"), refusals}});
    // A command the board would not take is a refusal the script must see.
    return refused.isEmpty() ? ExitCode::Done : ExitCode::Refused;
}

int free(CtlContext &c)
{
    const QString op = QStringLiteral("free");
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<int> percent = e.memory.freeMemory();
    if (!percent)
        return c.out.stopped(percent.stopped());
    c.out.line(QStringLiteral("%1%").arg(*percent));
    c.out.document(QJsonObject{{QStringLiteral("free"), *percent}});
    return ExitCode::Done;
}

int transmit(CtlContext &c)
{
    const QString op = QStringLiteral("transmit");
    QList<int> indices;
    for (const QString &arg : c.options.args) {
        const auto index = commandIndex(arg);
        if (!index)
            return c.out.usage(op, indexError(arg));
        indices << *index;
    }
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    // The board takes a transmit request for an empty slot and sends
    // nothing: each slot is looked at first, so that "transmitted" is true.
    for (int index : indices) {
        const Outcome<IrCommand> header = e.memory.readHeader(index);
        if (!header) {
            Stopped stop = header.stopped();
            stop.operation = op;
            if (stop.cause == StopCause::BoardSaidNo)
                stop.message = QStringLiteral("comando %1 non presente in memoria: nulla trasmesso")
                                   .arg(index);
            return c.out.stopped(stop);
        }
    }
    Outcome<Done> sent = Done{};
    if (indices.size() == 1) {
        sent = e.transmission.sendOneCommand(indices[0]);
    } else {
        // Several at once go as the transmission panel sends them: one mask
        // of eight 16-bit registers, bit 0 of register 0 for command 1.
        QList<quint16> masks(IrTransmission::registerCount, 0);
        for (int index : indices)
            masks[(index - 1) / 16] |= quint16(1u << ((index - 1) % 16));
        sent = e.transmission.sendCommandMask(masks);
    }
    if (!sent)
        return c.out.stopped(sent.stopped());
    QJsonArray list;
    QStringList texts;
    for (int index : indices) {
        list.append(index);
        texts << QString::number(index);
    }
    c.out.line(QStringLiteral("transmitted %1").arg(texts.join(u' ')));
    c.out.document(QJsonObject{{QStringLiteral("transmitted"), list}});
    return ExitCode::Done;
}

int testFrame(CtlContext &c)
{
    const QString op = QStringLiteral("test");
    bool ok = false;
    const QByteArray frame = CommandCodec::hexPairBytes(c.options.args[0], &ok);
    if (!ok || frame.isEmpty())
        return c.out.usage(op, QStringLiteral("the frame must be pairs of hex digits"));
    const auto carrier = wholeNumber(c.options.value(QStringLiteral("carrier")).isEmpty()
            ? QStringLiteral("38")
            : c.options.value(QStringLiteral("carrier")),
        1, 255);
    if (!carrier)
        return c.out.usage(op, QStringLiteral("--carrier must be 1 to 255 kHz"));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    Engine e(c.bench);
    const Outcome<Done> sent = e.transmission.testCommand(*carrier, frame, c.bench.progress());
    if (!sent)
        return c.out.stopped(sent.stopped());
    c.out.line(QStringLiteral("test frame of %1 bytes transmitted").arg(frame.size()));
    c.out.document(QJsonObject{
        {QStringLiteral("carrier"), *carrier}, {QStringLiteral("length"), int(frame.size())}});
    return ExitCode::Done;
}

} // namespace handlers

int saveCapture(CtlContext &c, const DecodedCapture &capture, const QString &fileName)
{
    // As SAVE COMMAND writes the workbench's command: no name, no repeat.
    const Outcome<Done> written = CommandFiles::writeSingleCommandFile(fileName, QString(),
        QStringLiteral("0"), QString::number(capture.carrierKHz),
        QString::number(capture.frameLength()), capture.frameText());
    if (!written)
        return c.out.stopped(written.stopped());
    c.out.note(QStringLiteral("saved to %1").arg(fileName));
    return ExitCode::Done;
}
