#pragma once

#include "link/Outcome.h"
#include "protocol/Functions.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class BoardLink;
class Busy;
class OperationProgress;

// The software reset (SWRESET) to the selected address; nothing answers it.
// Returns the request's size on the wire, for callers that wait for it to leave.
int sendSoftwareReset(BoardLink &link);

// The board itself rather than its command memory: bus address, reset,
// operating mode, production test, its own baud rate, and the Varnel PLC in
// front of it (gateway mode and the PLC's run/stop). Every operation takes
// plain values and returns what it did or how it stopped; the questions to
// the operator and the texts that follow belong to the windows.
class BoardAdministration : public QObject
{
    Q_OBJECT
public:
    static constexpr int firstMode = 1;
    static constexpr int lastMode = 6;
    // The bus and the main window's selector go from 0 to 999.
    static constexpr int highestAddress = 999;

    explicit BoardAdministration(BoardLink &link, QObject *parent = nullptr);
    // The busy rule the operations hold, for the windows that ask first.
    Busy *busy() const;

    // "Set Address": write enable, then the new bus address (0..999). Done
    // once the board acknowledged it: from then on it answers there only.
    Outcome<Done> setBoardAddress(int address);
    // "Reset TEVO7": SWRESET, no wait.
    Outcome<Done> resetBoard();
    // The operating mode (1..6) as the board reports it.
    Outcome<int> readBoardMode();
    // Write enable, then the operating mode (1..6).
    Outcome<Done> writeBoardMode(int mode);
    // "Production Test": command 1 written (the writer the window layer
    // set), then after a second its transmission, then after another second
    // all commands erased. A cancel through `progress` stops it between two
    // steps, before the erase.
    Outcome<Done> runProductionTest(OperationProgress &progress);
    // The write panel's WRITE at index 1, as the window layer runs it.
    void setProductionWrite(std::function<void()> write) { m_productionWrite = std::move(write); }

    // "Abilita TEVO7 per VNL": requests go through the Varnel PLC at this
    // address (0..999) from now on, or directly again.
    Outcome<Done> enableGatewayMode(int plcAddress);
    void disableGatewayMode();
    bool gatewayMode() const;

    // The PLC's run (true) or stop, to the selected address.
    Outcome<Done> setPlcRunMode(bool run);
    // mnuPlcMode: the caption names the mode last commanded; a click commands
    // the other one, whatever the PLC answers.
    QString plcModeCaption() const { return m_plcModeCaption; }
    Outcome<Done> toggleVarnelRunMode();

    // The options dialog's Apply: the board's own speed, as speed index
    // 0..6 of the speed table. The PC's port stays as it is. Below 9600
    // baud (index 0 and 1) the board cannot be set.
    Outcome<Done> setBoardBaudRate(int speedIndex);
    // The speed index of a baud rate (57600 is 5); nullopt for one the
    // table does not have.
    static std::optional<int> speedIndexOfBaud(int baud);

    // The operating mode last read from the board; 0 until a read filled it.
    int boardMode() const { return m_boardMode; }

    // The six mode texts, one per line, as the mode input box lists them.
    static QString modePrompt();
    // An address typed into an input box: a number 0..999, a fraction taken
    // to its nearest whole number; nothing otherwise.
    static std::optional<int> parseAddress(const QString &text);
    // A mode typed into the mode box: 1..6, a fraction taken to its nearest
    // whole number; nothing otherwise.
    static std::optional<int> parseMode(const QString &text);

    // The operator's texts of these operations.
    static QString addressWarningText();
    static QString modeOutOfRangeText();
    static QString addressTakenText(int address);
    static QString addressNotTakenText();
    static QString baudRateTakenText(int speedIndex);
    static QString baudRateNotTakenText();
    static QString baudRateTooLowText();
    static QString serialConfigurationErrorText();
    // "Test di produzione interrotto dall'operatore: ultimo passo eseguito
    // 1 di 3 (scrittura del comando 1), memoria non cancellata".
    static QString productionCancelledText(int step);

signals:
    void plcModeCaptionChanged(const QString &caption);
    void gatewayModeChanged(bool on);
    void boardModeChanged(int mode);

private:
    void setBoardMode(int mode);
    // The second between two production steps; false, cut short, when the
    // operator cancels.
    bool productionPause(OperationProgress &progress);

    BoardLink &m_link;
    std::function<void()> m_productionWrite;
    QString m_plcModeCaption;
    int m_boardMode = 0;
};
