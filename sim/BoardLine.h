#pragma once

#include "board/Board.h"
#include "bootloader/Bootloader.h"
#include "gateway/VarnelGateway.h"
#include "line/FramedLine.h"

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

private:
    // "speed 57600 baud (tool's port at 57600)"
    QString speedText() const;
    // A request the PLC carries out itself.
    Destination plcDestination(const QByteArray &request);
    // Where a request for the board's address goes, as the board runs now.
    Destination boardDestination(const QByteArray &request);
    WireOutput forward(const QByteArray &envelope);

    Board m_board;
    VarnelGateway m_gateway;
    Bootloader m_boot;
    Device *m_bootloader = nullptr;
};

} // namespace sim
