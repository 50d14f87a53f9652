#pragma once

#include "line/Faults.h"
#include "line/FrameAssembler.h"
#include "line/SerialLine.h"

#include <QList>
#include <functional>
#include <optional>

namespace sim {

class Device;

// One request that reached a device of a framed line, with what went back.
struct Exchange
{
    enum class Route {
        Board, // addressed to the board's application directly
        Gateway, // an envelope the PLC passed to the board
        Plc, // addressed to the PLC itself
        Bootloader, // addressed to the board while its bootloader runs
        Receiver, // addressed to the receiver instrument
    };
    Route route = Route::Board;
    QByteArray request;
    // As put on the line, faults included; empty when nothing was sent.
    QByteArray answer;
};

// A line whose devices speak in frames (address, length byte, function, data,
// CRC): the board port and the receiver port. The base cuts the bytes
// into frames, lets the faults act on each request and its answer, and logs
// the exchanges; a subclass says which device a frame is for.
class FramedLine : public SerialLine
{
public:
    static constexpr int ExchangeLimit = 10000;
    static constexpr char ExtraBytes[] = "\x00\x55";

    WireOutput receive(const QByteArray &bytes, qint64 nowMs) override;
    // One intact frame, past the assembler. Frames after one at which the
    // line vanishes are not handled: they went nowhere.
    virtual WireOutput handleFrame(const QByteArray &frame) = 0;
    // A frame that came where one was due but is not intact; the traffic log
    // names it.
    virtual void damagedFrame(const FrameAssembler::Found &found);

    Faults &faults() { return m_faults; }
    const Faults &faults() const { return m_faults; }
    FrameAssembler &assembler() { return m_assembler; }

    // The most recent exchanges, oldest first.
    const QList<Exchange> &exchanges() const { return m_exchanges; }
    void clearExchanges() { m_exchanges.clear(); }

protected:
    // How a frame reaches a device and how its answer comes back.
    struct Destination
    {
        Exchange::Route route = Exchange::Route::Board;
        // Speaks for the answer in the traffic log.
        QString who;
        // Null when nothing is there to answer.
        Device *device = nullptr;
        // The address busy and refused answers come from.
        quint16 address = 0;
        // What the device is handed: the frame itself, or what it carries.
        QByteArray request;
        QString description;
        // The answer's way back, e.g. into an envelope; none leaves it as it is.
        std::function<QByteArray(const QByteArray &)> wrap;
        int pauseMs = 0;
    };

    // fault, faults and clear, acting on this line's faults; with a
    // qualifier, "fault QUALIFIER ..." alone, for a second line beside the
    // board's.
    void declareFaultCommands(ConsoleCommands &commands, const QString &qualifier = {});
    // The exchange of a frame with its destination, faults included.
    WireOutput serve(const QByteArray &frame, const Destination &to);
    void record(Exchange::Route route, const QString &who, const QByteArray &request,
        const WireOutput &output);

private:
    // Counts a request that reached the line's devices; false when the line
    // vanishes at it.
    bool admit();
    // The answer of a device after the faults that stop or replace it.
    std::optional<QByteArray> answerOf(const Destination &to);
    WireOutput deliver(QByteArray answer, int pauseMs);

    FrameAssembler m_assembler;
    Faults m_faults;
    QList<Exchange> m_exchanges;
    bool m_unplugged = false;
};

} // namespace sim
