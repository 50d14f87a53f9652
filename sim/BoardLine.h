#pragma once

#include "board/Board.h"
#include "bootloader/Bootloader.h"
#include "gateway/VarnelGateway.h"
#include "line/FramedLine.h"

#include <map>
#include <memory>

namespace sim {

// Everything at the far end of the board port: the board and, in front of it,
// the Varnel PLC gateway. Frames are routed by address and by the program the
// board runs: frames to the board's address go to its application, or to its
// bootloader after a reset into it; envelopes to the PLC's address are
// forwarded the same way when the gateway is on, and other frames to the PLC,
// or envelopes whose frame names the PLC, are its own commands. Frames to any
// other address, and frames whose CRC fails, go unanswered; the board counts
// the damaged ones addressed to it.
class BoardLine : public FramedLine
{
public:
    BoardLine();

    QString name() const override { return QStringLiteral("board"); }
    // The bootloader talks at its own fixed speed.
    qint32 speed() const override;
    WireOutput handleFrame(const QByteArray &frame) override;
    // The board's application counts the damaged frames addressed to it.
    void damagedFrame(const FrameAssembler::Found &found) override;
    void declareCommands(ConsoleCommands &commands) override;

    Board &board() { return m_board; }
    const Board &board() const { return m_board; }
    VarnelGateway &gateway() { return m_gateway; }
    const VarnelGateway &gateway() const { return m_gateway; }

    // The device that answers while the board runs its bootloader: the
    // board's own, boot(), unless another is set; none leaves such requests
    // unanswered. Not owned.
    void setBootloader(Device *bootloader);
    Device *bootloader() const { return m_bootloader; }
    Bootloader &boot() { return m_boot; }
    const Bootloader &boot() const { return m_boot; }

    // Further boards on the same bus, each at its own address, answering in
    // their application (a bench or a line with several boards on one wire).
    // False when the address is taken or out of range.
    bool addBusBoard(quint16 address);
    bool removeBusBoard(quint16 address);
    QList<quint16> busAddresses() const;
    Board *busBoard(quint16 address);

private:
    // "speed 57600 baud (tool's port at 57600)"
    QString speedText() const;
    // A request the PLC carries out itself.
    Destination plcDestination(const QByteArray &request);
    // Where a request for the board's address goes, as the board runs now.
    Destination boardDestination(const QByteArray &request);
    // Where a request for one of the further boards goes.
    Destination busBoardDestination(Board &board, const QByteArray &request);
    WireOutput forward(const QByteArray &envelope);

    Board m_board;
    VarnelGateway m_gateway;
    Bootloader m_boot;
    Device *m_bootloader = nullptr;
    std::map<quint16, std::unique_ptr<Board>> m_busBoards;
};

} // namespace sim
