#include "commands/CommandMemory.h"

#include "platform/Busy.h"
#include "protocol/AnswerBytes.h"
#include "protocol/Functions.h"
#include "protocol/MemoryArea.h"

using namespace CommandCodec;

namespace {

// Blocks are numbered with one byte; a board that never marks a last block
// cannot keep a read going past that.
constexpr int lastBlockNumber = 255;

QByteArray commandRequest(char letter, int index, int block)
{
    QByteArray data;
    data.append(letter);
    data.append(char(index & 0xFF));
    data.append(char(block & 0xFF));
    return data;
}

Stopped linkStop(const QString &operation, int index, int block, WaitOutcome outcome,
    const QString &message = {})
{
    return Stopped{operation, index, block, stopCauseOf(outcome), message};
}

const QString readOperation = QStringLiteral("read");
const QString listOperation = QStringLiteral("list");
const QString readAllOperation = QStringLiteral("read all");
const QString writeOperation = QStringLiteral("write");

} // namespace

QString stoppedMessage(const QString &what, WaitOutcome outcome)
{
    return stoppedMessage(what, stopCauseOf(outcome));
}

QString stoppedMessage(const QString &what, StopCause cause)
{
    return what
        + (cause == StopCause::PortClosed
                ? QStringLiteral(": la porta seriale è chiusa.")
                : QStringLiteral(": nessuna risposta valida dalla scheda."));
}

CommandMemory::CommandMemory(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    // The writes other owners send with function 0x01 and no test of their
    // own (the mode, the production test's transmission and erase) complete
    // with any answer. The memory's own requests bring their own test.
    m_link.registerDecoder(this, Function::Memory, [this](const QByteArray &answer) {
        const LinkRequest *request = m_link.outstandingRequest();
        if (!request || request->function != Function::Memory || request->isRead())
            return Decoded::NotMine;
        return acceptAnswer(*request, answer);
    });
}

CommandMemory::~CommandMemory() = default;

Reply CommandMemory::ask(
    int lengthFlags, const QByteArray &data, int longestAnswer, bool reportTimeout)
{
    LinkRequest request;
    request.lengthFlags = lengthFlags;
    request.function = Function::Memory;
    request.data = data;
    return m_link.ask({Function::Memory, lengthFlags, data, longestAnswer,
        BoardLink::defaultTimeoutMs, reportTimeout,
        [request](const QByteArray &answer) { return acceptAnswer(request, answer); }});
}

Decoded CommandMemory::acceptAnswer(const LinkRequest &request, const QByteArray &answer)
{
    const AnswerBytes bytes(answer);
    const QByteArray &data = request.data;
    const int letter = data.isEmpty() ? -1 : quint8(data.at(0));
    const int index = data.size() > 1 ? quint8(data.at(1)) : -1;
    const bool record = letter == MemoryArea::Command && index != MemoryArea::ModeIndex;

    if (!request.isRead()) {
        // Record and test block acknowledgements say whether the board took
        // them: only one for that letter (and record) will do.
        const bool examined = record || letter == MemoryArea::TestFrame;
        if (!examined)
            return Decoded::Complete;
        if (bytes.isRead() || bytes.at(5) != letter || (record && bytes.at(6) != index))
            return Decoded::NotMine;
        return Decoded::Complete;
    }
    if (!bytes.isRead())
        return Decoded::NotMine;
    if (letter == MemoryArea::FreeMemory)
        return bytes.at(5) == MemoryArea::FreeMemory ? Decoded::Complete : Decoded::NotMine;
    // A record block: the same index, and the block asked for (a data block
    // may come marked as the last one).
    if (record && data.size() >= 3 && bytes.at(5) == letter && bytes.at(6) == index) {
        const int block = quint8(data.at(2));
        const int answered = bytes.at(7);
        if (block == 0 ? answered == 0 : (answered == block || answered == MemoryArea::LastBlock))
            return Decoded::Complete;
    }
    // The counters and the mode are read by their own owners.
    return Decoded::NotMine;
}

Outcome<IrCommand> CommandMemory::readCommand(int index, const CommandObserver &progressed)
{
    BusyScope busy(m_link.busy());
    IrCommand command;
    for (int block = 0;; ++block) {
        if (block > lastBlockNumber)
            return Stopped{readOperation, index, block, StopCause::Incomplete, {}};
        const Reply reply = ask(LengthFlag::Read, commandRequest(MemoryArea::Command, index, block),
            block == 0 ? AnswerSize::header : AnswerSize::dataBlock);
        // A lost answer was reported by the link.
        if (!reply)
            return linkStop(readOperation, index, block, reply.outcome);
        const AnswerBytes bytes(reply.answer);
        if (block == 0) {
            command = decodeConfigFrame(bytes.mid(8, configFrameSize));
            command.index = index;
            if (command.length == 0) {
                return Stopped{readOperation, index, 0, StopCause::BoardSaidNo,
                    QStringLiteral("Comando non presente in memoria")};
            }
        } else {
            // The board sends whole blocks; only the record's own bytes count.
            const QByteArray data = bytes.mid(8, blockSize);
            const qsizetype wanted
                = qBound<qsizetype>(0, command.length - command.frame.size(), data.size());
            command.frame += data.left(wanted);
        }
        if (progressed)
            progressed(command);
        if (block > 0 && bytes.at(7) == MemoryArea::LastBlock)
            return command;
    }
}

Outcome<IrCommand> CommandMemory::readHeader(int index)
{
    BusyScope busy(m_link.busy());
    const Reply reply
        = ask(LengthFlag::Read, commandRequest(MemoryArea::Command, index, 0), AnswerSize::header);
    if (!reply)
        return linkStop(readOperation, index, 0, reply.outcome);
    IrCommand command = decodeConfigFrame(AnswerBytes(reply.answer).mid(8, configFrameSize));
    command.index = index;
    if (command.length == 0) {
        return Stopped{readOperation, index, 0, StopCause::BoardSaidNo,
            QStringLiteral("Comando non presente in memoria")};
    }
    return command;
}

Outcome<QList<IrCommand>> CommandMemory::listCommands(
    OperationProgress &progress, const CommandObserver &found)
{
    BusyScope busy(m_link.busy());
    ProgressScope scope(
        progress, m_link.busy(), QStringLiteral("Lettura elenco comandi"), lastIndex);
    QList<IrCommand> commands;
    for (int index = firstIndex; index <= lastIndex; ++index) {
        if (scope.cancelled()) {
            return Stopped{listOperation, index, -1, StopCause::Cancelled,
                QStringLiteral("Lettura interrotta dall'operatore: ultimo comando letto %1")
                    .arg(index - 1)};
        }
        // One message says where the list stops, in place of the link's own.
        const Reply reply = ask(LengthFlag::Read, commandRequest(MemoryArea::Command, index, 0),
            AnswerSize::header, false);
        if (!reply) {
            return linkStop(listOperation, index, 0, reply.outcome,
                stoppedMessage(
                    QStringLiteral("Lettura interrotta al comando %1").arg(index), reply.outcome));
        }
        IrCommand command = decodeConfigFrame(AnswerBytes(reply.answer).mid(8, configFrameSize));
        if (command.length != 0) {
            command.index = index;
            commands << command;
            if (found)
                found(command);
        }
        scope.advance(index);
    }
    return commands;
}

Outcome<QList<CommandRecord>> CommandMemory::readAllRecords(
    OperationProgress &progress, const RecordObserver &read)
{
    BusyScope busy(m_link.busy());
    ProgressScope scope(progress, m_link.busy(), QStringLiteral("Lettura comandi"), lastIndex);
    QList<CommandRecord> records;
    for (int index = firstIndex; index <= lastIndex; ++index) {
        scope.advance(index);
        CommandRecord record;
        record.index = index;
        for (int block = 0; block <= lastBlockNumber; ++block) {
            // Whatever the caller builds from the records goes whole or not at
            // all, so a cancel need not wait for the command under way.
            if (scope.cancelled())
                return Stopped{readAllOperation, index, block, StopCause::Cancelled, {}};
            const Reply reply
                = ask(LengthFlag::Read, commandRequest(MemoryArea::Command, index, block),
                    block == 0 ? AnswerSize::header : AnswerSize::dataBlock, false);
            if (!reply)
                return linkStop(readAllOperation, index, block, reply.outcome);
            const AnswerBytes bytes(reply.answer);
            if (block == 0) {
                record.config = bytes.mid(8, configFrameSize);
                if (decodeConfigFrame(record.config).length == 0)
                    break;
                continue;
            }
            record.blocks << bytes.mid(8, blockSize);
            if (bytes.at(7) == MemoryArea::LastBlock)
                break;
        }
        if (decodeConfigFrame(record.config).length == 0)
            continue;
        if (read)
            read(record);
        records << record;
    }
    return records;
}

Outcome<int> CommandMemory::freeMemory()
{
    BusyScope busy(m_link.busy());
    const Reply reply
        = ask(LengthFlag::Read, QByteArray(1, MemoryArea::FreeMemory), AnswerSize::acknowledgement);
    if (!reply)
        return linkStop(QStringLiteral("free memory"), -1, -1, reply.outcome);
    return AnswerBytes(reply.answer).at(6);
}

Outcome<Done> CommandMemory::writeCommand(const IrCommand &command)
{
    BusyScope busy(m_link.busy());
    const int index = command.index;
    m_link.writeEnable();
    const Reply header = ask(LengthFlag::Write,
        commandRequest(MemoryArea::Command, index, 0)
            + encodeConfigFrame(command.name, command.repeatMs, command.carrierKHz, command.length),
        AnswerSize::acknowledgement);
    // A lost answer was reported by the link.
    if (!header)
        return linkStop(writeOperation, index, 0, header.outcome);
    if (std::optional<Stopped> refused = headerRefusal(writeOperation, index, header.answer))
        return *refused;
    m_link.storePause();

    // Data blocks are not checked one by one: the header told us the board has
    // room. Only a port that is gone stops the write, since nothing leaves.
    const QList<QByteArray> blocks = splitDataBlocks(command.frame);
    for (int k = 1; k <= blocks.size(); ++k) {
        const WaitOutcome outcome = exchange(LengthFlag::Write,
            commandRequest(MemoryArea::Command, index, k) + blocks.at(k - 1),
            AnswerSize::acknowledgement);
        if (outcome.kind() == WaitOutcome::PortClosed) {
            return linkStop(writeOperation, index, k, outcome,
                stoppedMessage(
                    QStringLiteral("Scrittura interrotta al blocco %1").arg(k), outcome));
        }
        m_link.storePause();
    }
    return Done{};
}

std::optional<Stopped> CommandMemory::headerRefusal(
    const QString &operation, int index, const QByteArray &acknowledgement)
{
    switch (AnswerBytes(acknowledgement).at(7)) {
    case WriteResult::IndexInUse:
        return Stopped{operation, index, 0, StopCause::BoardSaidNo,
            QStringLiteral("Indice ") + QString::number(index)
                + QStringLiteral(" già occupato da un altro comando")};
    case WriteResult::MemoryFull:
        return Stopped{operation, index, 0, StopCause::BoardSaidNo,
            QStringLiteral("Memoria insufficente x salvare comando")};
    default:
        return std::nullopt;
    }
}

Outcome<Done> CommandMemory::deleteCommand(int index)
{
    BusyScope busy(m_link.busy());
    if (!((index >= firstIndex && index <= lastIndex) || index == MemoryArea::DeleteAll)) {
        return Stopped{QStringLiteral("delete"), index, -1, StopCause::InvalidInput,
            QStringLiteral("ATTENZIONE! N° comando errato")};
    }
    m_link.writeEnable();
    QByteArray data;
    data.append(MemoryArea::Delete);
    data.append(char(index & 0xFF));
    const Reply reply = ask(LengthFlag::Write, data, AnswerSize::acknowledgement);
    if (!reply)
        return linkStop(QStringLiteral("delete"), index, -1, reply.outcome);
    return Done{};
}
