#pragma once

#include "Board.h"
#include "Faults.h"
#include "FrameAssembler.h"
#include "SerialLine.h"
#include "VarnelGateway.h"

#include <QList>

namespace sim {

// One request that reached a device of the board line, with what went back.
struct Exchange
{
    enum class Route {
        Board, // addressed to the board directly
        Gateway, // an envelope the PLC passed to the board
        Plc, // addressed to the PLC itself
    };
    Route route = Route::Board;
    QByteArray request;
    // As put on the line, faults included; empty when nothing was sent.
    QByteArray answer;
};

// Everything at the far end of the board port: the board and, in front of it,
// the Varnel PLC gateway. Frames to the board's address are answered by the
// board; envelopes to the PLC's address are forwarded when the gateway is on;
// frames to any other address, and frames whose CRC fails, are ignored.
class BoardLine : public SerialLine
{
public:
    static constexpr int ExchangeLimit = 10000;
    static constexpr char ExtraBytes[] = "\x00\x55";

    BoardLine();

    QString name() const override { return QStringLiteral("board"); }
    qint32 speed() const override { return m_board.speed(); }
    WireOutput receive(const QByteArray &bytes, qint64 nowMs) override;
    // One intact frame, past the assembler.
    WireOutput handleFrame(const QByteArray &frame);

    Board &board() { return m_board; }
    const Board &board() const { return m_board; }
    VarnelGateway &gateway() { return m_gateway; }
    const VarnelGateway &gateway() const { return m_gateway; }
    Faults &faults() { return m_faults; }
    const Faults &faults() const { return m_faults; }
    FrameAssembler &assembler() { return m_assembler; }

    // The most recent exchanges, oldest first.
    const QList<Exchange> &exchanges() const { return m_exchanges; }
    void clearExchanges() { m_exchanges.clear(); }

private:
    // The answer of a device after the faults that stop or replace it.
    std::optional<QByteArray> answerOf(
        quint16 address, const std::function<std::optional<QByteArray>()> &handle);
    WireOutput deliver(QByteArray answer, int pauseMs);
    void record(Exchange::Route route, const QByteArray &request, const WireOutput &output);

    FrameAssembler m_assembler;
    Board m_board;
    VarnelGateway m_gateway;
    Faults m_faults;
    QList<Exchange> m_exchanges;
};

} // namespace sim
