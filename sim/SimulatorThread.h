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
    QList<Exchange> exchanges();
    QStringList log();
    void vanishBoard();
    bool reappearBoard();
    // Bytes to the tool on one of its ports that no request asked for.
    void sendUnprompted(Simulator::Line line, const WireOutput &output);

private:
    QString m_directory;
    QString m_boardLinkPath;
    QString m_receiverLinkPath;
    std::unique_ptr<QThread> m_thread;
    Simulator *m_simulator = nullptr;
};

} // namespace sim
