#include "upgrade/ui/UpgradeWindows.h"

#include "platform/MainWindowHost.h"
#include "platform/Prompt.h"
#include "platform/WindowFront.h"
#include "upgrade/FirmwareUpgrade.h"
#include "upgrade/ui/UpgradeWindow.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void plugUpgradeWindows(MainWindowHost &host, FirmwareUpgrade &upgrade, Prompt &prompt)
{
    auto *group = new QGroupBox(QStringLiteral("FIRMWARE"));
    group->setObjectName(QStringLiteral("frmFirmware"));
    auto *layout = new QVBoxLayout(group);
    auto *button = new QPushButton(QStringLiteral("Upgrade Firmware"), group);
    button->setObjectName(QStringLiteral("cmdUpgrade"));
    button->setAutoDefault(true);
    layout->addWidget(button);
    host.addPanelBelow(group);

    QObject::connect(&upgrade, &FirmwareUpgrade::portOpenFailed, group,
        [&prompt](const QString &text) { prompt.message(text); });

    auto window = std::make_shared<QPointer<UpgradeWindow>>();
    QObject::connect(button, &QPushButton::clicked, button, [&host, &upgrade, &prompt, window] {
        const QString path = prompt.openFileName(QStringLiteral("Apri"),
            QStringLiteral("HEX file (*.hex)|*.hex|Tutti i file (*.*)|*.*"));
        if (path.isEmpty())
            return; // no file chosen: nothing sent, no window
        // Nothing answers the reset: whatever became of it, the window polls
        // for the bootloader.
        upgrade.resetIntoBootloader();
        if (!*window) {
            *window = new UpgradeWindow(upgrade, prompt, host.hostWidget());
            (*window)->setAttribute(Qt::WA_DeleteOnClose);
            host.registerWindow(*window);
        }
        (*window)->showFile(path);
        showInFront(*window);
    });
}
