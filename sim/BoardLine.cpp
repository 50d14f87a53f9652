/*
 * Routes each complete frame from the board port to the device that answers it. A frame goes to
 * the PLC gateway when it carries the gateway's address, to the main board's application or, after
 * a reset into it, to the bootloader device, or to one of the further bus boards kept in a map by
 * address. Each route builds a Destination and hands it, with the raw frame, to serve(). Gateway
 * envelopes are first unwrapped in forward(), so the inner frame is routed the same way and the
 * answer is wrapped again. Damaged frames are counted only by the main board's application.
 */
#include "BoardLine.h"

#include "console/ConsoleCommands.h"

namespace sim {

// m_boot is built on m_board, which the class declares before it and so is already constructed
// here.
BoardLine::BoardLine()
    : m_boot(m_board)
{
    adopt(m_board);
    adopt(m_gateway);
    // Going through setBootloader adopts the default bootloader the same way a replacement would
    // be adopted.
    setBootloader(&m_boot);
}

qint32 BoardLine::speed() const
{
    // While the board runs its bootloader the line runs at the fixed bootloader speed; the
    // application's speed stays set and is used again once the program is the application.
    return m_board.program() == Board::Program::Bootloader ? Board::BootloaderSpeed
                                                           : m_board.speed();
}

void BoardLine::declareCommands(ConsoleCommands &commands)
{
    commands.addStatus([this] {
        return QStringList{QStringLiteral("board address %1, %2, mode %3 (%4)")
                               .arg(m_board.address())
                               .arg(speedText())
                               .arg(m_board.mode())
                               .arg(Board::modeName(m_board.mode()))};
    });
    m_board.declareCommands(commands);
    commands.add({QStringLiteral("speed")},
        {{QStringLiteral("speed [BAUD]"),
            QStringLiteral("the board's line speed (2400 to 115200)")}},
        [this](const QStringList &args) {
            // With no argument the command only reports. An unknown speed returns the usage and
            // leaves the board's speed as it was.
            if (!args.isEmpty()) {
                const std::optional<int> baud = ConsoleCommands::lineSpeed(args[0]);
                if (!baud)
                    return QStringLiteral("usage: speed [%1]")
                        .arg(ConsoleCommands::lineSpeedsText());
                m_board.setSpeed(*baud);
            }
            return QStringLiteral("board ") + speedText();
        });
    commands.add({QStringLiteral("bus")},
        {{QStringLiteral("bus [add|remove ADDRESS...]"),
            QStringLiteral("further boards on the bus, at their own addresses")}},
        [this](const QStringList &args) {
            // Addresses are handled in order and the loop stops at the first failure, so "bus add
            // 5 x 7" keeps 5 added, fails on x and never tries 7.
            if (args.size() >= 2
                && (args[0] == QStringLiteral("add") || args[0] == QStringLiteral("remove"))) {
                for (int i = 1; i < args.size(); ++i) {
                    bool ok = false;
                    const int address = args[i].toInt(&ok);
                    // An unparsable or negative address fails before addBusBoard or removeBusBoard
                    // is called, thanks to the short-circuit.
                    const bool done = ok && address >= 0
                        && (args[0] == QStringLiteral("add") ? addBusBoard(quint16(address))
                                                             : removeBusBoard(quint16(address)));
                    if (!done)
                        return QStringLiteral("bus: cannot %1 address %2").arg(args[0], args[i]);
                }
            } else if (!args.isEmpty()) {
                return QStringLiteral("usage: bus [add|remove ADDRESS...]");
            }
            QStringList list;
            for (quint16 address : busAddresses())
                list << QString::number(address);
            return list.isEmpty() ? QStringLiteral("no further boards on the bus")
                                  : QStringLiteral("further boards at %1").arg(list.join(u' '));
        });
    // Null means no bootloader device is set, so there are no bootloader commands to add.
    if (m_bootloader)
        m_bootloader->declareCommands(commands);
    declareFaultCommands(commands);
    m_gateway.declareCommands(commands);
}

QString BoardLine::speedText() const
{
    // While a speed change waits for the board's answer to go out, both speeds show, e.g. "speed
    // 9600 baud, 57600 once its answer has left (tool's port at 9600)".
    const std::optional<qint32> pending = m_board.pendingSpeed();
    return QStringLiteral("speed %1 baud%2 (tool's port at %3)")
        .arg(m_board.speed())
        .arg(pending ? QStringLiteral(", %1 once its answer has left").arg(*pending) : QString())
        .arg(toolSpeed());
}

void BoardLine::setBootloader(Device *bootloader)
{
    m_bootloader = bootloader;
    // Null is allowed: boardDestination then routes bootloader requests to no device and notes
    // that nothing answers.
    if (bootloader)
        adopt(*bootloader);
}

WireOutput BoardLine::handleFrame(const QByteArray &f)
{
    const quint16 address = frame::address(f);
    // The gateway is checked first, so when it is enabled and shares the board's address, the
    // frame goes to the PLC and the board never sees it.
    if (m_gateway.isEnabled() && address == m_gateway.address()) {
        if (m_gateway.isEnvelope(f))
            return forward(f);
        return serve(f, plcDestination(f));
    }
    if (address == m_board.address())
        return serve(f, boardDestination(f));
    if (Board *other = busBoard(address))
        return serve(f, busBoardDestination(*other, f));
    // Frames for any address not matched above are only logged; the empty output sends nothing
    // back.
    traffic(QStringLiteral("ignored %1  (address %2)").arg(spaced(f)).arg(address));
    return {};
}

void BoardLine::damagedFrame(const FrameAssembler::Found &found)
{
    // The base handling runs for every damaged frame; the counting below only adds to it.
    FramedLine::damagedFrame(found);
    // An envelope's CRC is the PLC's to check, and the bootloader keeps no
    // counters.
    if (frame::address(found.bytes) != m_board.address()
        || (m_gateway.isEnabled() && m_board.address() == m_gateway.address())
        || m_board.program() != Board::Program::Application)
        return;
    // Any damage other than a failed CRC is counted as a frame cut short.
    if (found.kind == FrameAssembler::Found::Kind::CrcFailed)
        m_board.crcFailed();
    else
        m_board.frameCutShort();
}

FramedLine::Destination BoardLine::plcDestination(const QByteArray &request)
{
    Destination plc;
    plc.route = Exchange::Route::Plc;
    plc.who = m_gateway.name();
    plc.device = &m_gateway;
    plc.address = m_gateway.address();
    plc.request = request;
    plc.description = m_gateway.describeRequest(request);
    return plc;
}

FramedLine::Destination BoardLine::boardDestination(const QByteArray &request)
{
    Destination to;
    to.address = m_board.address();
    to.request = request;
    // The same address is answered by the application or the bootloader depending on which program
    // the board runs now; the route tells the two apart.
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

bool BoardLine::addBusBoard(quint16 address)
{
    // Accepts only addresses up to Board::MaxAddress that belong neither to the main board nor to
    // an existing bus board; a duplicate leaves the existing board untouched.
    if (address > Board::MaxAddress || address == m_board.address()
        || m_busBoards.count(address) != 0)
        return false;
    auto board = std::make_unique<Board>();
    board->setAddress(address);
    // The new board copies the main board's speed at this moment only; later changes to the main
    // board's speed do not reach it.
    board->setSpeed(m_board.speed());
    adopt(*board);
    m_busBoards.emplace(address, std::move(board));
    return true;
}

bool BoardLine::removeBusBoard(quint16 address)
{
    // Erasing destroys the owned board; false means no board was at that address.
    return m_busBoards.erase(address) != 0;
}

QList<quint16> BoardLine::busAddresses() const
{
    QList<quint16> addresses;
    // std::map keeps its keys sorted, so the addresses come out in ascending order.
    for (const auto &entry : m_busBoards)
        addresses << entry.first;
    return addresses;
}

Board *BoardLine::busBoard(quint16 address)
{
    const auto found = m_busBoards.find(address);
    return found == m_busBoards.end() ? nullptr : found->second.get();
}

FramedLine::Destination BoardLine::busBoardDestination(Board &board, const QByteArray &request)
{
    Destination to;
    to.address = board.address();
    to.request = request;
    to.route = Exchange::Route::Board;
    to.who = QStringLiteral("board %1").arg(board.address());
    to.device = &board;
    to.description = board.describeRequest(request);
    return to;
}

WireOutput BoardLine::forward(const QByteArray &envelope)
{
    const std::optional<QByteArray> inner = VarnelGateway::unwrap(envelope);
    // An inner frame addressed to the PLC is a command for the PLC itself; the answer goes back
    // wrapped, with no forwarding delay.
    if (inner && frame::address(*inner) == m_gateway.address()) {
        // For the PLC itself: it answers in an envelope without asking the board.
        Destination plc = plcDestination(*inner);
        plc.description = QStringLiteral("for the PLC: %1").arg(plc.description);
        plc.wrap = [this](const QByteArray &answer) { return m_gateway.wrap(answer); };
        return serve(envelope, plc);
    }
    // The main board's address is tested first, so only other addresses are looked up among the
    // bus boards.
    Board *other = inner && frame::address(*inner) != m_board.address()
        ? busBoard(frame::address(*inner))
        : nullptr;
    // An envelope that cannot be unwrapped, or whose inner address matches no board, is served
    // with no device and only a description.
    if (!inner || (!other && frame::address(*inner) != m_board.address())) {
        Destination nowhere;
        nowhere.route = Exchange::Route::Gateway;
        nowhere.who = m_gateway.name();
        nowhere.description = QStringLiteral("nothing to forward");
        return serve(envelope, nowhere);
    }
    Destination to = other ? busBoardDestination(*other, *inner) : boardDestination(*inner);
    to.route = Exchange::Route::Gateway;
    to.who = m_gateway.name();
    to.description = QStringLiteral("forward: %1").arg(to.description);
    to.wrap = [this](const QByteArray &answer) { return m_gateway.wrap(answer); };
    // Only forwarded answers get the gateway's extra delay.
    to.pauseMs = m_gateway.delayMs();
    return serve(envelope, to);
}

} // namespace sim
