#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class SerialPort;
class PortDirectory;
class Clock;
class Busy;

// After a port vanished, looks every second whether its adapter is back,
// under its old name or another, and reopens the port when it is; after a
// minute it gives up and the port stays closed. Only ports with an identity
// are watched: a typed path (a pseudo-terminal) is left as it was.
class PortReconnector : public QObject
{
    Q_OBJECT
public:
    static constexpr int checkMs = 1000;
    static constexpr int giveUpMs = 60000;

    PortReconnector(SerialPort &port, PortDirectory &directory, Clock &clock, Busy *busy = nullptr,
        QObject *parent = nullptr);

    // Whether the port is still wanted open (the receiver's: while its window
    // is shown); unset, it always is.
    void setWanted(std::function<bool()> wanted) { m_wanted = std::move(wanted); }

    bool isWatching() const { return m_watching; }
    // The operator opened or closed the port: it is no longer ours to reopen.
    void stop();
    // One look; the timer calls it every second while watching.
    void check();
    // A look now, watching or not, even after the minute: for the station,
    // whose next board needs the port this moment. True when the port is open.
    bool reconnectNow();

signals:
    void reconnected(int portNumber, const QString &device);

private:
    void portVanished();

    SerialPort &m_port;
    PortDirectory &m_directory;
    Clock &m_clock;
    Busy *m_busy;
    std::function<bool()> m_wanted;
    QTimer m_timer;
    bool m_watching = false;
    int m_portNumber = 0;
    quint32 m_vanishedAt = 0;
};
