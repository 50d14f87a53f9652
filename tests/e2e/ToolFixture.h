#pragma once

#include "ModalWatcher.h"
#include "SimulatorThread.h"

#include <QMap>
#include <QTemporaryDir>
#include <memory>

class QtSettingsStore;
class PortEnumerator;
class Tevo7Application;

// The whole tool against the device simulator: the simulator on real
// pseudo-terminals (its own thread), the tool's real windows (offscreen) and
// real serial code, a settings file of the test's own whose "Ports" group
// points at the simulator, and a watcher that answers the real dialogs.
class ToolFixture
{
public:
    ToolFixture();
    ~ToolFixture();

    // In a value of `settings`: the simulated board's link.
    static constexpr const char *boardPath = "<board>";

    // Starts the simulator and the tool. `settings` are extra "Group/Key"
    // values written before start-up.
    bool start(const QMap<QString, QString> &settings = {});
    // The port list the tool sees instead of the system's; set before start.
    void usePortEnumerator(PortEnumerator &ports) { m_ports = &ports; }
    // Closes the main window as the operator would.
    void closeTool();
    // Runs the event loop until the receiver poll has run `count` more times
    // (false if it did not within `timeoutMs`): what a capture on the line
    // would have caused has then been handled.
    bool waitForReceiverPolls(int count = 1, int timeoutMs = 10000);

    Tevo7Application &app() { return *m_app; }
    sim::SimulatorThread &sim() { return m_sim; }
    ModalWatcher &watcher() { return m_watcher; }
    QString settingsFile() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    sim::SimulatorThread m_sim;
    ModalWatcher m_watcher;
    std::unique_ptr<QtSettingsStore> m_settings;
    std::unique_ptr<Tevo7Application> m_app;
    PortEnumerator *m_ports = nullptr;
};
