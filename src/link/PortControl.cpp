#include "link/PortControl.h"

#include "link/LinkIndicators.h"
#include "link/PortReconnector.h"
#include "platform/Prompt.h"
#include "platform/SerialPort.h"

const QStringList &speedTable()
{
    static const QStringList table = {
        QStringLiteral("2400,n,8,1"),
        QStringLiteral("4800,n,8,1"),
        QStringLiteral("9600,n,8,1"),
        QStringLiteral("19200,n,8,1"),
        QStringLiteral("38400,n,8,1"),
        QStringLiteral("57600,n,8,1"),
        QStringLiteral("115200,n,8,1"),
    };
    return table;
}

bool openSerialPort(SerialPort &port, int portNumber, const QString &settings, Prompt &prompt)
{
    if (port.isOpen())
        port.close();
    port.setPortNumber(portNumber);
    port.setSettings(settings);
    if (port.open())
        return true;
    prompt.message(QStringLiteral("Impossibile aprire la COM") + QString::number(portNumber)
        + QStringLiteral("\r\n") + port.errorString());
    return false;
}

QString portReconnectedText(int portNumber, const QString &device)
{
    return QStringLiteral("Porta COM%1 ricollegata: %2").arg(portNumber).arg(device);
}

BoardPortControl::BoardPortControl(SerialPort &port, Prompt &prompt, LinkIndicators &indicators)
    : m_port(port)
    , m_prompt(prompt)
    , m_indicators(indicators)
{ }

bool BoardPortControl::open(int portNumber, const QString &settings)
{
    if (openSerialPort(m_port, portNumber, settings, m_prompt)) {
        m_indicators.setConnectCaption(LinkText::disconnect);
        // "NO COMM" and the failure in the status bar told of the closed
        // port; it is open now.
        m_indicators.setLinkState(QString());
        if (m_indicators.status() == LinkText::timeoutStatus)
            m_indicators.setStatus(QString());
        return true;
    }
    m_indicators.setStatus(LinkText::timeoutStatus);
    m_indicators.setLinkState(LinkText::noComm);
    m_indicators.setConnectCaption(LinkText::connect);
    return false;
}

void BoardPortControl::toggleConnect()
{
    if (m_indicators.connectCaption() != LinkText::connect) {
        // Closed by the operator: not to be reopened when an adapter returns.
        if (m_reconnector)
            m_reconnector->stop();
        m_port.close();
        m_indicators.setConnectCaption(LinkText::connect);
        m_indicators.setLinkState(LinkText::noComm);
        return;
    }
    open(m_port.portNumber(), m_port.settings());
}

void BoardPortControl::applySerialOptions(int portIndex, int speedIndex)
{
    if (m_port.isOpen())
        m_port.close();
    if (speedIndex < 0 || speedIndex >= speedTable().size()) {
        if (m_reconnector)
            m_reconnector->stop();
        // Closed as by the operator: the button offers to connect again.
        m_indicators.setConnectCaption(LinkText::connect);
        m_indicators.setLinkState(LinkText::noComm);
        m_prompt.message(QStringLiteral("Errore nella configurazione della seriale"));
        return;
    }
    open(portIndex + 1, speedTable().at(speedIndex));
}

void BoardPortControl::portVanished()
{
    m_indicators.setConnectCaption(LinkText::connect);
    m_indicators.setLinkState(LinkText::noComm);
}

void BoardPortControl::portReconnected(int portNumber, const QString &device)
{
    m_indicators.setConnectCaption(LinkText::disconnect);
    m_indicators.setLinkState(QString());
    m_indicators.setStatus(portReconnectedText(portNumber, device));
}
