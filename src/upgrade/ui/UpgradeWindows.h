#pragma once

class MainWindowHost;
class FirmwareUpgrade;
class Prompt;

// "Upgrade Firmware" in the main window: the HEX file asked for, the board
// reset into its bootloader, and the upgrade window it opens.
void plugUpgradeWindows(MainWindowHost &host, FirmwareUpgrade &upgrade, Prompt &prompt);
