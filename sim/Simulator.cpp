#include "Simulator.h"

#include <QDir>

namespace sim {

Simulator::Simulator(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_boardPort(m_boardLine, this)
    , m_receiverPort(m_receiverLine, this)
{
    for (SerialLine *line :
        {static_cast<SerialLine *>(&m_boardLine), static_cast<SerialLine *>(&m_receiverLine)}) {
        line->setEventSink([this](const QString &text) { emit event(text); });
        line->setTrafficSink([this](const QString &text) { emit traffic(text); });
    }
    for (DevicePort *port : {&m_boardPort, &m_receiverPort}) {
        connect(port, &DevicePort::event, this, &Simulator::event);
        connect(port, &DevicePort::traffic, this, &Simulator::traffic);
    }
    connect(this, &Simulator::event, this, &Simulator::addToLog);
    connect(this, &Simulator::traffic, this, &Simulator::addToLog);
}

Simulator::~Simulator()
{
    stop();
}

QString Simulator::boardLinkPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("board"));
}

QString Simulator::receiverLinkPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("receiver"));
}

bool Simulator::start(QString *error)
{
    stop();
    if (!QDir().mkpath(m_directory)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_directory);
        return false;
    }
    if (!m_boardPort.open(boardLinkPath(), error))
        return false;
    if (!m_receiverPort.open(receiverLinkPath(), error)) {
        m_boardPort.close();
        return false;
    }
    setWireDelay(m_wireDelay);
    m_running = true;
    return true;
}

void Simulator::stop()
{
    m_boardPort.close();
    m_receiverPort.close();
    m_running = false;
}

void Simulator::setWireDelay(bool on)
{
    m_wireDelay = on;
    m_boardPort.terminal().setWireDelay(on);
    m_receiverPort.terminal().setWireDelay(on);
}

SerialLine &Simulator::line(Line which)
{
    if (which == Line::Board)
        return m_boardLine;
    return m_receiverLine;
}

void Simulator::vanishBoard()
{
    m_boardPort.unplug();
}

bool Simulator::reappearBoard(QString *error)
{
    if (!m_running) {
        if (error)
            *error = QStringLiteral("the simulator is not running");
        return false;
    }
    if (m_boardPort.isOpen())
        return true;
    if (!m_boardPort.open(boardLinkPath(), error))
        return false;
    m_boardLine.assembler().reset();
    emit event(
        QStringLiteral("board plugged in: %1 -> %2").arg(boardLinkPath(), boardDevicePath()));
    return true;
}

void Simulator::addToLog(const QString &text)
{
    m_log.append(text);
    if (m_log.size() > LogLimit)
        m_log.removeFirst();
}

} // namespace sim
