#pragma once

#include "line/Wire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>

class QSocketNotifier;

namespace sim {

// The device end of a serial line: a pseudo-terminal master, and a stable
// symbolic link to its slave device that the tool opens as its port.
//
// The master keeps its own descriptor of the slave open, so the tool may close
// and reopen its port as often as it likes without the master ever seeing a
// hang-up. The slave's termios tell the speed the tool has set.
class PseudoTerminal : public QObject
{
    Q_OBJECT
public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    // Creates the pseudo-terminal in raw mode and the link to it (replacing a
    // stale link left by an earlier run).
    bool open(const QString &linkPath, QString *error = nullptr);
    // Closes both ends and removes the link: the device is gone. Safe from a
    // slot connected to received().
    void close();
    bool isOpen() const { return m_master >= 0; }

    QString linkPath() const { return m_linkPath; }
    QString devicePath() const { return m_devicePath; }
    // The speed the tool's port is set to, in baud; 0 when not a known speed.
    qint32 lineSpeed() const;

    // With wire delay on, bytes leave no faster than the line carries them at
    // its speed (ten bits per byte).
    // Bytes take their time on the wire both ways: what the tool writes
    // reaches the devices ten bits a byte later, and what they send leaves at
    // that pace.
    void setWireDelay(bool on) { m_wireDelay = on; }
    bool wireDelay() const { return m_wireDelay; }

    // Queues bytes to go out after whatever is still going out.
    void send(const WireOutput &output);
    bool isSending() const { return !m_queue.isEmpty(); }
    // Runs `action` once everything queued so far has gone out: at once when
    // nothing is, and at the latest when the terminal closes, as a device
    // carries on whether or not its bytes reach anyone. Actions send nothing.
    void whenSent(std::function<void()> action);

    static qint32 baudOf(unsigned int speedConstant);

    // Steady-clock time (ns) at which the last bytes went onto the line; read
    // from any thread, for measuring how soon the tool notices an answer.
    qint64 lastWriteNs() const { return m_lastWriteNs.load(std::memory_order_acquire); }

signals:
    void received(const QByteArray &bytes);
    void problem(const QString &text);

private:
    void readMaster();
    void pump();
    void pumpQueue();
    // The pump runs again at dueNs (steady clock): the timer wakes it shortly
    // before, the rest is slept, so the line keeps time below a millisecond.
    void pumpAt(qint64 dueNs);
    void pumpTimerFired();
    // The tool's bytes reach the device at dueNs, after those read before.
    void deliverAt(qint64 dueNs, const QByteArray &bytes);
    void writeMaster(const QByteArray &bytes);

    int m_master = -1;
    int m_slave = -1;
    QString m_linkPath;
    QString m_devicePath;
    QSocketNotifier *m_notifier = nullptr;
    bool m_wireDelay = false;
    // With the wire delay, when the tool's bytes read so far have all
    // crossed the wire (steady clock, nanoseconds).
    qint64 m_inboundFreeNs = 0;

    // Output in progress: the head piece waits its pause, then goes out,
    // then what waited for it runs.
    struct Queued
    {
        WirePiece piece;
        QList<std::function<void()>> then;
    };
    enum class Phase { Idle, Pause, Bytes };
    QList<Queued> m_queue;
    Phase m_phase = Phase::Idle;
    bool m_pumping = false;
    std::atomic<qint64> m_lastWriteNs{0};
    qsizetype m_headSent = 0;
    qint32 m_headBaud = 0;
    // Steady-clock nanoseconds: when the head piece's pause began, and when
    // its bytes are due to start (the pause's planned end, so a late wake-up
    // does not push the rest of the piece later).
    qint64 m_pauseStartNs = 0;
    qint64 m_bytesStartNs = 0;
    qint64 m_pumpDueNs = 0;
    QTimer m_pumpTimer;
};

} // namespace sim
