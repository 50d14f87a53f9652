#pragma once

class MainWindowHost;
class FirmwareUpgrade;

// "Upgrade Firmware" in the main window, and the upgrade window it opens.
void plugUpgradeWindows(MainWindowHost &host, FirmwareUpgrade &upgrade);
