#include "admin/ui/AdminWindows.h"

#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "admin/ui/AdminPanel.h"
#include "admin/ui/StatusWindow.h"
#include "link/LinkIndicators.h"
#include "platform/MainWindowHost.h"
#include "platform/Prompt.h"
#include "platform/WindowFront.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

void plugAdminWindows(const AdminWindowServices &services, BoardAdministration &administration,
    StatusConditions &conditions)
{
    MainWindowHost &host = services.host;
    host.addPanel(new AdminPanel(administration, services), 0);

    QMenu *view = host.menu(MainWindowHost::Menu::View);
    QAction *statusItem = view->addAction(QStringLiteral("&Condizioni di stato"));
    statusItem->setObjectName(QStringLiteral("mnuViewStatusCond"));
    // Created on first use, shown again each time the item is chosen.
    auto window = std::make_shared<QPointer<StatusWindow>>();
    Prompt *prompt = &services.prompt;
    QObject::connect(
        statusItem, &QAction::triggered, statusItem, [&host, &conditions, window, prompt] {
            if (!*window) {
                *window = new StatusWindow(conditions, *prompt, host.hostWidget());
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
    // Off at once; on after asking the PLC's address. The tick shows gateway
    // mode as it is afterwards, also when the address was refused.
    QObject::connect(gateway, &QAction::triggered, gateway, [&administration, gateway, prompt] {
        if (administration.gatewayMode()) {
            administration.disableGatewayMode();
        } else if (const std::optional<int> address
            = askAddress(*prompt, QStringLiteral("Inserisci indirizzo Varnel"),
                QStringLiteral("INDIRIZZO VARNEL"), QStringLiteral("1"))) {
            administration.enableGatewayMode(*address);
        }
        gateway->setChecked(administration.gatewayMode());
    });
    QAction *plc = tools->addAction(administration.plcModeCaption());
    plc->setObjectName(QStringLiteral("mnuPlcMode"));
    // Whatever the PLC answers: the caption names the mode commanded.
    QObject::connect(
        plc, &QAction::triggered, plc, [&administration] { administration.toggleVarnelRunMode(); });
    QObject::connect(
        &administration, &BoardAdministration::plcModeCaptionChanged, plc, &QAction::setText);
}

void applyBoardBaudRate(
    BoardAdministration &administration, Prompt &prompt, LinkIndicators &indicators, int speedIndex)
{
    const Outcome<Done> done = administration.setBoardBaudRate(speedIndex);
    if (done) {
        // The board and the PC's port now differ until the operator sets the port.
        indicators.setStatus(BoardAdministration::baudRateTakenText(speedIndex));
    } else if (done.stopped().cause == StopCause::InvalidInput) {
        prompt.message(done.stopped().message);
    } else {
        indicators.setStatus(done.stopped().message);
    }
}
