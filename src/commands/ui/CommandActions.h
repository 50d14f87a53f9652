#pragma once

#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "link/Outcome.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class CommandMemory;
class IrTransmission;
class LinkIndicators;
class OperationProgress;
class Prompt;

// One row of the list window's grid (Index, Name, Repeat, Carrier(KHz), Length).
struct CommandListRow
{
    QString index, name, repeat, carrier, length;
    // The protocol the stored frame carries, once its frames were read
    // (PROTOCOLLI); empty until then.
    QString protocol;
};

// What the read panel shows: txtRdName, txtRdRepeat, txtRdFreq, txtRdLen,
// txtRdFrame and the caption of lblLenDataFrame.
struct ReadFieldTexts
{
    QString name, repeat, carrier, length, frame, lenDataFrame;
    // The protocol of the frame read (lblRdDecoded), once it is whole.
    QString decoded;
};

// What the command buttons of the main window (and the receiver window's
// SAVE, COMPARE and TEST) do: ask the operator first (input boxes, file
// names), run the operation, then tell how it went with the boxes and the
// status-bar texts of the tool. Holds no widget; the panels show what it
// reports through its signals.
class CommandActions : public QObject
{
    Q_OBJECT
public:
    CommandActions(CommandMemory &memory, CommandFiles &files, IrTransmission &transmission,
        Prompt &prompt, LinkIndicators &indicators, QObject *parent = nullptr);

    CommandMemory &memory() { return m_memory; }
    OperationProgress &progress();

    // WRITE: checks the texts, puts the frame length into fields.length and,
    // once the board took the header, a "0" after an odd frame. True when
    // the whole command was written.
    bool writeCommand(CommandFields &fields);
    // READ: the read panel clears, then fills as the header and the blocks
    // come. True when a stored command was read up to its last block.
    bool readCommand(const QString &indexText);
    // READ ALL: shows the list window and lists every stored command in it.
    // True when all 128 indices were asked ("Lettura terminata" shown).
    bool readAllCommands();
    // PROTOCOLLI in the list window: reads the frame of every listed command
    // and names the protocol it carries. Annulla stops it before the next
    // command; the rows read keep their protocol.
    bool decodeListedCommands();
    // The protocol, address and command a stored command's frame carries.
    static QString decodedProtocol(const IrCommand &command);
    // Asks for the number ("N° comando da cancellare"); 255 deletes every
    // command. False when cancelled or refused as input.
    bool deleteCommand();
    // UPDATE: the free memory into lblMemFree.
    bool readMemoryFree();

    // Asks for the file ("Salva con mome"); false when cancelled or stopped.
    bool exportAllCommands();
    bool exportAllCommands(const QString &fileName);
    // Asks for the file ("Apri"); false when cancelled or stopped.
    bool importAllCommands();
    bool importAllCommands(const QString &fileName);

    // Asks for the file ("Apri") and reads it; nullopt when cancelled or the
    // file cannot be opened (the reason shown).
    std::optional<SingleCommandFile> importSingleCommand();
    std::optional<SingleCommandFile> readSingleCommandFile(const QString &fileName);
    // "Importa codice...": the file of an IR code in an outside format (the
    // empty text on cancel), and why it could not become a command.
    QString askCodeFileName();
    void codeRefused(const QString &message);
    // Writes the texts as they stand; an odd frame gets its "0", in `frame`
    // too, so the caller's field shows what the file holds.
    bool writeSingleCommandFile(const QString &fileName, const QString &name, const QString &repeat,
        const QString &carrier, const QString &length, QString &frame);

    // INVIA of frmTxCmdIr: the eight txtValReg texts, row 0 first.
    bool sendCommandMask(const QStringList &texts, bool hexMode);
    // INVIA of frmOneCmd.
    bool sendOneCommand(const QString &indexText);
    // TEST COMMAND: checks the texts, puts the length into lengthText and,
    // once the board took the header, a "0" after an odd frame. True when
    // every block was acknowledged.
    bool testCommand(const QString &carrierText, QString &frameText, QString &lengthText);

    // The read panel's texts after the last READ.
    const ReadFieldTexts &readTexts() const { return m_readTexts; }
    // Caption of lblMemFree, e.g. "42%".
    QString memoryFree() const { return m_memoryFree; }

    // The list grid: listRowCount counts the rows filled by the running or
    // last read-all, header included; listRows() are the grid's data rows
    // (its row count minus the header), which may hold rows of an earlier
    // read-all while the window stayed open.
    int listRowCount() const { return m_listRowCount; }
    QList<CommandListRow> listRows() const { return m_listRows; }
    // The list window loads: an empty grid of header and one blank row.
    void clearList();
    // Whether frm05ViewAllCmdIr is shown: commands found become rows only then.
    void setListWindowVisible(bool visible) { m_listWindowVisible = visible; }
    bool listWindowVisible() const { return m_listWindowVisible; }
    static CommandListRow listRow(const IrCommand &command);

signals:
    // readTexts changed: as a read starts, after its header and after each
    // block.
    void readTextsChanged();
    void memoryFreeChanged(const QString &text);
    void listChanged();
    // readAllCommands starts: the window layer shows frm05ViewAllCmdIr and
    // reports it with setListWindowVisible(true).
    void showListWindowRequested();
    // writeCommand put the length into txtWrLen or appended "0" to txtWrFrame.
    void writeFieldsChanged(const QString &length, const QString &frame);
    // testCommand did the same for the fields it was given.
    void testFieldsChanged(const QString &length, const QString &frame);

private:
    void warn(const QString &message);
    void error(const QString &message);
    // The ending of a stopped operation: the status bar for a cancel, a box
    // for the rest (none when the link already told).
    void tell(const Stopped &stopped);

    CommandMemory &m_memory;
    CommandFiles &m_files;
    IrTransmission &m_transmission;
    Prompt &m_prompt;
    LinkIndicators &m_indicators;

    ReadFieldTexts m_readTexts;
    QString m_memoryFree;
    QList<CommandListRow> m_listRows;
    int m_listRowCount = 1;
    bool m_listWindowVisible = false;
};
