#include "UpgradeUi.h"

#include "FirmwareUpgrade.h"
#include "MainWindowHost.h"
#include "UpgradeWindow.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void plugUpgradeWindows(MainWindowHost &host, FirmwareUpgrade &upgrade)
{
    auto *group = new QGroupBox(QStringLiteral("FIRMWARE"));
    group->setObjectName(QStringLiteral("frmFirmware"));
    auto *layout = new QVBoxLayout(group);
    auto *button = new QPushButton(QStringLiteral("Upgrade Firmware"), group);
    button->setObjectName(QStringLiteral("cmdUpgrade"));
    button->setAutoDefault(true);
    layout->addWidget(button);
    host.addPanelBelow(group);

    auto window = std::make_shared<QPointer<UpgradeWindow>>();
    QObject::connect(button, &QPushButton::clicked, button, [&host, &upgrade, window] {
        if (!upgrade.start())
            return; // no file chosen: nothing sent, no window
        if (!*window) {
            *window = new UpgradeWindow(upgrade, host.hostWidget());
            (*window)->setAttribute(Qt::WA_DeleteOnClose);
            host.registerWindow(*window);
        }
        (*window)->showFile(upgrade.hexFilePath());
        // A minimised window comes back to the front.
        (*window)->setWindowState((*window)->windowState() & ~Qt::WindowMinimized);
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
    });
}
