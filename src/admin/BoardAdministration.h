#pragma once

#include "protocol/Functions.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class BoardLink;
class CommandMemory;
class LinkIndicators;
class ProgressScope;
class Prompt;

// The board itself rather than its command memory: bus address, reset,
// operating mode, production test, its own baud rate, and the Varnel PLC in
// front of it (gateway mode and the PLC's run/stop).
// The software reset (SWRESET) to the selected address; nothing answers it.
// Returns the request's size on the wire, for callers that wait for it to leave.
int sendSoftwareReset(BoardLink &link);

class BoardAdministration : public QObject
{
    Q_OBJECT
public:
    static constexpr int firstMode = 1;
    static constexpr int lastMode = 6;
    // The bus and the main window's selector go from 0 to 999.
    static constexpr int highestAddress = 999;

    BoardAdministration(BoardLink &link, CommandMemory &memory, LinkIndicators &indicators,
        QObject *parent = nullptr);

    // "Set Address": asks for the new address, then write enable and 0x25.
    // True when the board acknowledged its new address; the selector then
    // follows it (boardAddressChanged). False when the entry was refused or
    // cancelled (nothing sent) or the board did not acknowledge.
    bool setBoardAddress();
    // "Reset TEVO7": SWRESET, no wait.
    void resetBoard();
    // "Mode Configuration": reads the mode, asks for the new one until it is
    // 1..6 or cancelled, then write enable and the mode write.
    bool configureBoardMode();
    // "Production Test": command 1 written from the write panel, then after a
    // second its transmission, then after another second all commands erased.
    // Annulla stops it between two steps, before the erase.
    void runProductionTest();
    // The write panel's WRITE at index 1, as the window layer runs it.
    void setProductionWrite(std::function<void()> write) { m_productionWrite = std::move(write); }

    // "Abilita TEVO7 per VNL": off at once; on after asking the PLC's address.
    // Returns whether gateway mode is on afterwards.
    bool toggleGatewayMode();
    bool gatewayMode() const;

    // mnuPlcMode: the caption names the mode last commanded; a click commands
    // the other one.
    QString plcModeCaption() const { return m_plcModeCaption; }
    void toggleVarnelRunMode();

    // The options dialog's Apply: the board's own speed (speed index 0..6 of
    // the speed table; -1 when none is selected). The PC's port stays as it
    // is; the status bar says whether the board took the new speed.
    bool setBoardBaudRate(int speedIndex);

    // The operating mode last read from the board; 0 until a read filled it.
    int boardMode() const { return m_boardMode; }

    // The six mode texts, one per line, as the mode input box lists them.
    static QString modePrompt();
    // An address typed into an input box: a number 0..999, a fraction taken
    // to its nearest whole number; nothing otherwise.
    static std::optional<int> parseAddress(const QString &text);

signals:
    void plcModeCaptionChanged(const QString &caption);
    void gatewayModeChanged(bool on);
    void boardModeChanged(int mode);
    // The board now answers at this address.
    void boardAddressChanged(int address);

private:
    std::optional<int> askAddress(
        const QString &prompt, const QString &title, const QString &proposed);
    // The second between two production steps; false, cut short, when the
    // operator cancels.
    bool productionPause(const ProgressScope &progress);

    BoardLink &m_link;
    CommandMemory &m_memory;
    LinkIndicators &m_indicators;
    Prompt &m_prompt;
    std::function<void()> m_productionWrite;
    QString m_plcModeCaption;
    int m_boardMode = 0;
};
