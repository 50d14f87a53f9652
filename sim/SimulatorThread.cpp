#include "SimulatorThread.h"

namespace sim {

SimulatorThread::SimulatorThread(const QString &directory)
    : m_directory(directory)
{ }

SimulatorThread::~SimulatorThread()
{
    stop();
}

bool SimulatorThread::start(QString *error)
{
    stop();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("tevo7-sim"));
    m_thread->start();
    m_simulator = new Simulator(m_directory);
    m_simulator->moveToThread(m_thread.get());
    QString why;
    const bool ok = call([&](Simulator &s) { return s.start(&why); });
    if (!ok) {
        if (error)
            *error = why;
        stop();
        return false;
    }
    m_boardLinkPath = call([](Simulator &s) { return s.boardLinkPath(); });
    m_receiverLinkPath = call([](Simulator &s) { return s.receiverLinkPath(); });
    return true;
}

void SimulatorThread::stop()
{
    if (!m_thread)
        return;
    if (m_simulator) {
        call([](Simulator &s) { s.stop(); });
        // Destroyed on its own thread as the thread finishes.
        m_simulator->deleteLater();
        m_simulator = nullptr;
    }
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void SimulatorThread::setFault(Fault fault, FaultScope scope, int afterRequests)
{
    call([&](Simulator &s) { s.faults().set(fault, scope, afterRequests); });
}

void SimulatorThread::clearFaults()
{
    call([](Simulator &s) { s.faults().clearAll(); });
}

CommandStore::Result SimulatorThread::store(int index, const IrRecord &record)
{
    return call([&](Simulator &s) { return s.board().memory().store(index, record); });
}

std::optional<IrRecord> SimulatorThread::record(int index)
{
    return call([&](Simulator &s) -> std::optional<IrRecord> {
        const IrRecord *r = s.board().memory().record(index);
        return r ? std::optional<IrRecord>(*r) : std::nullopt;
    });
}

QList<Transmission> SimulatorThread::transmissions()
{
    return call([](Simulator &s) { return s.board().transmissions(); });
}

QList<int> SimulatorThread::deletions()
{
    return call([](Simulator &s) { return s.board().deletions(); });
}

int SimulatorThread::mode()
{
    return call([](Simulator &s) { return s.board().mode(); });
}

void SimulatorThread::setMode(int mode)
{
    call([mode](Simulator &s) { s.board().setMode(mode); });
}

QList<quint16> SimulatorThread::counters()
{
    return call([](Simulator &s) {
        QList<quint16> values;
        for (int i = 0; i < Board::CounterCount; ++i)
            values.append(s.board().counter(i));
        return values;
    });
}

void SimulatorThread::setCounter(int index, quint16 value)
{
    call([index, value](Simulator &s) { s.board().setCounter(index, value); });
}

Board::Firmware SimulatorThread::firmware()
{
    return call([](Simulator &s) { return s.board().firmware(); });
}

void SimulatorThread::setFirmware(const Board::Firmware &firmware)
{
    call([&firmware](Simulator &s) { s.board().setFirmware(firmware); });
}

qint32 SimulatorThread::boardSpeed()
{
    return call([](Simulator &s) { return s.board().speed(); });
}

void SimulatorThread::setBoardSpeed(qint32 baud)
{
    call([baud](Simulator &s) { s.board().setSpeed(baud); });
}

quint16 SimulatorThread::boardAddress()
{
    return call([](Simulator &s) { return s.board().address(); });
}

void SimulatorThread::setBoardAddress(quint16 address)
{
    call([address](Simulator &s) { s.board().setAddress(address); });
}

bool SimulatorThread::plcRunning()
{
    return call([](Simulator &s) { return s.gateway().isRunning(); });
}

void SimulatorThread::setPlcRunning(bool running)
{
    call([running](Simulator &s) { s.gateway().setRunning(running); });
}

QList<bool> SimulatorThread::plcRunModeCommands()
{
    return call([](Simulator &s) { return s.gateway().runModeCommands(); });
}

Board::Program SimulatorThread::program()
{
    return call([](Simulator &s) { return s.board().program(); });
}

void SimulatorThread::setProgram(Board::Program program)
{
    call([program](Simulator &s) { s.board().setProgram(program); });
}

Board::Program SimulatorThread::programAfterReset()
{
    return call([](Simulator &s) { return s.board().programAfterReset(); });
}

void SimulatorThread::setProgramAfterReset(Board::Program program)
{
    call([program](Simulator &s) { s.board().setProgramAfterReset(program); });
}

bool SimulatorThread::setBootModel(const QString &name)
{
    return call([&name](Simulator &s) {
        const PicModel *model = PicModel::named(name);
        if (model)
            s.bootloader().setModel(*model);
        return model != nullptr;
    });
}

void SimulatorThread::setBootDeviceIdWord(quint16 word)
{
    call([word](Simulator &s) { s.bootloader().setDeviceIdWord(word); });
}

void SimulatorThread::setBootVersion(const Bootloader::Version &version)
{
    call([version](Simulator &s) { s.bootloader().setVersion(version); });
}

void SimulatorThread::setBootFlashMs(int ms)
{
    call([ms](Simulator &s) { s.bootloader().setFlashMs(ms); });
}

void SimulatorThread::setBootFailAt(std::optional<quint32> address)
{
    call([address](Simulator &s) { s.bootloader().setFailAt(address); });
}

void SimulatorThread::setBootSilentAt(std::optional<quint32> address)
{
    call([address](Simulator &s) { s.bootloader().setSilentAt(address); });
}

void SimulatorThread::setBootShortAt(std::optional<quint32> address)
{
    call([address](Simulator &s) { s.bootloader().setShortAt(address); });
}

QByteArray SimulatorThread::bootMemory()
{
    return call([](Simulator &s) { return s.bootloader().memory(); });
}

QList<quint32> SimulatorThread::bootBlockWrites()
{
    return call([](Simulator &s) { return s.bootloader().blockWrites(); });
}

std::optional<QByteArray> SimulatorThread::bootStartBytes()
{
    return call([](Simulator &s) { return s.bootloader().startBytes(); });
}

QList<Exchange> SimulatorThread::exchanges()
{
    return call([](Simulator &s) { return s.boardLine().exchanges(); });
}

QStringList SimulatorThread::log()
{
    return call([](Simulator &s) { return s.log(); });
}

void SimulatorThread::vanishBoard()
{
    call([](Simulator &s) { s.vanishBoard(); });
}

bool SimulatorThread::reappearBoard()
{
    return call([](Simulator &s) { return s.reappearBoard(); });
}

void SimulatorThread::sendUnprompted(Simulator::Line line, const WireOutput &output)
{
    call([&](Simulator &s) { s.line(line).sendUnprompted(output); });
}

void SimulatorThread::sendCapture(const QByteArray &frameSamples, int carrierKHz)
{
    call([&](Simulator &s) { s.instrument().capture(frameSamples, carrierKHz); });
}

void SimulatorThread::sendCapture(
    const QByteArray &frameSamples, int carrierKHz, const CaptureShape &shape)
{
    call([&](Simulator &s) { s.instrument().capture(frameSamples, carrierKHz, shape); });
}

CaptureShape SimulatorThread::captureShape()
{
    return call([](Simulator &s) { return s.instrument().shape(); });
}

void SimulatorThread::setCaptureShape(const CaptureShape &shape)
{
    call([&shape](Simulator &s) { s.instrument().setShape(shape); });
}

QList<QByteArray> SimulatorThread::receiverCaptures()
{
    return call([](Simulator &s) { return s.instrument().captures(); });
}

int SimulatorThread::receiverTimeoutRegister()
{
    return call([](Simulator &s) { return s.instrument().timeoutRegister(); });
}

bool SimulatorThread::setReceiverTimeoutRegister(int value)
{
    return call([value](Simulator &s) { return s.instrument().setTimeoutRegister(value); });
}

bool SimulatorThread::receiverLoopback()
{
    return call([](Simulator &s) { return s.instrument().loopback(); });
}

void SimulatorThread::setReceiverLoopback(bool on)
{
    call([on](Simulator &s) { s.instrument().setLoopback(on); });
}

LoopDefects SimulatorThread::loopDefects()
{
    return call([](Simulator &s) { return s.instrument().loopDefects(); });
}

void SimulatorThread::setLoopDefects(const LoopDefects &defects)
{
    call([defects](Simulator &s) { s.instrument().setLoopDefects(defects); });
}

qint32 SimulatorThread::receiverSpeed()
{
    return call([](Simulator &s) { return s.receiver().speed(); });
}

void SimulatorThread::setReceiverSpeed(qint32 baud)
{
    call([baud](Simulator &s) { s.receiver().setSpeed(baud); });
}

QList<Exchange> SimulatorThread::receiverExchanges()
{
    return call([](Simulator &s) { return s.receiver().exchanges(); });
}

void SimulatorThread::setReceiverFault(Fault fault, FaultScope scope, int afterRequests)
{
    call([&](Simulator &s) { s.receiver().faults().set(fault, scope, afterRequests); });
}

void SimulatorThread::clearReceiverFaults()
{
    call([](Simulator &s) { s.receiver().faults().clearAll(); });
}

void SimulatorThread::vanishReceiver()
{
    call([](Simulator &s) { s.vanish(Simulator::Line::Receiver); });
}

bool SimulatorThread::reappearReceiver()
{
    return call([](Simulator &s) { return s.reappear(Simulator::Line::Receiver); });
}

} // namespace sim
