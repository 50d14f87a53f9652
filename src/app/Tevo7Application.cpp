#include "app/Tevo7Application.h"

#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "admin/ui/AdminWindows.h"
#include "app/AboutDialog.h"
#include "app/MainLoop.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "commands/ui/CommandActions.h"
#include "commands/ui/CommandMemoryPanel.h"
#include "commands/ui/CommandWindows.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "link/PortControl.h"
#include "link/PortDirectory.h"
#include "link/PortReconnector.h"
#include "monitor/ui/MonitorWindows.h"
#include "platform/Busy.h"
#include "platform/OutputFile.h"
#include "platform/QtBusy.h"
#include "platform/QtClock.h"
#include "platform/QtPortEnumerator.h"
#include "platform/QtPrompt.h"
#include "platform/QtSerialPort.h"
#include "platform/QtSettingsStore.h"
#include "receiver/BoardVerification.h"
#include "receiver/ReceiverLink.h"
#include "receiver/ReceiverSession.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "station/ui/StationWindows.h"
#include "upgrade/FirmwareUpgrade.h"
#include "upgrade/ui/UpgradeWindows.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <optional>

Tevo7Application::Tevo7Application(
    SettingsStore &settings, Prompt *prompt, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    if (!prompt) {
        m_ownPrompt = std::make_unique<QtPrompt>();
        prompt = m_ownPrompt.get();
    }
    if (!clock) {
        m_ownClock = std::make_unique<QtClock>();
        clock = m_ownClock.get();
    }
    m_prompt = prompt;
    m_clock = clock;
    m_busy = std::make_unique<QtBusy>();

    m_systemPorts = std::make_unique<QtPortEnumerator>();
    m_portDirectory = std::make_unique<PortDirectory>(m_settings, *m_systemPorts);
    // Every opening follows an adapter that the system now names otherwise.
    const auto deviceForPort = [this](int n) { return m_portDirectory->deviceFor(n); };
    m_boardPort = std::make_unique<QtSerialPort>(deviceForPort);
    m_receiverPort = std::make_unique<QtSerialPort>(deviceForPort);
    m_indicators = std::make_unique<LinkIndicators>();
    m_link = std::make_unique<BoardLink>(*m_boardPort, *m_clock, *m_indicators, m_busy.get());
    // Within the wait that ran out or took the refusal, as the operator has
    // always seen them.
    connect(m_link.get(), &BoardLink::timeoutReported, this,
        [this] { m_prompt->message(QStringLiteral("Errore di timeout seriale")); });
    connect(m_link.get(), &BoardLink::beepRequested, this, [this] { m_prompt->beep(); });
    m_portControl = std::make_unique<BoardPortControl>(*m_boardPort, *m_prompt, *m_indicators);
    m_boardReconnector
        = std::make_unique<PortReconnector>(*m_boardPort, *m_portDirectory, *m_clock, m_busy.get());
    m_portControl->setReconnector(m_boardReconnector.get());
    connect(m_boardReconnector.get(), &PortReconnector::reconnected, this,
        [this](int n, const QString &device) { m_portControl->portReconnected(n, device); });
    m_mainLoop = std::make_unique<MainLoop>(*m_clock, *m_busy);
    m_mainLoop->setPollReceiver([this] { pollReceiver(); });
    // A message box or dialog holds the poll back.
    m_mainLoop->setModalOpen([] { return QApplication::activeModalWidget() != nullptr; });

    m_mainWindow = std::make_unique<MainWindow>(MainWindowServices{m_settings, *m_boardPort,
        *m_link, *m_portControl, *m_indicators, *m_busy, *m_prompt, m_state});
    m_mainLoop->watchModalsOn(m_mainWindow.get());

    m_commandMemory = std::make_unique<CommandMemory>(*m_link);
    m_commandFiles = std::make_unique<CommandFiles>(*m_commandMemory);
    m_transmission = std::make_unique<IrTransmission>(*m_commandMemory);
    m_commandActions = std::make_unique<CommandActions>(
        *m_commandMemory, *m_commandFiles, *m_transmission, *m_prompt, *m_indicators);
    CommandMemoryPanel *commandPanel = plugCommandWindows(*m_mainWindow, *m_commandActions);

    m_administration = std::make_unique<BoardAdministration>(*m_link);
    m_administration->setProductionWrite(
        [commandPanel] { commandPanel->writeAsIndex(QStringLiteral("1")); });
    m_statusConditions = std::make_unique<StatusConditions>(*m_link);
    m_statusConditions->setAsciiProtocol([this] { return m_state.asciiProtocol; });
    plugAdminWindows(
        AdminWindowServices{*m_mainWindow, *m_prompt, *m_indicators, m_commandMemory->progress()},
        *m_administration, *m_statusConditions);
    m_firmwareUpgrade = std::make_unique<FirmwareUpgrade>(*m_link);
    plugUpgradeWindows(*m_mainWindow, *m_firmwareUpgrade, *m_prompt);
    m_receiverLink = std::make_unique<ReceiverLink>(*m_receiverPort, *m_clock, m_busy.get());
    m_receiverSession = std::make_unique<ReceiverSession>(*m_receiverLink, m_settings);
    m_verification = std::make_unique<BoardVerification>(
        *m_commandMemory, *m_transmission, *m_receiverLink, *m_clock);
    m_receiverWorkbench = plugReceiverWindows(*m_mainWindow,
        ReceiverWindowServices{*m_receiverSession, *m_prompt, *m_commandActions,
            [this](QWidget *owner) { return chooseReceiverPort(owner); }, m_verification.get(),
            [commandPanel] { return commandPanel->writeFields(); }},
        this);
    m_receiverReconnector = std::make_unique<PortReconnector>(
        *m_receiverPort, *m_portDirectory, *m_clock, m_busy.get());
    // The receiver port is wanted while its window is shown; EXIT closes both.
    m_receiverReconnector->setWanted([this] {
        return m_receiverWorkbench->window() && m_receiverWorkbench->window()->isVisible();
    });
    connect(m_receiverReconnector.get(), &PortReconnector::reconnected, this,
        [this](int n, const QString &device) {
            // As after READ IR COMMAND: a packet begun before starts again.
            m_receiverSession->restartCapture();
            if (ReceiverWindow *window = m_receiverWorkbench->window())
                window->portReopened();
            m_indicators->setStatus(portReconnectedText(n, device));
        });
    plugMonitorWindows(*m_mainWindow, *m_link, *m_receiverLink, *m_indicators, *m_prompt);
    // The station runs on the main window's board link and, for verify-ir,
    // on the workbench's instrument port.
    plugStationWindows(StationWindowServices{*m_mainWindow, m_settings, *m_prompt, *m_link,
        *m_boardPort, m_receiverPort.get(), m_portDirectory.get(), m_boardReconnector.get()});

    QAction *options
        = m_mainWindow->menu(MainWindowHost::Menu::View)->addAction(QStringLiteral("&Opzioni..."));
    options->setObjectName(QStringLiteral("mnuViewOptions"));
    connect(options, &QAction::triggered, this, &Tevo7Application::openBoardOptions);
    QMenu *help = m_mainWindow->menu(MainWindowHost::Menu::Help);
    QAction *bar = help->addSeparator();
    bar->setObjectName(QStringLiteral("mnuHelpBar0"));
    QAction *about = help->addAction(QStringLiteral("&Informazioni su "));
    about->setObjectName(QStringLiteral("mnuHelpAbout"));
    connect(about, &QAction::triggered, this, &Tevo7Application::openAbout);
}

void Tevo7Application::warnOfUnknownSpeed(OptionsDialog &dialog)
{
    // The dialog is on screen when it tells that the port's settings are none of its speeds.
    QTimer::singleShot(0, &dialog, [this, &dialog] {
        if (dialog.selectedSpeedIndex() < 0)
            m_prompt->message(QStringLiteral("Errore nella configurazione della seriale"));
    });
}

void Tevo7Application::openBoardOptions()
{
    OptionsDialog dialog(OptionsDialog::Target::BoardPort, m_boardPort->portNumber(),
        m_boardPort->settings(), m_state, m_settings, m_portDirectory->enumerator(),
        m_mainWindow.get());
    connect(
        &dialog, &OptionsDialog::applyRequested, m_administration.get(), [this](int speedIndex) {
            applyBoardBaudRate(*m_administration, *m_prompt, *m_indicators, speedIndex);
        });
    warnOfUnknownSpeed(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_state.asciiProtocol = dialog.selectedProtocolIndex() == 1;
    m_state.modbusProtocol = dialog.selectedProtocolIndex() == 2;
    m_mainWindow->updateTitle();
    applyProtocol();
    dialog.storeDevices();
    // A port number with no button (outside COM1..COM7) stays as it is.
    const int portIndex = dialog.selectedPortIndex() >= 0 ? dialog.selectedPortIndex()
                                                          : m_boardPort->portNumber() - 1;
    m_portControl->applySerialOptions(portIndex, dialog.selectedSpeedIndex());
}

std::optional<ReceiverPortChoice> Tevo7Application::chooseReceiverPort(QWidget *owner)
{
    OptionsDialog dialog(OptionsDialog::Target::ReceiverPort, m_receiverPort->portNumber(),
        m_receiverPort->settings(), m_state, m_settings, m_portDirectory->enumerator(), owner);
    warnOfUnknownSpeed(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    dialog.storeDevices();
    return ReceiverPortChoice{dialog.selectedPortIndex(), dialog.selectedSpeedIndex()};
}

void Tevo7Application::openAbout()
{
    AboutDialog dialog(QStringLiteral(TEVO7_VERSION), *m_prompt, m_mainWindow.get());
    dialog.exec();
}

Tevo7Application::~Tevo7Application()
{
    // The window goes first: it refers to everything else.
    m_mainWindow.reset();
}

void Tevo7Application::setPortEnumerator(PortEnumerator &ports)
{
    m_portDirectory->setEnumerator(ports);
}

SerialPort &Tevo7Application::boardPort()
{
    return *m_boardPort;
}

SerialPort &Tevo7Application::receiverPort()
{
    return *m_receiverPort;
}

void Tevo7Application::start()
{
    m_mainWindow->loadMainWindowSettings();
    m_mainWindow->show();
    m_mainWindow->updateTitle();
    applyProtocol();
    m_portControl->open(m_boardPort->portNumber(), m_boardPort->settings());
    m_mainLoop->start();
}

void Tevo7Application::applyProtocol()
{
    m_link->setProtocol(m_state.protocol());
    m_link->setEndCode(m_state.endCharacter());
}

void Tevo7Application::pollReceiver()
{
    ++m_pollCount;
    m_receiverWorkbench->pollReceiver();
}

namespace {

// Waits (in the event loop) until the board port is open, then saves the main
// window as a PNG and quits.
void scheduleScreenshot(Tevo7Application &app, const QString &file, int *exitCode)
{
    auto *timer = new QTimer(&app);
    auto *waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, &app, [&app, file, exitCode, timer, waited] {
        auto *connectButton
            = app.mainWindow().findChild<QPushButton *>(QStringLiteral("cmdConnect"));
        const bool connected
            = connectButton && connectButton->text() == QLatin1String("Disconnect");
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Nobody is there to answer a message box (the port did not open).
            std::fprintf(stderr, "closing dialog \"%s\"\n", qPrintable(modal->windowTitle()));
            modal->close();
            return;
        }
        if (!connected && waited->elapsed() < 10000)
            return;
        timer->stop();
        delete waited;
        OutputFile out(file);
        const bool saved
            = out.open() && app.mainWindow().grab().save(&out.device(), "PNG") && out.commit();
        if (!out.errorString().isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(out.errorString()));
        std::fprintf(stderr, "screenshot %s: %s, title \"%s\", cmdConnect \"%s\"\n",
            saved ? "saved" : "NOT saved", qPrintable(file),
            qPrintable(app.mainWindow().windowTitle()),
            connectButton ? qPrintable(connectButton->text()) : "");
        *exitCode = saved && connected ? 0 : 1;
        app.mainWindow().close();
    });
    timer->start(200);
}

} // namespace

namespace {

// --help and --version are answered before the window system is needed, so
// they work on a machine with no display, as any command-line program does.
std::optional<int> answerWithoutDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--version" || arg == "-v") {
            std::printf("tevo7 %s\n", TEVO7_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("%s",
                "Usage: tevo7 [options]\n"
                "Tests and configures TEVO7 IR transmitter/receiver boards over one serial\n"
                "port (directly or through a Varnel PLC gateway) and collects IR captures\n"
                "from a QMR/4 receiver instrument over a second one. The windows are in\n"
                "Italian.\n"
                "\n"
                "Options:\n"
                "  -h, --help             Display this help and exit.\n"
                "  -v, --version          Display the version and exit.\n"
                "  --screenshot FILE      Connect, save a picture of the main window as FILE\n"
                "                         (PNG) and exit.\n"
                "  -platform NAME         Qt's window system plugin (xcb, wayland,\n"
                "                         offscreen...); Qt's other standard options are\n"
                "                         taken too.\n"
                "\n"
                "Settings are kept in $XDG_CONFIG_HOME/TEVO7/TEVO7.conf (usually\n"
                "~/.config/TEVO7/TEVO7.conf). Port n is the device named by key COMn of\n"
                "its group Ports (for example COM1=/dev/ttyUSB0), else /dev/ttyS<n-1>;\n"
                "the options dialog (Tools) sets both ports and the protocol.\n");
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int runProgram(int argc, char **argv)
{
    if (const auto code = answerWithoutDisplay(argc, argv))
        return *code;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TEVO7"));
    QApplication::setOrganizationName(QStringLiteral("TEVO7"));
    QApplication::setApplicationVersion(QStringLiteral(TEVO7_VERSION));

    QString screenshot;
    const QStringList args = QApplication::arguments();
    const int at = args.indexOf(QStringLiteral("--screenshot"));
    if (at > 0 && at + 1 < args.size())
        screenshot = args.at(at + 1);

    QtSettingsStore settings;
    Tevo7Application app(settings);
    int exitCode = 0;
    if (!screenshot.isEmpty())
        scheduleScreenshot(app, screenshot, &exitCode);
    app.start();
    const int loopCode = QApplication::exec();
    settings.sync();
    return exitCode != 0 ? exitCode : loopCode;
}
