#include "CommandMemory.h"

#include "AnswerBytes.h"
#include "BoardLink.h"
#include "Busy.h"
#include "CommandCodec.h"
#include "LinkIndicators.h"
#include "Prompt.h"

using namespace CommandCodec;

namespace {

// Blocks are numbered with one byte; a board that never marks a last block
// cannot keep a read going past that.
constexpr int lastBlockNumber = 255;
constexpr int lastBlockMark = 255;
constexpr int indexInUse = 255;
constexpr int memoryFull = 254;

QByteArray commandRequest(char letter, int index, int block)
{
    QByteArray data;
    data.append(letter);
    data.append(char(index & 0xFF));
    data.append(char(block & 0xFF));
    return data;
}

} // namespace

QString stoppedMessage(const QString &what, WaitOutcome outcome)
{
    return what
        + (outcome.kind() == WaitOutcome::PortClosed
                ? QStringLiteral(": la porta seriale è chiusa.")
                : QStringLiteral(": nessuna risposta valida dalla scheda."));
}

CommandMemory::CommandMemory(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_prompt(link.prompt())
{
    m_link.registerDecoder(
        this, Function::Memory, [this](const QByteArray &answer) { return decodeAnswer(answer); });
    // A failed wait ends every block loop and a running read-all.
    connect(&m_link, &BoardLink::waitFailed, this, &CommandMemory::waitFailed);
}

CommandMemory::~CommandMemory() = default;

void CommandMemory::waitFailed()
{
    m_readMoreBlocks = false;
    m_readAllActive = false;
}

WaitOutcome CommandMemory::exchange(
    int lengthFlags, const QByteArray &data, int longestAnswer, bool reportTimeout)
{
    return m_link.exchange({Function::Memory, lengthFlags, data, longestAnswer,
        BoardLink::defaultTimeoutMs, reportTimeout});
}

bool CommandMemory::writeCommand(CommandFields &fields)
{
    BusyScope busy(m_link.busy());
    QString error
        = validateCommandFields(fields.index, fields.repeat, fields.carrier, fields.frame);
    if (error.isEmpty())
        error = validateName(fields.name);
    if (!error.isEmpty()) {
        m_prompt.message(error, MessageIcon::Exclamation, warningTitle);
        return false;
    }
    const int index = indexValue(fields.index);
    const double repeatMs = parseTypedNumber(fields.repeat, nullptr);
    const int length = frameLengthOf(fields.frame);
    fields.length = QString::number(length);
    emit writeFieldsChanged(fields.length, fields.frame);

    m_link.writeEnable();
    m_registerWriteOk = false;
    exchange(LengthFlag::Write,
        commandRequest(MemoryArea::Command, index, 0)
            + encodeConfigFrame(fields.name, repeatMs, carrierValue(fields.carrier), length),
        AnswerSize::acknowledgement);
    // A refusal was already shown by the answer handling, a lost answer by the link.
    if (!m_registerWriteOk)
        return false;
    m_link.storePause();

    const QString normalized = normalizeFrameText(fields.frame);
    if (normalized != fields.frame) {
        fields.frame = normalized;
        emit writeFieldsChanged(fields.length, fields.frame);
    }
    // Data blocks are not checked one by one: the header told us the board has
    // room. Only a port that is gone stops the write, since nothing leaves.
    const QList<QByteArray> blocks = splitDataBlocks(frameBytes(fields.frame));
    for (int k = 1; k <= blocks.size(); ++k) {
        const WaitOutcome outcome = exchange(LengthFlag::Write,
            commandRequest(MemoryArea::Command, index, k) + blocks.at(k - 1),
            AnswerSize::acknowledgement);
        if (outcome.kind() == WaitOutcome::PortClosed) {
            m_prompt.message(stoppedMessage(
                QStringLiteral("Scrittura interrotta al blocco %1").arg(k), outcome));
            return false;
        }
        m_link.storePause();
    }
    return true;
}

bool CommandMemory::readCommand(const QString &indexText)
{
    BusyScope busy(m_link.busy());
    m_readMoreBlocks = true;
    m_readPanel.name.clear();
    m_readPanel.carrier.clear();
    m_readPanel.length.clear();
    m_readPanel.frame.clear();
    m_readAllActive = false;
    m_singleReadFound = false;
    emit readPanelChanged();

    int index = 0;
    if (!parseIndex(indexText, &index)) {
        m_prompt.message(Message::indexError, MessageIcon::Exclamation, warningTitle);
        return false;
    }
    for (int block = 0; m_readMoreBlocks; ++block) {
        if (block > lastBlockNumber
            || !exchange(LengthFlag::Read, commandRequest(MemoryArea::Command, index, block),
                block == 0 ? AnswerSize::header : AnswerSize::dataBlock))
            return false;
    }
    return m_singleReadFound;
}

void CommandMemory::clearList()
{
    m_listRows = {CommandListRow{}};
    emit listChanged();
}

bool CommandMemory::readAllCommands()
{
    BusyScope busy(m_link.busy());
    if (!m_listWindowVisible)
        clearList();
    emit showListWindowRequested();
    m_readAllActive = true;
    m_listRowCount = 1;
    ProgressScope progress(
        m_progress, m_link.busy(), QStringLiteral("Lettura elenco comandi"), lastIndex);
    for (int index = firstIndex; index <= lastIndex; ++index) {
        if (progress.cancelled()) {
            m_readAllActive = false;
            m_link.indicators().setStatus(
                QStringLiteral("Lettura interrotta dall'operatore: ultimo comando letto %1")
                    .arg(index - 1));
            return false;
        }
        // One message says where the list stops, in place of the link's own.
        const WaitOutcome outcome = exchange(LengthFlag::Read,
            commandRequest(MemoryArea::Command, index, 0), AnswerSize::header, false);
        if (!outcome) {
            m_readAllActive = false;
            progress.close();
            m_prompt.message(stoppedMessage(
                QStringLiteral("Lettura interrotta al comando %1").arg(index), outcome));
            return false;
        }
        progress.advance(index);
    }
    m_readAllActive = false;
    // Done: a cancel pressed from here on has nothing left to stop.
    progress.close();
    m_prompt.message(QStringLiteral("Lettura terminata"));
    return true;
}

bool CommandMemory::deleteCommand()
{
    BusyScope busy(m_link.busy());
    const QString answer
        = m_prompt.input(QStringLiteral("N° comando da cancellare (1-128 o 255 = TUTTI)"),
            QStringLiteral("DELETE COMMAND"), QStringLiteral("1"));
    if (answer.isEmpty())
        return false;
    bool ok = false;
    const double typed = parseTypedNumber(answer, &ok);
    // Only a whole number names what to delete: "254,6" must not become 255,
    // which erases every command.
    constexpr int all = 255;
    if (!ok || typed != nearestWhole(typed)
        || !((typed >= firstIndex && typed <= lastIndex) || typed == all)) {
        m_prompt.message(QStringLiteral("ATTENZIONE! N° comando errato"), MessageIcon::Exclamation,
            warningTitle);
        return false;
    }
    m_link.writeEnable();
    QByteArray data;
    data.append(MemoryArea::Delete);
    data.append(char(int(typed) & 0xFF));
    exchange(LengthFlag::Write, data, AnswerSize::acknowledgement);
    return true;
}

bool CommandMemory::readMemoryFree()
{
    BusyScope busy(m_link.busy());
    return bool(exchange(
        LengthFlag::Read, QByteArray(1, MemoryArea::FreeMemory), AnswerSize::acknowledgement));
}

void CommandMemory::beginExport(LineSink sink)
{
    m_exportSink = std::move(sink);
    m_exportActive = true;
}

void CommandMemory::endExport()
{
    m_exportActive = false;
    m_exportSink = nullptr;
}

Decoded CommandMemory::decodeAnswer(const QByteArray &answer)
{
    const LinkRequest *request = m_link.outstandingRequest();
    if (!request || request->function != Function::Memory)
        return Decoded::NotMine;
    const AnswerBytes bytes(answer);
    const QByteArray &data = request->data;
    const int letter = data.isEmpty() ? -1 : quint8(data.at(0));
    const int index = data.size() > 1 ? quint8(data.at(1)) : -1;
    const bool record = letter == MemoryArea::Command && index != MemoryArea::ModeIndex;

    if (!request->isRead()) {
        // Record and test block acknowledgements say whether the board took
        // them: only one for that letter (and record) will do. Deletes,
        // transmissions, the mode and the counters take any answer, unread.
        const bool examined = record || letter == MemoryArea::TestFrame;
        if (!examined)
            return Decoded::Complete;
        if (bytes.isRead() || bytes.at(5) != letter || (record && bytes.at(6) != index))
            return Decoded::NotMine;
        handleWriteAcknowledge(answer);
        return Decoded::Complete;
    }
    if (!bytes.isRead())
        return Decoded::NotMine;
    if (letter == MemoryArea::FreeMemory && bytes.at(5) == MemoryArea::FreeMemory) {
        handleCommandAnswer(answer);
        return Decoded::Complete;
    }
    // A record block: the same index, and the block asked for (a data block
    // may come marked as the last one).
    if (record && data.size() >= 3 && bytes.at(5) == letter && bytes.at(6) == index) {
        const int block = quint8(data.at(2));
        const int answered = bytes.at(7);
        if (block == 0 ? answered == 0 : (answered == block || answered == lastBlockMark)) {
            handleCommandAnswer(answer);
            return Decoded::Complete;
        }
    }
    // The counters and the mode are read by their own windows.
    return Decoded::NotMine;
}

void CommandMemory::handleCommandAnswer(const QByteArray &answer)
{
    const AnswerBytes bytes(answer);
    if (!bytes.isRead()) {
        handleWriteAcknowledge(answer);
        return;
    }
    const int letter = bytes.at(5);
    if (letter == MemoryArea::FreeMemory) {
        m_memoryFree = QString::number(bytes.at(6)) + u'%';
        emit memoryFreeChanged(m_memoryFree);
        return;
    }
    if (letter != MemoryArea::Command)
        return;
    // 74 FA is the operating mode, which administration reads; no command.
    if (bytes.at(6) == MemoryArea::ModeIndex)
        return;
    if (bytes.at(7) == 0)
        handleHeader(answer);
    else
        handleDataBlock(answer);
}

void CommandMemory::handleWriteAcknowledge(const QByteArray &answer)
{
    const AnswerBytes bytes(answer);
    switch (bytes.at(5)) {
    case MemoryArea::TestFrame:
        setRegisterWriteOk(true);
        break;
    case MemoryArea::Command:
        if (bytes.at(7) == indexInUse) {
            setRegisterWriteOk(false);
            m_prompt.message(QStringLiteral("Indice ") + QString::number(bytes.at(6))
                    + QStringLiteral(" già occupato da un altro comando"),
                MessageIcon::Critical, errorTitle);
        } else if (bytes.at(7) == memoryFull) {
            setRegisterWriteOk(false);
            m_prompt.message(QStringLiteral("Memoria insufficente x salvare comando"),
                MessageIcon::Critical, errorTitle);
        } else {
            setRegisterWriteOk(true);
        }
        break;
    default:
        break;
    }
}

void CommandMemory::handleHeader(const QByteArray &answer)
{
    const AnswerBytes bytes(answer);
    const QByteArray config = bytes.mid(8, configFrameSize);
    const IrCommand command = decodeConfigFrame(config);

    if (m_listWindowVisible && m_readAllActive) {
        if (command.length == 0)
            return;
        ++m_listRowCount;
        // Rows below the new one belong to an earlier read-all: they go.
        m_listRows.resize(m_listRowCount - 1);
        const int repeatByte = config.at(15) & 0xFF;
        m_listRows.last() = CommandListRow{QString::number(bytes.at(6)), command.name,
            repeatByte == 0 ? QStringLiteral("NO")
                            : QStringLiteral("EVERY %1mS").arg(command.repeatMs),
            QString::number(command.carrierKHz), QString::number(command.length)};
        emit listChanged();
        return;
    }

    if (m_exportActive) {
        if (command.length == 0) {
            m_readMoreBlocks = false;
            return;
        }
        if (m_exportSink) {
            m_exportSink(QStringLiteral("[INDEX]"));
            m_exportSink(QStringLiteral("%1").arg(bytes.at(6), 2, 16, QLatin1Char('0')).toUpper());
            m_exportSink(QStringLiteral("[CONFIG FRAME]"));
            m_exportSink(bytesToHexText(config));
            m_exportSink(QStringLiteral("[DATA FRAME]"));
        }
        return;
    }

    if (command.length == 0) {
        m_readMoreBlocks = false;
        m_prompt.message(
            QStringLiteral("Comando non presente in memoria"), MessageIcon::Critical, errorTitle);
        return;
    }
    m_readPanel.name = command.name;
    m_readPanel.repeat = QString::number(command.repeatMs);
    m_readPanel.carrier = QString::number(command.carrierKHz);
    m_readPanel.length = QString::number(command.length);
    m_readPanel.frame.clear();
    m_frameLength = command.length;
    m_readMoreBlocks = true;
    m_singleReadFound = true;
    emit readPanelChanged();
}

void CommandMemory::handleDataBlock(const QByteArray &answer)
{
    const AnswerBytes bytes(answer);
    const QByteArray data = bytes.mid(8, blockSize);
    const bool last = bytes.at(7) == lastBlockMark;

    if (m_exportActive) {
        if (m_exportSink)
            m_exportSink(bytesToHexText(data));
        m_readMoreBlocks = !last;
        return;
    }
    // The board sends whole blocks; only the record's own bytes are shown.
    const qsizetype shown = m_readPanel.frame.size() / 2;
    const qsizetype wanted = qBound<qsizetype>(0, m_frameLength - shown, data.size());
    m_readPanel.frame += bytesToHexText(data.left(wanted));
    m_readPanel.lenDataFrame = QString::number(m_readPanel.frame.size() / 2);
    m_readMoreBlocks = !last;
    emit readPanelChanged();
}
