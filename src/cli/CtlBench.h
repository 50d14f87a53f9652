#pragma once

#include "cli/CtlOptions.h"
#include "cli/CtlOutput.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "link/PortDirectory.h"
#include "platform/Busy.h"
#include "platform/OperationProgress.h"
#include "platform/QtClock.h"
#include "platform/QtPortEnumerator.h"
#include "platform/QtSerialPort.h"
#include "platform/QtSettingsStore.h"
#include "platform/TrafficTap.h"
#include "receiver/ReceiverLink.h"

#include <functional>
#include <memory>
#include <optional>

// The busy rule for a script: between two exchanges it looks whether Ctrl-C
// was pressed and, if so, asks the running operation to stop as Annulla would.
class ScriptBusy : public Busy
{
    Q_OBJECT
public:
    explicit ScriptBusy(OperationProgress &progress);
    // Installs the SIGINT and SIGTERM handlers that set the flag.
    static void watchInterrupts();
    static bool interrupted();

protected:
    void processEvents() override;

private:
    OperationProgress &m_progress;
};

// Where tevo7ctl talks and what it talks with: the settings the windows use,
// the board port and link, the receiver port and link, made from the command
// line's options.
class CtlBench
{
public:
    CtlBench(const CtlOptions &options, CtlOutput &out);
    ~CtlBench();

    // Checks the options that say where to talk; a usage message when one is
    // wrong (nothing opened, nothing sent).
    QString checkOptions();

    // Opens the board port and sets up the link; false (the error printed)
    // when the port cannot be opened. exitCode() then says 4.
    bool openBoard(const QString &operation);
    bool openReceiver(const QString &operation);

    BoardLink &link() { return *m_link; }
    ReceiverLink &receiverLink() { return *m_receiverLink; }
    SerialPort &boardPort() { return *m_boardPort; }
    SerialPort &receiverPort() { return *m_receiverPort; }
    OperationProgress &progress() { return m_progress; }
    ScriptBusy &busy() { return m_busy; }
    QtClock &clock() { return m_clock; }
    QtSettingsStore &settings() { return m_settings; }
    PortDirectory &portDirectory() { return m_directory; }
    QtPortEnumerator &enumerator() { return m_enumerator; }
    CtlOutput &out() { return m_out; }

    int address() const { return m_address; }
    // The board port's speed in baud.
    int boardBaud() const;
    // Prints progress of the running operation as it moves.
    void followProgress();
    // Progress in a script's units (commands, blocks) rather than the
    // window's (bytes of the file, addresses): maps the operation's value
    // and maximum. An empty map prints nothing: the caller counts itself.
    using ProgressMap = std::function<std::pair<int, int>(int value, int maximum)>;
    void setProgressMap(ProgressMap map)
    {
        m_progressMap = std::move(map);
        m_progressMapped = true;
    }
    // The device a port path given on the command line stands for: a bare
    // name under /dev unless only the current folder has it, a relative path
    // from the current folder.
    static QString deviceOfPath(const QString &text);
    // The board port as the user knows it: the path given, or "COMn (device)".
    QString boardPortName() { return portName(m_boardWhere); }
    QString receiverPortName() { return portName(m_receiverWhere); }

private:
    // "COM3" → 3 through the settings; a path as it is (port number 0).
    struct Where
    {
        int portNumber = 0;
        QString device;
    };
    std::optional<Where> where(const QString &text, const QString &storedKey, int storedDefault);
    bool openPort(
        SerialPort &port, const Where &where, const QString &settings, const QString &operation);
    QString portName(const Where &where);
    // Says on standard error which port is used when nothing named it.
    void noteDefaultPort(const QString &what, const QString &option, const Where &where);

    const CtlOptions &m_options;
    CtlOutput &m_out;
    QtSettingsStore m_settings;
    QtPortEnumerator m_enumerator;
    PortDirectory m_directory;
    QtClock m_clock;
    OperationProgress m_progress;
    ScriptBusy m_busy;
    LinkIndicators m_indicators;
    std::unique_ptr<QtSerialPort> m_boardPort;
    std::unique_ptr<QtSerialPort> m_receiverPort;
    std::unique_ptr<BoardLink> m_link;
    std::unique_ptr<ReceiverLink> m_receiverLink;
    int m_address = 1;
    std::optional<int> m_gateway;
    QString m_boardSettings;
    QString m_receiverSettings;
    Where m_boardWhere;
    Where m_receiverWhere;
    int m_progressMaximum = 0;
    ProgressMap m_progressMap;
    bool m_progressMapped = false;
    std::unique_ptr<TrafficTap> m_verbose;
};
