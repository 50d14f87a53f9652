#include "CommandFiles.h"

#include "BoardLink.h"
#include "Busy.h"
#include "CommandCodec.h"
#include "CommandMemory.h"
#include "LinkIndicators.h"
#include "OperationProgress.h"
#include "Prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <memory>

using namespace CommandCodec;

namespace {

constexpr int lastBlockNumber = 255;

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
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        *line = QString::fromLatin1(bytes);
        return true;
    }
    int position() const { return int(qMin<qint64>(m_device.pos(), INT_MAX)); }

private:
    QIODevice &m_device;
};

void writeLine(QIODevice &file, const QString &line)
{
    file.write(line.toLatin1() + "\r\n");
}

// A file written whole or not at all: to a temporary file put in place only by
// commit(), so a write that stops part-way leaves the old file as it was. A
// device or pipe chosen as target cannot be replaced and is written directly.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &fileName)
    {
        const QFileInfo info(fileName);
        m_existed = info.exists();
        if (info.exists() && !info.isFile())
            m_file = std::make_unique<QFile>(fileName);
        else
            m_file = std::make_unique<QSaveFile>(fileName);
    }
    // Whatever stood there before is kept until commit().
    bool keepsTheOldFile() const { return dynamic_cast<QSaveFile *>(m_file.get()) != nullptr; }
    bool existed() const { return m_existed; }
    bool open() { return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate); }
    QIODevice &device() { return *m_file; }
    QString errorString() const { return m_file->errorString(); }
    bool commit()
    {
        if (auto *save = dynamic_cast<QSaveFile *>(m_file.get()))
            return save->commit();
        const bool written = m_file->error() == QFileDevice::NoError && m_file->flush();
        m_file->close();
        return written;
    }
    void cancel()
    {
        if (auto *save = dynamic_cast<QSaveFile *>(m_file.get()))
            save->cancelWriting();
    }

private:
    std::unique_ptr<QFileDevice> m_file;
    bool m_existed = false;
};

QByteArray commandBlock(int index, int block, const QByteArray &bytes)
{
    QByteArray data;
    data.append(MemoryArea::Command);
    data.append(char(index & 0xFF));
    data.append(char(block & 0xFF));
    return data + bytes;
}

} // namespace

CommandFiles::CommandFiles(CommandMemory &memory, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
{ }

bool CommandFiles::exportAllCommands()
{
    const QString fileName
        = m_memory.link().prompt().saveFileName(QStringLiteral("Salva con mome"), fileFilter());
    return !fileName.isEmpty() && exportAllCommands(fileName);
}

bool CommandFiles::exportAllCommands(const QString &fileName)
{
    Prompt &prompt = m_memory.link().prompt();
    // Written aside and put in place only when complete: an export that stops
    // part-way leaves whatever file was there as it was.
    ReplacingFile file(fileName);
    if (!file.open()) {
        prompt.message(file.errorString());
        return false;
    }
    BusyScope busy(m_memory.busy());
    ProgressScope progress(
        m_memory.progress(), m_memory.busy(), QStringLiteral("Lettura comandi"), lastIndex);
    m_memory.beginExport([&file](const QString &line) { writeLine(file.device(), line); });
    int stoppedAt = 0;
    bool cancelled = false;
    WaitOutcome outcome = WaitOutcome::Answered;
    for (int index = firstIndex; index <= lastIndex && stoppedAt == 0 && !cancelled; ++index) {
        progress.advance(index);
        m_memory.setReadMoreBlocks(true);
        for (int block = 0; m_memory.readMoreBlocks() && block <= lastBlockNumber; ++block) {
            // The file goes whole or not at all, so a cancel need not wait
            // for the command under way.
            if (progress.cancelled()) {
                cancelled = true;
                break;
            }
            outcome = m_memory.exchange(LengthFlag::Read, commandBlock(index, block, QByteArray()),
                block == 0 ? AnswerSize::header : AnswerSize::dataBlock, false);
            if (!outcome) {
                stoppedAt = index;
                break;
            }
        }
    }
    m_memory.endExport();
    if (cancelled) {
        file.cancel();
        progress.close();
        const QString left = !file.keepsTheOldFile() ? QStringLiteral("il file è incompleto")
            : file.existed() ? QStringLiteral("il file precedente è intatto")
                             : QStringLiteral("nessun file scritto");
        m_memory.link().indicators().setStatus(
            QStringLiteral("Esportazione interrotta dall'operatore: ") + left);
        return false;
    }
    if (stoppedAt != 0) {
        file.cancel();
        progress.close();
        prompt.message(
            stoppedMessage(
                QStringLiteral("Esportazione interrotta al comando %1").arg(stoppedAt), outcome)
            + QStringLiteral(" Il file non è stato scritto."));
        return false;
    }
    const bool written = file.commit();
    progress.close();
    if (!written) {
        prompt.message(file.errorString());
        return false;
    }
    return true;
}

bool CommandFiles::importAllCommands()
{
    const QString fileName
        = m_memory.link().prompt().openFileName(QStringLiteral("Apri"), fileFilter());
    return !fileName.isEmpty() && importAllCommands(fileName);
}

bool CommandFiles::importAllCommands(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_memory.link().prompt().message(file.errorString());
        return false;
    }
    return importAllCommandsFrom(file);
}

bool CommandFiles::importError(ProgressScope &progress, const QString &message)
{
    m_memory.link().prompt().message(message, MessageIcon::Critical, errorTitle);
    progress.close();
    return false;
}

bool CommandFiles::importStopped(
    ProgressScope &progress, int index, int block, int lastStored, WaitOutcome outcome)
{
    progress.close();
    const QString where = block == 0
        ? QStringLiteral("Importazione interrotta al comando %1").arg(index)
        : QStringLiteral("Importazione interrotta al comando %1, blocco %2").arg(index).arg(block);
    const QString stored = lastStored == 0
        ? QStringLiteral(" Nessun comando del file è stato memorizzato.")
        : QStringLiteral(" Ultimo comando memorizzato: %1.").arg(lastStored);
    m_memory.link().prompt().message(stoppedMessage(where, outcome) + stored);
    return false;
}

bool CommandFiles::importCancelled(ProgressScope &progress, int lastStored)
{
    progress.close();
    m_memory.link().indicators().setStatus(lastStored == 0
            ? QStringLiteral("Importazione interrotta dall'operatore: nessun comando scritto")
            : QStringLiteral("Importazione interrotta dall'operatore: ultimo comando scritto %1")
                  .arg(lastStored));
    return false;
}

bool CommandFiles::importAllCommandsFrom(QIODevice &file)
{
    BusyScope busy(m_memory.busy());
    BoardLink &link = m_memory.link();
    ProgressScope progress(m_memory.progress(), m_memory.busy(),
        QStringLiteral("Scrittura comandi"), int(qMin<qint64>(file.size(), INT_MAX)));

    LineReader reader(file);
    int index = 0;
    int blockCount = 0;
    // The last command whose header and data blocks the board all took.
    int lastStored = 0;
    QString line;
    while (reader.next(&line)) {
        progress.advance(reader.position());
        if (line == Keyword::index) {
            reader.next(&line);
            index = hexToValue(line, 2);
            if (index < firstIndex || index > lastIndex)
                return importError(progress, QStringLiteral("Index error"));
        } else if (line == Keyword::configFrame) {
            // Commands go in whole: a cancel waits for the one under way, so
            // the board never keeps a header without its data.
            if (progress.cancelled())
                return importCancelled(progress, lastStored);
            // The memory has no slot 0: a config frame needs an index before it.
            if (index == 0)
                return importError(progress, QStringLiteral("Index error"));
            reader.next(&line);
            bool ok = false;
            const QByteArray config = hexPairBytes(line, &ok);
            if (!ok)
                return importError(progress, QStringLiteral("Config data frame error"));
            if (config.size() != configFrameSize)
                return importError(progress, QStringLiteral("Length config data frame error"));
            const int length = decodeConfigFrame(config).length;
            blockCount = (length + blockSize - 1) / blockSize;

            WaitOutcome outcome = link.writeEnable(false);
            if (outcome) {
                m_memory.setRegisterWriteOk(false);
                outcome = m_memory.exchange(LengthFlag::Write, commandBlock(index, 0, config),
                    AnswerSize::acknowledgement, false);
            }
            if (!outcome)
                return importStopped(progress, index, 0, lastStored, outcome);
            link.storePause();
            // A command without data is stored with its header.
            if (m_memory.registerWriteOk() && blockCount == 0)
                lastStored = index;
        } else if (line == Keyword::dataFrame) {
            for (int k = 1; k <= blockCount; ++k) {
                reader.next(&line);
                progress.advance(reader.position());
                // A command the board refused keeps its data lines out.
                if (!m_memory.registerWriteOk())
                    continue;
                bool ok = false;
                const QByteArray block = hexPairBytes(line, &ok);
                if (!ok)
                    return importError(progress, QStringLiteral("Data frame error"));
                if (block.size() != blockSize)
                    return importError(progress, QStringLiteral("Length data frame error"));
                const WaitOutcome outcome = m_memory.exchange(LengthFlag::Write,
                    commandBlock(index, k, block), AnswerSize::acknowledgement, false);
                if (!outcome)
                    return importStopped(progress, index, k, lastStored, outcome);
                link.storePause();
                if (k == blockCount)
                    lastStored = index;
            }
        }
    }
    return true;
}

std::optional<SingleCommandFile> CommandFiles::importSingleCommand()
{
    const QString fileName
        = m_memory.link().prompt().openFileName(QStringLiteral("Apri"), fileFilter());
    if (fileName.isEmpty())
        return std::nullopt;
    return readSingleCommandFile(fileName);
}

std::optional<SingleCommandFile> CommandFiles::readSingleCommandFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_memory.link().prompt().message(file.errorString());
        return std::nullopt;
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

bool CommandFiles::writeSingleCommandFile(const QString &fileName, const QString &name,
    const QString &repeat, const QString &carrier, const QString &length, QString &frame)
{
    Prompt &prompt = m_memory.link().prompt();
    ReplacingFile file(fileName);
    if (!file.open()) {
        prompt.message(file.errorString());
        return false;
    }
    frame = normalizeFrameText(frame);
    QString frameLine;
    frameLine.reserve(frame.size() / 2 * 3);
    for (qsizetype i = 0; i < frame.size(); i += 2)
        frameLine += frame.mid(i, 2) + u' ';

    const QString lines[] = {Keyword::name, name, Keyword::repeat, repeat, Keyword::carrier,
        carrier, Keyword::length, length, Keyword::frame, frameLine};
    for (const QString &line : lines)
        writeLine(file.device(), line);
    if (!file.commit()) {
        prompt.message(file.errorString());
        return false;
    }
    return true;
}
