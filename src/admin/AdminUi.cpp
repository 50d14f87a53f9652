#include "AdminUi.h"

#include "AdminPanel.h"
#include "BoardAdministration.h"
#include "MainWindowHost.h"
#include "StatusConditions.h"
#include "StatusWindow.h"
#include "WindowFront.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

void plugAdminWindows(
    MainWindowHost &host, BoardAdministration &administration, StatusConditions &conditions)
{
    host.addPanel(new AdminPanel(administration), 0);

    QMenu *view = host.menu(MainWindowHost::Menu::View);
    QAction *statusItem = view->addAction(QStringLiteral("&Condizioni di stato"));
    statusItem->setObjectName(QStringLiteral("mnuViewStatusCond"));
    // Created on first use, shown again each time the item is chosen.
    auto window = std::make_shared<QPointer<StatusWindow>>();
    QObject::connect(statusItem, &QAction::triggered, statusItem, [&host, &conditions, window] {
        if (!*window) {
            *window = new StatusWindow(
                conditions, [&host] { return host.selectedAddress(); }, host.hostWidget());
            (*window)->setAttribute(Qt::WA_DeleteOnClose);
            host.registerWindow(*window);
        }
        showInFront(*window);
        // Each opening starts from nothing read: the values shown are the
        // selected board's, read now, or none.
        conditions.clearReadings();
        conditions.readStatusConditions();
    });

    QMenu *tools = host.menu(MainWindowHost::Menu::Tools);
    QAction *gateway = tools->addAction(QStringLiteral("Abilita TEVO7 per VNL"));
    gateway->setObjectName(QStringLiteral("mnuTevo7"));
    gateway->setCheckable(true);
    gateway->setChecked(administration.gatewayMode());
    // The tick shows gateway mode as it is after the operation, also when the
    // address was refused.
    QObject::connect(gateway, &QAction::triggered, gateway,
        [&administration, gateway] { gateway->setChecked(administration.toggleGatewayMode()); });
    QAction *plc = tools->addAction(administration.plcModeCaption());
    plc->setObjectName(QStringLiteral("mnuPlcMode"));
    QObject::connect(
        plc, &QAction::triggered, plc, [&administration] { administration.toggleVarnelRunMode(); });
    QObject::connect(
        &administration, &BoardAdministration::plcModeCaptionChanged, plc, &QAction::setText);
    // The board is reached at its new address only: the selector follows it.
    QObject::connect(&administration, &BoardAdministration::boardAddressChanged, host.hostWidget(),
        [&host](int address) { host.selectAddress(address); });
}
