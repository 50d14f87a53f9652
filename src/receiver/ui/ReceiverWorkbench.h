#pragma once

#include "receiver/ui/ReceiverWindow.h"

#include <QObject>
#include <QPointer>

class MainWindowHost;

// The receiver workbench in the main window: READ IR COMMAND, and the
// receiver window, which the first poll creates hidden so that the receiver
// port's settings are known (and stored at the end) from the first second on.
class ReceiverWorkbench : public QObject
{
    Q_OBJECT
public:
    ReceiverWorkbench(
        MainWindowHost &host, const ReceiverWindowServices &services, QObject *parent = nullptr);

    // Once a second from the main loop: the window exists from the first
    // poll on, hidden until READ IR COMMAND; the session polls the port.
    void pollReceiver();
    // cmdRxIr.
    void openWorkbench();
    // Null until the first poll or opening, and after the window closed.
    ReceiverWindow *window() const { return m_window; }

private:
    ReceiverWindow *ensureWindow();

    MainWindowHost &m_host;
    ReceiverWindowServices m_services;
    QPointer<ReceiverWindow> m_window;
};

// Adds READ IR COMMAND to the main window; the workbench belongs to `parent`.
ReceiverWorkbench *plugReceiverWindows(
    MainWindowHost &host, const ReceiverWindowServices &services, QObject *parent);
