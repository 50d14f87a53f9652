#pragma once

class MainWindowHost;
class BoardLink;
class ReceiverLink;
class LinkIndicators;
class Prompt;

// "Visualizza ▸ Monitor traffico" and the window it opens (or brings forward).
void plugMonitorWindows(MainWindowHost &host, BoardLink &link, ReceiverLink &receiver,
    LinkIndicators &indicators, Prompt &prompt);
