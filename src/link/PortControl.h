#pragma once

#include <QString>
#include <QStringList>

class SerialPort;
class Prompt;
class LinkIndicators;
class PortReconnector;

// The seven settings texts the tool offers, index 0 ("2400,n,8,1") to 6.
const QStringList &speedTable();

// Sets number and settings on the port and opens it. On failure shows
// "Impossibile aprire la COM<n>" CR LF and the system's description.
bool openSerialPort(SerialPort &port, int portNumber, const QString &settings, Prompt &prompt);

// What the status bar says when a port reopened by itself on its adapter's return.
QString portReconnectedText(int portNumber, const QString &device);

// The board port with its indicators: status bar panel 1, Label17, cmdConnect.
class BoardPortControl
{
public:
    BoardPortControl(SerialPort &port, Prompt &prompt, LinkIndicators &indicators);

    bool open(int portNumber, const QString &settings);
    // cmdConnect: closes when its caption is anything but "Connect", else opens
    // with the port's current number and settings.
    void toggleConnect();
    // The options dialog's OK: close, then reopen with the chosen port button
    // (index 0..6) and speed button (-1 when none is selected).
    void applySerialOptions(int portIndex, int speedIndex);
    // The device went away while open.
    void portVanished();
    // Its adapter came back and the reconnector reopened the port.
    void portReconnected(int portNumber, const QString &device);
    // Disconnect, or options that leave the port closed, end any waiting for
    // its adapter: the operator has closed it.
    void setReconnector(PortReconnector *reconnector) { m_reconnector = reconnector; }

private:
    SerialPort &m_port;
    Prompt &m_prompt;
    LinkIndicators &m_indicators;
    PortReconnector *m_reconnector = nullptr;
};
