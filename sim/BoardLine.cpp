#include "BoardLine.h"

namespace sim {

BoardLine::BoardLine()
{
    adopt(m_board);
    adopt(m_gateway);
}

qint32 BoardLine::speed() const
{
    return m_board.program() == Board::Program::Bootloader ? Board::BootloaderSpeed
                                                           : m_board.speed();
}

void BoardLine::setBootloader(Device *bootloader)
{
    m_bootloader = bootloader;
    if (bootloader)
        adopt(*bootloader);
}

WireOutput BoardLine::handleFrame(const QByteArray &f)
{
    const quint16 address = frame::address(f);
    if (m_gateway.isEnabled() && address == m_gateway.address()) {
        if (m_gateway.isEnvelope(f))
            return forward(f);
        Destination plc;
        plc.route = Exchange::Route::Plc;
        plc.who = m_gateway.name();
        plc.device = &m_gateway;
        plc.address = m_gateway.address();
        plc.request = f;
        plc.description = m_gateway.describeRequest(f);
        return serve(f, plc);
    }
    if (address == m_board.address())
        return serve(f, boardDestination(f));
    traffic(QStringLiteral("ignored %1  (address %2)").arg(spaced(f)).arg(address));
    return {};
}

FramedLine::Destination BoardLine::boardDestination(const QByteArray &request)
{
    Destination to;
    to.address = m_board.address();
    to.request = request;
    if (m_board.program() == Board::Program::Application) {
        to.route = Exchange::Route::Board;
        to.who = m_board.name();
        to.device = &m_board;
        to.description = m_board.describeRequest(request);
    } else {
        to.route = Exchange::Route::Bootloader;
        to.who = QStringLiteral("bootloader");
        to.device = m_bootloader;
        to.description = m_bootloader
            ? m_bootloader->describeRequest(request)
            : m_board.describeRequest(request) + QStringLiteral("; no bootloader to answer");
    }
    return to;
}

WireOutput BoardLine::forward(const QByteArray &envelope)
{
    const std::optional<QByteArray> inner = VarnelGateway::unwrap(envelope);
    if (!inner || frame::address(*inner) != m_board.address()) {
        Destination nowhere;
        nowhere.route = Exchange::Route::Gateway;
        nowhere.who = m_gateway.name();
        nowhere.description = QStringLiteral("nothing to forward");
        return serve(envelope, nowhere);
    }
    Destination to = boardDestination(*inner);
    to.route = Exchange::Route::Gateway;
    to.who = m_gateway.name();
    to.description = QStringLiteral("forward: %1").arg(to.description);
    to.wrap = [this](const QByteArray &answer) { return m_gateway.wrap(answer); };
    to.pauseMs = m_gateway.delayMs();
    return serve(envelope, to);
}

} // namespace sim
