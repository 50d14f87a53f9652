#include "commands/CommandFiles.h"

#include "commands/CommandCodec.h"
#include "commands/CommandMemory.h"
#include "link/BoardLink.h"
#include "platform/Busy.h"
#include "platform/OperationProgress.h"
#include "platform/OutputFile.h"
#include "protocol/MemoryArea.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <memory>
#include <optional>

using namespace CommandCodec;

namespace {

constexpr int lastFileBlock = 255;

namespace Keyword {
const QString index = QStringLiteral("[INDEX]");
const QString configFrame = QStringLiteral("[CONFIG FRAME]");
const QString dataFrame = QStringLiteral("[DATA FRAME]");
const QString name = QStringLiteral("[NAME]");
const QString repeat = QStringLiteral("[REPEAT]");
const QString carrier = QStringLiteral("[CARRIER]");
const QString length = QStringLiteral("[LEN]");
const QString frame = QStringLiteral("[FRAME]");
} // namespace Keyword

// Lines of an 8-bit text file ended by CR LF or a lone LF.
class LineReader
{
public:
    explicit LineReader(QIODevice &device)
        : m_device(device)
    { }

    // False at the end of the file, with an empty line.
    bool next(QString *line)
    {
        if (m_device.atEnd()) {
            line->clear();
            return false;
        }
        QByteArray bytes = m_device.readLine();
        ++m_lineNumber;
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        *line = QString::fromLatin1(bytes);
        return true;
    }
    int position() const { return int(qMin<qint64>(m_device.pos(), INT_MAX)); }
    // The number of the line last read, from 1.
    int lineNumber() const { return m_lineNumber; }

private:
    QIODevice &m_device;
    int m_lineNumber = 0;
};

void writeLine(QIODevice &file, const QString &line)
{
    file.write(line.toLatin1() + "\r\n");
}

QString atLine(int line)
{
    return QStringLiteral("(riga %1 del file)").arg(line);
}

QByteArray commandBlock(int index, int block, const QByteArray &bytes)
{
    QByteArray data;
    data.append(MemoryArea::Command);
    data.append(char(index & 0xFF));
    data.append(char(block & 0xFF));
    return data + bytes;
}

// The lines of an all-commands file after its keywords, as the import and
// the plain read take them (a data block from its line already read, as the
// import skips the lines of a refused command unread): each gives the format error's message, or
// nothing when the line is good.
std::optional<QString> readIndexLine(LineReader &reader, int *index)
{
    QString line;
    reader.next(&line);
    *index = hexToValue(line, 2);
    if (*index < firstIndex || *index > lastIndex)
        return QStringLiteral("Index error");
    return std::nullopt;
}

std::optional<QString> readConfigLine(LineReader &reader, QByteArray *config)
{
    QString line;
    reader.next(&line);
    bool ok = false;
    *config = hexPairBytes(line, &ok);
    if (!ok)
        return QStringLiteral("Config data frame error");
    if (config->size() != configFrameSize)
        return QStringLiteral("Length config data frame error");
    return std::nullopt;
}

std::optional<QString> dataBlockOf(const QString &line, QByteArray *block)
{
    bool ok = false;
    *block = hexPairBytes(line, &ok);
    if (!ok)
        return QStringLiteral("Data frame error");
    if (block->size() != blockSize)
        return QStringLiteral("Length data frame error");
    return std::nullopt;
}

} // namespace

CommandFiles::CommandFiles(CommandMemory &memory, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
{ }

Outcome<int> CommandFiles::exportAllCommands(const QString &fileName, OperationProgress &progress)
{
    const QString operation = QStringLiteral("export");
    // Written aside and put in place only when complete: an export that stops
    // part-way leaves whatever file was there as it was.
    OutputFile file(fileName);
    if (!file.open())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    const Outcome<QList<CommandRecord>> records
        = m_memory.readAllRecords(progress, [&file](const CommandRecord &record) {
              QIODevice &out = file.device();
              writeLine(out, QStringLiteral("[INDEX]"));
              writeLine(
                  out, QStringLiteral("%1").arg(record.index, 2, 16, QLatin1Char('0')).toUpper());
              writeLine(out, QStringLiteral("[CONFIG FRAME]"));
              writeLine(out, bytesToHexText(record.config));
              writeLine(out, QStringLiteral("[DATA FRAME]"));
              for (const QByteArray &block : record.blocks)
                  writeLine(out, bytesToHexText(block));
          });
    if (!records) {
        file.cancel();
        Stopped stopped = records.stopped();
        stopped.operation = operation;
        if (stopped.cause == StopCause::Cancelled) {
            const QString left = !file.keepsTheOldFile() ? QStringLiteral("il file è incompleto")
                : file.existed() ? QStringLiteral("il file precedente è intatto")
                                 : QStringLiteral("nessun file scritto");
            stopped.message = QStringLiteral("Esportazione interrotta dall'operatore: ") + left;
        } else {
            stopped.message
                = stoppedMessage(
                      QStringLiteral("Esportazione interrotta al comando %1").arg(stopped.index),
                      stopped.cause)
                + QStringLiteral(" Il file non è stato scritto.");
        }
        return stopped;
    }
    if (!file.commit())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    return int(records->size());
}

Outcome<Done> CommandFiles::writeAllCommandsFile(
    const QString &fileName, const QList<IrCommand> &commands)
{
    const QString operation = QStringLiteral("write all commands");
    OutputFile file(fileName);
    if (!file.open())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    QIODevice &out = file.device();
    for (const IrCommand &command : commands) {
        writeLine(out, Keyword::index);
        writeLine(out, QStringLiteral("%1").arg(command.index, 2, 16, QLatin1Char('0')).toUpper());
        writeLine(out, Keyword::configFrame);
        writeLine(out,
            bytesToHexText(encodeConfigFrame(
                command.name, command.repeatMs, command.carrierKHz, int(command.frame.size()))));
        writeLine(out, Keyword::dataFrame);
        for (const QByteArray &block : splitDataBlocks(command.frame))
            writeLine(out, bytesToHexText(block));
    }
    if (!file.commit())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    return Done{};
}

Outcome<QList<int>> CommandFiles::importAllCommands(
    const QString &fileName, OperationProgress &progress)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Stopped{QStringLiteral("import"), -1, -1, StopCause::FileError, file.errorString()};
    return importAllCommandsFrom(file, progress);
}

bool CommandFiles::startsAsAllCommandsFile(QIODevice &file)
{
    LineReader reader(file);
    QString line;
    // An empty file is what the export of an empty memory writes.
    if (!reader.next(&line))
        return true;
    return line == Keyword::index;
}

Outcome<QList<IrCommand>> CommandFiles::readAllCommandsFile(QIODevice &file)
{
    const QString operation = QStringLiteral("read all commands file");
    LineReader reader(file);
    QList<IrCommand> commands;
    int index = 0;
    // The format error's own text, then the line it was found on.
    auto formatError = [&](const QString &message) {
        return Stopped{operation, index, -1, StopCause::InvalidInput,
            message + QStringLiteral("\r\n") + atLine(reader.lineNumber())};
    };
    QString line;
    while (reader.next(&line)) {
        if (line == Keyword::index) {
            if (const auto error = readIndexLine(reader, &index))
                return formatError(*error);
        } else if (line == Keyword::configFrame) {
            if (index == 0)
                return formatError(QStringLiteral("Index error"));
            QByteArray config;
            if (const auto error = readConfigLine(reader, &config))
                return formatError(*error);
            IrCommand command = decodeConfigFrame(config);
            command.index = index;
            commands << command;
        } else if (line == Keyword::dataFrame && !commands.isEmpty()) {
            IrCommand &command = commands.last();
            const int blockCount = (command.length + blockSize - 1) / blockSize;
            for (int k = 1; k <= blockCount; ++k) {
                reader.next(&line);
                QByteArray block;
                if (const auto error = dataBlockOf(line, &block))
                    return formatError(*error);
                command.frame += block;
            }
            command.frame.truncate(command.length);
        }
    }
    return commands;
}

Outcome<QList<int>> CommandFiles::importAllCommandsFrom(
    QIODevice &input, OperationProgress &progress)
{
    const QString operation = QStringLiteral("import");
    // The whole file is read and checked before the first request: a file
    // damaged at its 28th command loads nothing, rather than leaving the
    // board with the first 27.
    QByteArray whole = input.readAll();
    QBuffer file(&whole);
    file.open(QIODevice::ReadOnly);
    if (const Outcome<QList<IrCommand>> checked = readAllCommandsFile(file); !checked) {
        Stopped stopped = checked.stopped();
        stopped.operation = operation;
        stopped.message += QStringLiteral("\r\nNessun comando è stato inviato alla scheda.");
        return stopped;
    }
    file.seek(0);

    BusyScope busy(m_memory.busy());
    BoardLink &link = m_memory.link();
    ProgressScope scope(progress, m_memory.busy(), QStringLiteral("Scrittura comandi"),
        int(qMin<qint64>(file.size(), INT_MAX)));

    LineReader reader(file);
    int index = 0;
    int blockCount = 0;
    // Whether the board took the header of the command under way.
    bool headerTaken = false;
    // The commands whose header and data blocks the board all took.
    QList<int> stored;
    auto formatError = [&](const QString &message) {
        return Stopped{operation, index, -1, StopCause::InvalidInput, message};
    };
    // The board stopped answering or the port went away: one message says
    // where, and which command was the last one stored.
    auto linkStopped = [&](int block, WaitOutcome outcome) {
        const QString where = block == 0
            ? QStringLiteral("Importazione interrotta al comando %1").arg(index)
            : QStringLiteral("Importazione interrotta al comando %1, blocco %2")
                  .arg(index)
                  .arg(block);
        const QString last = stored.isEmpty()
            ? QStringLiteral(" Nessun comando del file è stato memorizzato.")
            : QStringLiteral(" Ultimo comando memorizzato: %1.").arg(stored.last());
        return Stopped{
            operation, index, block, stopCauseOf(outcome), stoppedMessage(where, outcome) + last};
    };
    QString line;
    while (reader.next(&line)) {
        scope.advance(reader.position());
        if (line == Keyword::index) {
            if (const auto error = readIndexLine(reader, &index))
                return formatError(*error);
        } else if (line == Keyword::configFrame) {
            // Commands go in whole: a cancel waits for the one under way, so
            // the board never keeps a header without its data.
            if (scope.cancelled()) {
                return Stopped{operation, index, -1, StopCause::Cancelled,
                    stored.isEmpty()
                        ? QStringLiteral(
                            "Importazione interrotta dall'operatore: nessun comando scritto")
                        : QStringLiteral(
                            "Importazione interrotta dall'operatore: ultimo comando scritto %1")
                              .arg(stored.last())};
            }
            // The memory has no slot 0: a config frame needs an index before it.
            if (index == 0)
                return formatError(QStringLiteral("Index error"));
            QByteArray config;
            if (const auto error = readConfigLine(reader, &config))
                return formatError(*error);
            const int length = decodeConfigFrame(config).length;
            blockCount = (length + blockSize - 1) / blockSize;

            headerTaken = false;
            WaitOutcome outcome = link.writeEnable(false);
            Reply reply;
            if (outcome) {
                reply = m_memory.ask(LengthFlag::Write, commandBlock(index, 0, config),
                    AnswerSize::acknowledgement, false);
                outcome = reply.outcome;
            }
            if (!outcome)
                return linkStopped(0, outcome);
            if (const std::optional<Stopped> refused
                = CommandMemory::headerRefusal(operation, index, reply.answer))
                emit commandRefused(*refused);
            else
                headerTaken = true;
            link.storePause();
            // A command without data is stored with its header.
            if (headerTaken && blockCount == 0) {
                stored << index;
                emit commandStored(index);
            }
        } else if (line == Keyword::dataFrame) {
            for (int k = 1; k <= blockCount; ++k) {
                reader.next(&line);
                scope.advance(reader.position());
                // A command the board refused keeps its data lines out.
                if (!headerTaken)
                    continue;
                QByteArray block;
                if (const auto error = dataBlockOf(line, &block))
                    return formatError(*error);
                const WaitOutcome outcome = m_memory.exchange(LengthFlag::Write,
                    commandBlock(index, k, block), AnswerSize::acknowledgement, false);
                if (!outcome)
                    return linkStopped(k, outcome);
                link.storePause();
                if (k == blockCount) {
                    stored << index;
                    emit commandStored(index);
                }
            }
        }
    }
    return stored;
}

Outcome<SingleCommandFile> CommandFiles::readSingleCommandFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return Stopped{QStringLiteral("read single command"), -1, -1, StopCause::FileError,
            file.errorString()};
    }
    return readSingleCommand(file);
}

SingleCommandFile CommandFiles::readSingleCommand(QIODevice &file)
{
    SingleCommandFile command;
    LineReader reader(file);
    bool frameMode = false;
    QString line;
    auto valueLine = [&reader] {
        QString value;
        reader.next(&value);
        return value;
    };
    while (reader.next(&line)) {
        if (line == Keyword::name)
            command.name = valueLine();
        else if (line == Keyword::repeat)
            command.repeat = valueLine();
        else if (line == Keyword::carrier)
            command.carrier = valueLine();
        else if (line == Keyword::length)
            command.length = valueLine();
        else if (line == Keyword::frame)
            frameMode = true;
        else if (frameMode)
            command.frame += QString(line).remove(u' ');
    }
    return command;
}

Outcome<Done> CommandFiles::writeSingleCommandFile(const QString &fileName, const QString &name,
    const QString &repeat, const QString &carrier, const QString &length, const QString &frame)
{
    const QString operation = QStringLiteral("write single command");
    OutputFile file(fileName);
    if (!file.open())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    const QString normalized = normalizeFrameText(frame);
    QString frameLine;
    frameLine.reserve(normalized.size() / 2 * 3);
    for (qsizetype i = 0; i < normalized.size(); i += 2)
        frameLine += normalized.mid(i, 2) + u' ';

    const QString lines[] = {Keyword::name, name, Keyword::repeat, repeat, Keyword::carrier,
        carrier, Keyword::length, length, Keyword::frame, frameLine};
    for (const QString &line : lines)
        writeLine(file.device(), line);
    if (!file.commit())
        return Stopped{operation, -1, -1, StopCause::FileError, file.errorString()};
    return Done{};
}
