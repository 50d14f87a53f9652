#pragma once

class BoardAdministration;
class LinkIndicators;
class MainWindowHost;
class OperationProgress;
class Prompt;
class StatusConditions;

// What the administration's windows reach the operator and the main window
// through.
struct AdminWindowServices
{
    MainWindowHost &host;
    Prompt &prompt;
    LinkIndicators &indicators;
    // The "OPERAZIONE IN CORSO" window's: the production test shows in it.
    OperationProgress &progress;
};

// Board administration in the main window: its panel of buttons, the Tools
// items (gateway mode, the PLC's run/stop) and the status conditions window
// under Visualizza.
void plugAdminWindows(const AdminWindowServices &services, BoardAdministration &administration,
    StatusConditions &conditions);

// The options dialog's "&Applica": the board's own speed (speed index 0..6;
// -1 when none is selected). A speed the board cannot take gets its box; the
// status bar says whether the board took the new speed.
void applyBoardBaudRate(BoardAdministration &administration, Prompt &prompt,
    LinkIndicators &indicators, int speedIndex);
