#pragma once

#include "BoardLine.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"

// The simulator's board line (the TEVO7 board and the Varnel PLC in front of
// it) behind the tool's FakeSerialPort, for unit tests that want a whole board
// rather than a scripted one. Every write of the tool reaches the line at the
// fake clock's time; what the line puts back is fed to the port at the times
// it would arrive: after its pauses and, with wire delay on, after ten bits
// per byte at the port's speed. Answers queue behind what is still going out,
// as on a real line. As on the simulator's pseudo-terminal, the board hears
// the tool only when the port is set to the board's speed, and a vanish fault
// makes the port vanish.
class SimulatedBoardPort : public sim::LinePort
{
public:
    // Takes the port's onWrite until destroyed.
    SimulatedBoardPort(FakeSerialPort &port, FakeClock &clock);
    ~SimulatedBoardPort() override;

    SimulatedBoardPort(const SimulatedBoardPort &) = delete;
    SimulatedBoardPort &operator=(const SimulatedBoardPort &) = delete;

    sim::BoardLine &line() { return m_line; }
    sim::Board &board() { return m_line.board(); }
    sim::VarnelGateway &gateway() { return m_line.gateway(); }
    sim::Faults &faults() { return m_line.faults(); }
    // Every request that reached the board or the PLC, with its answer.
    const QList<sim::Exchange> &exchanges() const { return m_line.exchanges(); }

    void setWireDelay(bool on) { m_wireDelay = on; }
    bool wireDelay() const { return m_wireDelay; }

    void sendUnprompted(const sim::WireOutput &output) override;
    void unplug() override;
    // The speed of the port's settings text.
    qint32 toolSpeed() const override;

private:
    void onWrite(const QByteArray &bytes);
    // Feeds the output to the port from the time the line is free.
    void put(const sim::WireOutput &output);

    FakeSerialPort &m_port;
    FakeClock &m_clock;
    sim::BoardLine m_line;
    // The line's own milliseconds start here; they do not wrap as the clock does.
    quint32 m_origin;
    bool m_wireDelay = false;
    // The clock time at which the last bytes fed have arrived.
    quint32 m_freeAt;
};
