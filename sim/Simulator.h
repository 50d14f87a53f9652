#pragma once

#include "BoardLine.h"
#include "ReceiverLine.h"
#include "line/DevicePort.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace sim {

class ConsoleCommands;

// Every device at the far end of the tool's two ports, on two pseudo-terminals
// with stable links DIR/board and DIR/receiver. It runs on the Qt event loop of
// the thread it lives in; SimulatorThread gives it a thread of its own.
//
// The two lines meet here: with the receiver's loop-back on, every command the
// board transmits (stored, by mask, or a test frame) is captured by the
// receiver instrument once the board's answer has left, each after its own
// time and the instrument's end-of-command time-out.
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
    Qmr4 &instrument() { return m_receiverLine.instrument(); }
    FramedLine &line(Line which);

    void setWireDelay(bool on);
    bool wireDelay() const { return m_wireDelay; }

    // A line's devices as if unplugged: the pseudo-terminal closes under the tool.
    void vanish(Line which);
    // Plugged in again: a new pseudo-terminal behind the same link.
    bool reappear(Line which, QString *error = nullptr);
    bool isPresent(Line which) const;
    void vanishBoard() { vanish(Line::Board); }
    bool reappearBoard(QString *error = nullptr) { return reappear(Line::Board, error); }
    bool isBoardPresent() const { return isPresent(Line::Board); }
    void vanishReceiver() { vanish(Line::Receiver); }
    bool reappearReceiver(QString *error = nullptr) { return reappear(Line::Receiver, error); }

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
    DevicePort &port(Line which) { return which == Line::Board ? m_boardPort : m_receiverPort; }
    const DevicePort &port(Line which) const
    {
        return which == Line::Board ? m_boardPort : m_receiverPort;
    }
    QString linkPath(Line which) const;
    // "board: DIR/board -> /dev/pts/3", or "(unplugged)".
    QString linkText(Line which) const;
    // With the loop-back on, the instrument hears what the board transmits.
    void loopBack(const Transmission &transmission);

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
