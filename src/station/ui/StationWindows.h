#pragma once

class BoardLink;
class MainWindowHost;
class PortDirectory;
class PortReconnector;
class Prompt;
class SerialPort;
class SettingsStore;

// What the station window reaches the board, the instrument and the operator
// through: the main window's link and board port at its selected address,
// and the receiver workbench's port for verify-ir.
struct StationWindowServices
{
    MainWindowHost &host;
    SettingsStore &settings;
    Prompt &prompt;
    BoardLink &link;
    SerialPort &boardPort;
    SerialPort *receiverPort = nullptr;
    // Which device the board's COM number stands for, as the record names it.
    PortDirectory *ports = nullptr;
    // Reopens the board port where its adapter is now, as after a pull.
    PortReconnector *boardReconnector = nullptr;
};

// The station window under Tools ("Stazione di collaudo"), created on first
// use and shown again each time the item is chosen.
void plugStationWindows(const StationWindowServices &services);
