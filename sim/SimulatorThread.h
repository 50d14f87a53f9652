#pragma once

#include "Simulator.h"

#include <QMetaObject>
#include <QThread>
#include <memory>
#include <optional>
#include <type_traits>

namespace sim {

// The simulator on a thread of its own, for tests that run the tool in the
// same process: the tool waits for answers synchronously on its own thread,
// so the devices must answer from another one.
//
// The Simulator lives on the worker thread and is touched only there; every
// method below hands its work to that thread and waits for it, so callers on
// any other thread see a consistent state without locks of their own.
class SimulatorThread
{
public:
    explicit SimulatorThread(const QString &directory);
    ~SimulatorThread();

    SimulatorThread(const SimulatorThread &) = delete;
    SimulatorThread &operator=(const SimulatorThread &) = delete;

    // Starts the thread and the simulator's ports and links.
    bool start(QString *error = nullptr);
    // Closes the ports (removing the links) and ends the thread.
    void stop();
    bool isRunning() const { return m_simulator != nullptr; }

    // Runs `f(simulator)` on the simulator's thread and returns its result.
    // Must not be called from that thread.
    template <typename F> auto call(F &&f) -> std::invoke_result_t<F, Simulator &>
    {
        using Result = std::invoke_result_t<F, Simulator &>;
        Q_ASSERT(m_simulator && QThread::currentThread() != m_thread.get());
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                m_simulator, [&] { f(*m_simulator); }, Qt::BlockingQueuedConnection);
        } else {
            std::optional<Result> result;
            QMetaObject::invokeMethod(
                m_simulator, [&] { result.emplace(f(*m_simulator)); },
                Qt::BlockingQueuedConnection);
            return std::move(*result);
        }
    }

    QString boardLinkPath() const { return m_boardLinkPath; }
    QString receiverLinkPath() const { return m_receiverLinkPath; }

    // `fault` on the board line, acting once `afterRequests` further requests
    // have reached it; Fault::Vanish closes the board's pseudo-terminal.
    void setFault(Fault fault, FaultScope scope = FaultScope::NextAnswer, int afterRequests = 0);
    void clearFaults();
    CommandStore::Result store(int index, const IrRecord &record);
    std::optional<IrRecord> record(int index);
    QList<Transmission> transmissions();
    // The deletes the board carried out: an index, or 255 for all.
    QList<int> deletions();

    // The board's settings as the operator sets them on the console; what
    // the tool changes over the line shows here once its answer has left.
    int mode();
    void setMode(int mode);
    // The nine status counters, index 0 (power-on resets) first.
    QList<quint16> counters();
    void setCounter(int index, quint16 value);
    Board::Firmware firmware();
    void setFirmware(const Board::Firmware &firmware);
    // The speed the board listens and answers at.
    qint32 boardSpeed();
    void setBoardSpeed(qint32 baud);
    quint16 boardAddress();
    void setBoardAddress(quint16 address);
    // The Varnel PLC's run (true) or stop mode, and the run/stop commands it
    // received, in order.
    bool plcRunning();
    void setPlcRunning(bool running);
    QList<bool> plcRunModeCommands();
    // What the board runs now, and what a software reset starts: the
    // bootloader for an upgrade.
    Board::Program program();
    void setProgram(Board::Program program);
    Board::Program programAfterReset();
    void setProgramAfterReset(Board::Program program);
    // The bootloader: the part it reports (false for a name no model has),
    // or a device id word of one's own, bits 0-4 the revision; a model's
    // part starts erased.
    bool setBootModel(const QString &name);
    void setBootDeviceIdWord(quint16 word);
    void setBootVersion(const Bootloader::Version &version);
    void setBootFlashMs(int ms);
    // A block address whose verification fails, until cleared with nothing.
    void setBootFailAt(std::optional<quint32> address);
    // A block address from which on nothing is answered, until cleared with
    // nothing or a restart.
    void setBootSilentAt(std::optional<quint32> address);
    // A block address answered without its result byte, until cleared with
    // nothing.
    void setBootShortAt(std::optional<quint32> address);
    // The program memory, the whole part, 0xFF where nothing was written.
    QByteArray bootMemory();
    // The address of every block request, in the order received.
    QList<quint32> bootBlockWrites();
    // The two image bytes of the last start: 0x801 first, then 0x800.
    std::optional<QByteArray> bootStartBytes();
    QList<Exchange> exchanges();
    QStringList log();
    void vanishBoard();
    bool reappearBoard();
    // Bytes to the tool on one of its ports that no request asked for.
    void sendUnprompted(Simulator::Line line, const WireOutput &output);

    // The receiver instrument. A capture packet for a frame of 50 us samples
    // sent now, in the shape set or in one of its own.
    void sendCapture(const QByteArray &frameSamples, int carrierKHz);
    void sendCapture(const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape);
    // The shape of every capture from now on, the loop-back's included.
    CaptureShape captureShape();
    void setCaptureShape(const CaptureShape &shape);
    // Every capture sent, as its bytes on the line, oldest first.
    QList<QByteArray> receiverCaptures();
    // The end-of-command time-out register (10 ms units); false for a value
    // outside 1-250, which changes nothing.
    int receiverTimeoutRegister();
    bool setReceiverTimeoutRegister(int value);
    // With the loop-back on, what the board transmits is captured.
    bool receiverLoopback();
    void setReceiverLoopback(bool on);
    // What the loop-back does to what it hears (none by default).
    LoopDefects loopDefects();
    void setLoopDefects(const LoopDefects &defects);
    // The speed the instrument listens and answers at.
    qint32 receiverSpeed();
    void setReceiverSpeed(qint32 baud);
    // The requests that reached the instrument, with what went back.
    QList<Exchange> receiverExchanges();
    // As setFault, on the receiver line; Fault::Vanish closes its
    // pseudo-terminal.
    void setReceiverFault(
        Fault fault, FaultScope scope = FaultScope::NextAnswer, int afterRequests = 0);
    void clearReceiverFaults();
    void vanishReceiver();
    bool reappearReceiver();

private:
    QString m_directory;
    QString m_boardLinkPath;
    QString m_receiverLinkPath;
    std::unique_ptr<QThread> m_thread;
    Simulator *m_simulator = nullptr;
};

} // namespace sim
