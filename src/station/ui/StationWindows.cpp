#include "station/ui/StationWindows.h"

#include "platform/MainWindowHost.h"
#include "platform/WindowFront.h"
#include "station/ui/StationWindow.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <memory>

void plugStationWindows(const StationWindowServices &services)
{
    MainWindowHost &host = services.host;
    QMenu *tools = host.menu(MainWindowHost::Menu::Tools);
    QAction *item = tools->addAction(QStringLiteral("&Stazione di collaudo"));
    item->setObjectName(QStringLiteral("mnuStation"));
    auto window = std::make_shared<QPointer<StationWindow>>();
    QObject::connect(item, &QAction::triggered, item, [services, window] {
        if (!*window) {
            *window = new StationWindow(services, services.host.hostWidget());
            services.host.registerWindow(*window);
        }
        showInFront(*window);
    });
}
