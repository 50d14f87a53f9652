#pragma once

class MainWindowHost;
class CommandActions;
class CommandMemoryPanel;

// The command memory's panels in the main window: write/read panels with the
// memory and file buttons, then the transmission panel.
CommandMemoryPanel *plugCommandWindows(MainWindowHost &host, CommandActions &actions);
