#pragma once

#include "app/AppState.h"

#include <QObject>
#include <memory>
#include <optional>

class SettingsStore;
class Clock;
class Prompt;
class Busy;
class QtSerialPort;
class SerialPort;
class LinkIndicators;
class BoardLink;
class BoardPortControl;
class MainWindow;
class MainLoop;
class CommandMemory;
class CommandFiles;
class IrTransmission;
class CommandActions;
class BoardAdministration;
class StatusConditions;
class FirmwareUpgrade;
class ReceiverLink;
class ReceiverSession;
class BoardVerification;
class ReceiverWorkbench;
struct ReceiverPortChoice;
class QWidget;
class OptionsDialog;
class PortEnumerator;
class PortDirectory;
class PortReconnector;

// The whole tool, assembled once: platform services, the board link, the
// subsystems and the main window. Tests build it with their own settings,
// prompt or clock; the program builds it with the platform's.
class Tevo7Application : public QObject
{
    Q_OBJECT
public:
    explicit Tevo7Application(SettingsStore &settings, Prompt *prompt = nullptr,
        Clock *clock = nullptr, QObject *parent = nullptr);
    ~Tevo7Application() override;

    // The system's port list unless set before start (tests bring their own).
    void setPortEnumerator(PortEnumerator &ports);

    // Start-up: show the main window (which loads its settings), set the title,
    // open the board port, start the tick.
    void start();

    // The protocol flags and end code of the state reach the link.
    void applyProtocol();

    // Once a second, from the main loop.
    void pollReceiver();
    int pollCount() const { return m_pollCount; }

    MainWindow &mainWindow() { return *m_mainWindow; }
    BoardLink &link() { return *m_link; }
    SerialPort &boardPort();
    MainLoop &mainLoop() { return *m_mainLoop; }
    Busy &busy() { return *m_busy; }
    AppState &state() { return m_state; }
    Prompt &prompt() { return *m_prompt; }
    CommandMemory &commandMemory() { return *m_commandMemory; }
    CommandFiles &commandFiles() { return *m_commandFiles; }
    IrTransmission &transmission() { return *m_transmission; }
    CommandActions &commandActions() { return *m_commandActions; }
    BoardAdministration &administration() { return *m_administration; }
    StatusConditions &statusConditions() { return *m_statusConditions; }
    FirmwareUpgrade &firmwareUpgrade() { return *m_firmwareUpgrade; }
    ReceiverLink &receiverLink() { return *m_receiverLink; }
    ReceiverSession &receiverSession() { return *m_receiverSession; }
    BoardVerification &verification() { return *m_verification; }
    SerialPort &receiverPort();
    ReceiverWorkbench &receiverWorkbench() { return *m_receiverWorkbench; }
    PortDirectory &portDirectory() { return *m_portDirectory; }
    PortReconnector &boardReconnector() { return *m_boardReconnector; }
    PortReconnector &receiverReconnector() { return *m_receiverReconnector; }

    // "&Opzioni..." for the board port: port, speed, protocol, the board's speed.
    void openBoardOptions();
    void openAbout();
    // CONFIG COM in the receiver window: port and speed only.
    std::optional<ReceiverPortChoice> chooseReceiverPort(QWidget *owner);

private:
    void warnOfUnknownSpeed(OptionsDialog &dialog);

    SettingsStore &m_settings;
    std::unique_ptr<Prompt> m_ownPrompt;
    std::unique_ptr<Clock> m_ownClock;
    Prompt *m_prompt;
    Clock *m_clock;
    AppState m_state;
    std::unique_ptr<Busy> m_busy;
    std::unique_ptr<PortEnumerator> m_systemPorts;
    std::unique_ptr<PortDirectory> m_portDirectory;
    std::unique_ptr<QtSerialPort> m_boardPort;
    std::unique_ptr<PortReconnector> m_boardReconnector;
    std::unique_ptr<LinkIndicators> m_indicators;
    std::unique_ptr<BoardLink> m_link;
    std::unique_ptr<BoardPortControl> m_portControl;
    std::unique_ptr<MainLoop> m_mainLoop;
    std::unique_ptr<CommandMemory> m_commandMemory;
    std::unique_ptr<CommandFiles> m_commandFiles;
    std::unique_ptr<IrTransmission> m_transmission;
    std::unique_ptr<CommandActions> m_commandActions;
    std::unique_ptr<BoardAdministration> m_administration;
    std::unique_ptr<StatusConditions> m_statusConditions;
    std::unique_ptr<FirmwareUpgrade> m_firmwareUpgrade;
    std::unique_ptr<QtSerialPort> m_receiverPort;
    std::unique_ptr<ReceiverLink> m_receiverLink;
    std::unique_ptr<ReceiverSession> m_receiverSession;
    std::unique_ptr<BoardVerification> m_verification;
    std::unique_ptr<PortReconnector> m_receiverReconnector;
    ReceiverWorkbench *m_receiverWorkbench = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    int m_pollCount = 0;
};

// The program: Qt application, settings, start-up, event loop. Returns the
// exit code. "--screenshot FILE" saves the main window once it is connected
// and exits.
int runProgram(int argc, char **argv);
