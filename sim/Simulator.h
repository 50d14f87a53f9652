#pragma once

#include "BoardLine.h"
#include "DevicePort.h"
#include "ReceiverLine.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace sim {

class ConsoleCommands;

// Every device at the far end of the tool's two ports, on two pseudo-terminals
// with stable links DIR/board and DIR/receiver. It runs on the Qt event loop of
// the thread it lives in; SimulatorThread gives it a thread of its own.
class Simulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int LogLimit = 5000;

    enum class Line { Board, Receiver };

    explicit Simulator(const QString &directory, QObject *parent = nullptr);
    ~Simulator() override;

    // Creates the directory if needed, both pseudo-terminals and their links.
    bool start(QString *error = nullptr);
    // Closes both ports and removes the links.
    void stop();
    bool isRunning() const { return m_running; }

    QString directory() const { return m_directory; }
    QString boardLinkPath() const;
    QString receiverLinkPath() const;
    // The pseudo-terminals behind the links, e.g. /dev/pts/3; empty when closed.
    QString boardDevicePath() const { return m_boardPort.terminal().devicePath(); }
    QString receiverDevicePath() const { return m_receiverPort.terminal().devicePath(); }
    // The speed the tool has set on each port, 0 if unknown.
    qint32 boardPortSpeed() const { return m_boardPort.terminal().lineSpeed(); }
    const PseudoTerminal &boardTerminal() const { return m_boardPort.terminal(); }
    qint32 receiverPortSpeed() const { return m_receiverPort.terminal().lineSpeed(); }

    BoardLine &boardLine() { return m_boardLine; }
    Board &board() { return m_boardLine.board(); }
    Bootloader &bootloader() { return m_boardLine.boot(); }
    VarnelGateway &gateway() { return m_boardLine.gateway(); }
    Faults &faults() { return m_boardLine.faults(); }
    ReceiverLine &receiver() { return m_receiverLine; }
    SerialLine &line(Line which);

    void setWireDelay(bool on);
    bool wireDelay() const { return m_wireDelay; }

    // The board as if unplugged: its pseudo-terminal closes under the tool.
    void vanishBoard();
    // Plugged in again: a new pseudo-terminal behind the same link.
    bool reappearBoard(QString *error = nullptr);
    bool isBoardPresent() const { return m_boardPort.isOpen(); }
    // The same for the receiver instrument.
    void vanishReceiver();
    bool reappearReceiver(QString *error = nullptr);

    // Its own console commands and status lines and those of every line and
    // device, in the order the help shows them.
    void declareCommands(ConsoleCommands &commands);

    // Events and traffic lines, most recent last.
    const QStringList &log() const { return m_log; }
    void clearLog() { m_log.clear(); }

signals:
    // What the devices did (stored, transmitted, faults, speed mismatches).
    void event(const QString &text);
    // Every request received and answer sent.
    void traffic(const QString &text);

private:
    void addToLog(const QString &text);
    QString send(const QStringList &args);

    QString m_directory;
    BoardLine m_boardLine;
    ReceiverLine m_receiverLine;
    DevicePort m_boardPort;
    DevicePort m_receiverPort;
    bool m_running = false;
    bool m_wireDelay = false;
    QStringList m_log;
};

} // namespace sim
