#include "commands/ui/CommandWindows.h"

#include "commands/ui/CommandMemoryPanel.h"
#include "commands/ui/TransmissionPanel.h"
#include "platform/MainWindowHost.h"

CommandMemoryPanel *plugCommandWindows(MainWindowHost &host, CommandActions &actions)
{
    auto *commandPanel = new CommandMemoryPanel(actions);
    QObject::connect(commandPanel, &CommandMemoryPanel::windowOpened, commandPanel,
        [&host](QWidget *window) { host.registerWindow(window); });
    host.addPanel(commandPanel, 1);
    host.addPanel(new TransmissionPanel(actions), 0);
    return commandPanel;
}
