#pragma once

class MainWindowHost;
class BoardAdministration;
class StatusConditions;

// Board administration in the main window: its panel of buttons, the Tools
// items (gateway mode, the PLC's run/stop) and the status conditions window
// under Visualizza.
void plugAdminWindows(
    MainWindowHost &host, BoardAdministration &administration, StatusConditions &conditions);
