#include "commands/ui/CommandActions.h"

#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"
#include "link/LinkIndicators.h"
#include "platform/Busy.h"
#include "platform/OperationProgress.h"
#include "platform/Prompt.h"

using namespace CommandCodec;

CommandActions::CommandActions(CommandMemory &memory, CommandFiles &files,
    IrTransmission &transmission, Prompt &prompt, LinkIndicators &indicators, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
    , m_files(files)
    , m_transmission(transmission)
    , m_prompt(prompt)
    , m_indicators(indicators)
{
    // A command the board refuses during an import is told at once; the
    // import goes on with the next one.
    connect(&m_files, &CommandFiles::commandRefused, this,
        [this](const Stopped &refusal) { error(refusal.message); });
}

OperationProgress &CommandActions::progress()
{
    return m_memory.progress();
}

void CommandActions::warn(const QString &message)
{
    m_prompt.message(message, MessageIcon::Exclamation, warningTitle);
}

void CommandActions::error(const QString &message)
{
    m_prompt.message(message, MessageIcon::Critical, errorTitle);
}

void CommandActions::tell(const Stopped &stopped)
{
    switch (stopped.cause) {
    case StopCause::Cancelled:
        m_indicators.setStatus(stopped.message);
        break;
    case StopCause::InvalidInput:
        warn(stopped.message);
        break;
    case StopCause::BoardSaidNo:
        error(stopped.message);
        break;
    default:
        // Empty when the link already told (the time-out box).
        if (!stopped.message.isEmpty())
            m_prompt.message(stopped.message);
        break;
    }
}

bool CommandActions::writeCommand(CommandFields &fields)
{
    BusyScope busy(m_memory.busy());
    const Outcome<IrCommand> command = commandFromFields(fields);
    if (!command) {
        tell(command.stopped());
        return false;
    }
    fields.length = QString::number(command->length);
    emit writeFieldsChanged(fields.length, fields.frame);

    const Outcome<Done> written = m_memory.writeCommand(*command);
    // The frame field shows what the board got once it took the header.
    const bool headerTaken = written.ok() || written.stopped().block >= 1;
    const QString normalized = normalizeFrameText(fields.frame);
    if (headerTaken && normalized != fields.frame) {
        fields.frame = normalized;
        emit writeFieldsChanged(fields.length, fields.frame);
    }
    if (!written)
        tell(written.stopped());
    return written.ok();
}

bool CommandActions::readCommand(const QString &indexText)
{
    BusyScope busy(m_memory.busy());
    // A read starts from empty fields; the repeat and LENGTH DATA keep the
    // last read's until this one brings its own.
    m_readTexts.name.clear();
    m_readTexts.carrier.clear();
    m_readTexts.length.clear();
    m_readTexts.frame.clear();
    m_readTexts.decoded.clear();
    emit readTextsChanged();
    int index = 0;
    if (!parseIndex(indexText, &index)) {
        warn(Message::indexError);
        return false;
    }
    const Outcome<IrCommand> read = m_memory.readCommand(index, [this](const IrCommand &command) {
        m_readTexts.name = command.name;
        m_readTexts.repeat = QString::number(command.repeatMs);
        m_readTexts.carrier = QString::number(command.carrierKHz);
        m_readTexts.length = QString::number(command.length);
        m_readTexts.frame = bytesToHexText(command.frame);
        // Blocks have come: LENGTH DATA counts the frame's bytes shown.
        if (!command.frame.isEmpty())
            m_readTexts.lenDataFrame = QString::number(command.frame.size());
        emit readTextsChanged();
    });
    if (!read) {
        tell(read.stopped());
        return false;
    }
    m_readTexts.decoded = decodedProtocol(*read);
    emit readTextsChanged();
    return true;
}

QString CommandActions::decodedProtocol(const IrCommand &command)
{
    if (command.frame.isEmpty())
        return {};
    return IrProtocols::describe(
        IrProtocols::decode(IrFrame::toSignal(command.frame, command.carrierKHz * 1000)));
}

bool CommandActions::decodeListedCommands()
{
    BusyScope busy(m_memory.busy());
    const int rows = int(m_listRows.size());
    ProgressScope scope(progress(), m_memory.busy(), QStringLiteral("Lettura protocolli"), rows);
    for (int r = 0; r < rows && r < m_listRows.size(); ++r) {
        if (scope.cancelled())
            return false;
        bool numeric = false;
        const int index = m_listRows[r].index.toInt(&numeric);
        if (!numeric)
            continue;
        const Outcome<IrCommand> read = m_memory.readCommand(index);
        if (!read) {
            scope.close();
            tell(read.stopped());
            return false;
        }
        if (r < m_listRows.size()) {
            m_listRows[r].protocol = decodedProtocol(*read);
            emit listChanged();
        }
        scope.advance(r + 1);
    }
    return true;
}

CommandListRow CommandActions::listRow(const IrCommand &command)
{
    return CommandListRow{QString::number(command.index), command.name,
        command.repeatMs == 0 ? QStringLiteral("NO")
                              : QStringLiteral("EVERY %1mS").arg(command.repeatMs),
        QString::number(command.carrierKHz), QString::number(command.length), QString()};
}

void CommandActions::clearList()
{
    m_listRows = {CommandListRow{}};
    emit listChanged();
}

bool CommandActions::readAllCommands()
{
    BusyScope busy(m_memory.busy());
    if (!m_listWindowVisible)
        clearList();
    emit showListWindowRequested();
    m_listRowCount = 1;
    const Outcome<QList<IrCommand>> list
        = m_memory.listCommands(progress(), [this](const IrCommand &command) {
              // Rows only while the list window is shown.
              if (!m_listWindowVisible)
                  return;
              ++m_listRowCount;
              // Rows below the new one belong to an earlier read-all: they go.
              m_listRows.resize(m_listRowCount - 1);
              m_listRows.last() = listRow(command);
              emit listChanged();
          });
    if (!list) {
        tell(list.stopped());
        return false;
    }
    m_prompt.message(QStringLiteral("Lettura terminata"));
    return true;
}

bool CommandActions::deleteCommand()
{
    BusyScope busy(m_memory.busy());
    const QString answer
        = m_prompt.input(QStringLiteral("N° comando da cancellare (1-128 o 255 = TUTTI)"),
            QStringLiteral("DELETE COMMAND"), QStringLiteral("1"));
    if (answer.isEmpty())
        return false;
    const std::optional<int> index = deleteIndexFromText(answer);
    if (!index) {
        warn(QStringLiteral("ATTENZIONE! N° comando errato"));
        return false;
    }
    // A lost answer was told by the link; the delete was asked either way.
    m_memory.deleteCommand(*index);
    return true;
}

bool CommandActions::readMemoryFree()
{
    const Outcome<int> free = m_memory.freeMemory();
    if (!free)
        return false;
    m_memoryFree = QString::number(*free) + u'%';
    emit memoryFreeChanged(m_memoryFree);
    return true;
}

bool CommandActions::exportAllCommands()
{
    const QString fileName
        = m_prompt.saveFileName(QStringLiteral("Salva con mome"), CommandFiles::fileFilter());
    return !fileName.isEmpty() && exportAllCommands(fileName);
}

bool CommandActions::exportAllCommands(const QString &fileName)
{
    // The box that ends it belongs to the operation: a close asked meanwhile
    // waits for it.
    BusyScope busy(m_memory.busy());
    const Outcome<int> exported = m_files.exportAllCommands(fileName, progress());
    if (!exported)
        tell(exported.stopped());
    return exported.ok();
}

bool CommandActions::importAllCommands()
{
    const QString fileName
        = m_prompt.openFileName(QStringLiteral("Apri"), CommandFiles::fileFilter());
    return !fileName.isEmpty() && importAllCommands(fileName);
}

bool CommandActions::importAllCommands(const QString &fileName)
{
    BusyScope busy(m_memory.busy());
    const Outcome<QList<int>> imported = m_files.importAllCommands(fileName, progress());
    if (imported)
        return true;
    // A format error in the file is an error box, not a warning.
    if (imported.stopped().cause == StopCause::InvalidInput)
        error(imported.stopped().message);
    else
        tell(imported.stopped());
    return false;
}

std::optional<SingleCommandFile> CommandActions::importSingleCommand()
{
    const QString fileName
        = m_prompt.openFileName(QStringLiteral("Apri"), CommandFiles::fileFilter());
    if (fileName.isEmpty())
        return std::nullopt;
    return readSingleCommandFile(fileName);
}

QString CommandActions::askCodeFileName()
{
    return m_prompt.openFileName(QStringLiteral("Importa codice"), CommandFiles::fileFilter());
}

void CommandActions::codeRefused(const QString &message)
{
    error(message);
}

std::optional<SingleCommandFile> CommandActions::readSingleCommandFile(const QString &fileName)
{
    const Outcome<SingleCommandFile> file = CommandFiles::readSingleCommandFile(fileName);
    if (!file) {
        tell(file.stopped());
        return std::nullopt;
    }
    return *file;
}

bool CommandActions::writeSingleCommandFile(const QString &fileName, const QString &name,
    const QString &repeat, const QString &carrier, const QString &length, QString &frame)
{
    const Outcome<Done> written
        = CommandFiles::writeSingleCommandFile(fileName, name, repeat, carrier, length, frame);
    if (!written) {
        tell(written.stopped());
        return false;
    }
    frame = normalizeFrameText(frame);
    return true;
}

bool CommandActions::sendCommandMask(const QStringList &texts, bool hexMode)
{
    BusyScope busy(m_memory.busy());
    const Outcome<QList<quint16>> masks = IrTransmission::masksFromTexts(texts, hexMode);
    if (!masks) {
        tell(masks.stopped());
        return false;
    }
    return m_transmission.sendCommandMask(*masks).ok();
}

bool CommandActions::sendOneCommand(const QString &indexText)
{
    BusyScope busy(m_memory.busy());
    int index = 0;
    if (!parseIndex(indexText, &index)) {
        warn(Message::indexError);
        return false;
    }
    return m_transmission.sendOneCommand(index).ok();
}

bool CommandActions::testCommand(
    const QString &carrierText, QString &frameText, QString &lengthText)
{
    BusyScope busy(m_memory.busy());
    const QString refusal = validateTestFields(carrierText, frameText);
    if (!refusal.isEmpty()) {
        warn(refusal);
        return false;
    }
    lengthText = QString::number(frameLengthOf(frameText));
    emit testFieldsChanged(lengthText, frameText);

    const Outcome<Done> tested
        = m_transmission.testCommand(carrierValue(carrierText), frameBytes(frameText), progress());
    // The frame field shows what the board got once it took the header.
    const bool headerTaken = tested.ok() || tested.stopped().block >= 1;
    const QString normalized = normalizeFrameText(frameText);
    if (headerTaken && normalized != frameText) {
        frameText = normalized;
        emit testFieldsChanged(lengthText, frameText);
    }
    if (!tested)
        tell(tested.stopped());
    return tested.ok();
}
