#include "monitor/ui/MonitorWindows.h"

#include "monitor/ui/TrafficWindow.h"
#include "platform/MainWindowHost.h"
#include "platform/WindowFront.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

void plugMonitorWindows(MainWindowHost &host, BoardLink &link, ReceiverLink &receiver,
    LinkIndicators &indicators, Prompt &prompt)
{
    QAction *item
        = host.menu(MainWindowHost::Menu::View)->addAction(QStringLiteral("&Monitor traffico"));
    item->setObjectName(QStringLiteral("mnuViewMonitor"));
    // Made on first use and kept when closed, with what it recorded.
    auto window = std::make_shared<QPointer<TrafficWindow>>();
    QObject::connect(
        item, &QAction::triggered, item, [&host, &link, &receiver, &indicators, &prompt, window] {
            if (!*window) {
                *window = new TrafficWindow(link, receiver, indicators, prompt, host.hostWidget());
                host.registerWindow(*window);
            }
            showInFront(*window);
        });
}
