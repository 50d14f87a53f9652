#pragma once

#include "BoardLink.h"
#include "OperationProgress.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class Busy;
class Prompt;

namespace Function {
// Reads and writes of the board's memory: commands, free memory, mode,
// counters, and the transmissions.
constexpr int Memory = 0x01;
} // namespace Function

// The texts of the write panel (txtWrIndex, txtWrName, txtWrRepeat, txtWrFreq,
// txtWrLen, txtWrFrame).
struct CommandFields
{
    QString index, name, repeat, carrier, length, frame;
};

// What the read panel shows: txtRdName, txtRdRepeat, txtRdFreq, txtRdLen,
// txtRdFrame and the caption of lblLenDataFrame.
struct ReadPanel
{
    QString name, repeat, carrier, length, frame, lenDataFrame;
};

// One row of the list window's grid (Index, Name, Repeat, Carrier(KHz), Length).
struct CommandListRow
{
    QString index, name, repeat, carrier, length;
};

// Operation letters of function 0x01 requests.
namespace MemoryArea {
constexpr char Command = 't';
constexpr char Delete = 'u';
constexpr char FreeMemory = 'p';
constexpr char TestFrame = 'o';
constexpr char CommandMask = 'r';
constexpr char SendOne = 's';
// "t" with this index reads or writes the operating mode, not a command.
constexpr int ModeIndex = 250;
} // namespace MemoryArea

// Longest answers of function 0x01, in bytes (the waits cover their wire time).
namespace AnswerSize {
constexpr int header = 28; // "t", index, 0, the 19-byte config frame
constexpr int dataBlock = 73; // "t", index, block, 64 data bytes
constexpr int acknowledgement = 16;
} // namespace AnswerSize

// The message that ends an operation stopped part-way: "<what> at <where>:"
// and why, e.g. "Lettura interrotta al comando 37: nessuna risposta valida
// dalla scheda."
QString stoppedMessage(const QString &what, WaitOutcome outcome);

// The board's command memory as the main window drives it: write, read, list,
// delete and free memory, and the decoder of every function 0x01 answer.
// Created once by the application; registers itself with the link.
class CommandMemory : public QObject
{
    Q_OBJECT
public:
    explicit CommandMemory(BoardLink &link, QObject *parent = nullptr);
    ~CommandMemory() override;

    BoardLink &link() { return m_link; }
    Busy *busy() const { return m_link.busy(); }
    // The progress window and its Annulla, shared by the operations that run
    // through the command memory: READ ALL, export, import, the test
    // transmission and the production test.
    OperationProgress &progress() { return m_progress; }

    // Validates, writes the header and, if the board accepted it, the data
    // blocks. Sets fields.length and may append "0" to fields.frame. True when
    // the header was accepted.
    bool writeCommand(CommandFields &fields);
    // Reads the record at the typed index into the read panel. True when a
    // stored command was read up to its last block.
    bool readCommand(const QString &indexText);
    // Lists every stored command in the list window. True when all 128 indices
    // were asked ("Lettura terminata" shown). Annulla stops it before the next
    // index; the status bar says which was the last one read.
    bool readAllCommands();
    // Asks for the number in an input box; 255 deletes every command. False
    // when cancelled or refused as input.
    bool deleteCommand();
    bool readMemoryFree();

    // One function 0x01 request to the selected board and its wait.
    WaitOutcome exchange(
        int lengthFlags, const QByteArray &data, int longestAnswer, bool reportTimeout = true);

    // The outcome of the last write acknowledgement ("t" or "o"); the writing
    // operations clear it before a write and read it after the wait.
    bool registerWriteOk() const { return m_registerWriteOk; }
    void setRegisterWriteOk(bool ok) { m_registerWriteOk = ok; }

    // Decoder of function 0x01 answers to the command memory's requests (the
    // outstanding one): an answer for another letter, record, block or
    // direction is not this request's and completes nothing.
    Decoded decodeAnswer(const QByteArray &answer);
    // What an answer of the command memory's own says, into the panels and
    // the operation's state.
    void handleCommandAnswer(const QByteArray &answer);

    const ReadPanel &readPanel() const { return m_readPanel; }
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
    // The window layer reports whether frm05ViewAllCmdIr is visible; header
    // answers become list rows only then.
    void setListWindowVisible(bool visible) { m_listWindowVisible = visible; }
    bool listWindowVisible() const { return m_listWindowVisible; }

    bool readMoreBlocks() const { return m_readMoreBlocks; }
    void setReadMoreBlocks(bool on) { m_readMoreBlocks = on; }
    bool readAllActive() const { return m_readAllActive; }
    bool exportActive() const { return m_exportActive; }
    int frameLength() const { return m_frameLength; }
    void setFrameLength(int length) { m_frameLength = length; }

    // While an export runs, answers become file lines handed to the sink.
    using LineSink = std::function<void(const QString &line)>;
    void beginExport(LineSink sink);
    void endExport();

signals:
    void readPanelChanged();
    void memoryFreeChanged(const QString &text);
    void listChanged();
    // readAllCommands starts: the window layer shows frm05ViewAllCmdIr and
    // reports it with setListWindowVisible(true).
    void showListWindowRequested();
    // writeCommand put the length into txtWrLen or appended "0" to txtWrFrame.
    void writeFieldsChanged(const QString &length, const QString &frame);

private:
    void handleWriteAcknowledge(const QByteArray &answer);
    void handleHeader(const QByteArray &answer);
    void handleDataBlock(const QByteArray &answer);
    void waitFailed();

    BoardLink &m_link;
    Prompt &m_prompt;
    OperationProgress m_progress;

    ReadPanel m_readPanel;
    QString m_memoryFree;
    QList<CommandListRow> m_listRows;
    int m_listRowCount = 1;
    bool m_listWindowVisible = false;

    bool m_registerWriteOk = false;
    bool m_readMoreBlocks = false;
    bool m_readAllActive = false;
    bool m_exportActive = false;
    bool m_singleReadFound = false;
    int m_frameLength = 0;
    LineSink m_exportSink;
};
