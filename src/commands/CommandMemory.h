#pragma once

#include "commands/CommandCodec.h"
#include "link/BoardLink.h"
#include "link/Outcome.h"
#include "platform/OperationProgress.h"
#include "protocol/MemoryArea.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Busy;

// One stored command as the board sends it back: its index, the config frame
// and the data blocks whole, 64 bytes each, the last one included.
struct CommandRecord
{
    int index = 0;
    QByteArray config;
    QList<QByteArray> blocks;
};

// The message that ends an operation stopped part-way: "<what> at <where>:"
// and why, e.g. "Lettura interrotta al comando 37: nessuna risposta valida
// dalla scheda."
QString stoppedMessage(const QString &what, WaitOutcome outcome);
QString stoppedMessage(const QString &what, StopCause cause);

// The board's command memory: write, read, list, read every record, delete
// and free memory. Each operation returns what it did or how it stopped; none
// asks the operator anything or shows anything.
class CommandMemory : public QObject
{
    Q_OBJECT
public:
    // Sees a command as an operation gets it: a read after its header and
    // after each data block (the frame so far), a list at each stored one.
    using CommandObserver = std::function<void(const IrCommand &command)>;
    using RecordObserver = std::function<void(const CommandRecord &record)>;

    explicit CommandMemory(BoardLink &link, QObject *parent = nullptr);
    ~CommandMemory() override;

    BoardLink &link() { return m_link; }
    Busy *busy() const { return m_link.busy(); }
    // The progress and its Annulla, shared by the operations of the window
    // that runs them: READ ALL, export, import, the test transmission and
    // the production test.
    OperationProgress &progress() { return m_progress; }

    // The record at index (1..128) with its frame cut to its length.
    // BoardSaidNo when the slot is empty; a lost block stops it where it was.
    Outcome<IrCommand> readCommand(int index, const CommandObserver &progressed = {});
    // The header alone (no frame): whether the slot holds a command, and
    // what. BoardSaidNo when it is empty.
    Outcome<IrCommand> readHeader(int index);
    // The headers of every stored command, index 1 to 128 (no frames).
    // Annulla stops it before the next index.
    Outcome<QList<IrCommand>> listCommands(
        OperationProgress &progress, const CommandObserver &found = {});
    // Every stored record, header and data blocks, each handed to `read` as
    // soon as it is whole. Annulla stops it before the next exchange.
    Outcome<QList<CommandRecord>> readAllRecords(
        OperationProgress &progress, const RecordObserver &read = {});
    // Percent of the memory still free.
    Outcome<int> freeMemory();
    // Writes the header and, if the board took it, the data blocks.
    // BoardSaidNo when the board refused the header (index in use, memory
    // full); block 0 for the header, k for data block k.
    Outcome<Done> writeCommand(const IrCommand &command);
    // The board's refusal of a header write, from its acknowledgement
    // (index in use, memory full); nullopt when it took the header.
    static std::optional<Stopped> headerRefusal(
        const QString &operation, int index, const QByteArray &acknowledgement);
    // 1..128, or 255 for every command.
    Outcome<Done> deleteCommand(int index);

    // One function 0x01 request to the selected board and the answer that
    // answers it (see acceptAnswer).
    Reply ask(
        int lengthFlags, const QByteArray &data, int longestAnswer, bool reportTimeout = true);
    WaitOutcome exchange(
        int lengthFlags, const QByteArray &data, int longestAnswer, bool reportTimeout = true)
    {
        return ask(lengthFlags, data, longestAnswer, reportTimeout).outcome;
    }

    // Whether an answer answers this function 0x01 request: an answer for
    // another letter, record, block or direction completes nothing. Deletes,
    // transmissions, the mode and the counters writes take any answer.
    static Decoded acceptAnswer(const LinkRequest &request, const QByteArray &answer);

private:
    BoardLink &m_link;
    OperationProgress m_progress;
};
