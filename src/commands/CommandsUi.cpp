#include "CommandsUi.h"

#include "CommandMemoryPanel.h"
#include "MainWindowHost.h"
#include "TransmissionPanel.h"

CommandMemoryPanel *plugCommandWindows(
    MainWindowHost &host, CommandMemory &memory, CommandFiles &files, IrTransmission &transmission)
{
    auto *commandPanel = new CommandMemoryPanel(memory, files, transmission);
    QObject::connect(commandPanel, &CommandMemoryPanel::windowOpened, commandPanel,
        [&host](QWidget *window) { host.registerWindow(window); });
    host.addPanel(commandPanel, 1);
    host.addPanel(new TransmissionPanel(transmission), 0);
    return commandPanel;
}
