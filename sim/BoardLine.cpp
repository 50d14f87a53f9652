#include "BoardLine.h"

namespace sim {

BoardLine::BoardLine()
{
    m_board.setNoteSink([this](const QString &text) { event(text); });
}

WireOutput BoardLine::receive(const QByteArray &bytes, qint64 nowMs)
{
    WireOutput output;
    const qint64 discardedBefore = m_assembler.discardedBytes();
    for (const QByteArray &frame : m_assembler.feed(bytes, nowMs))
        output += handleFrame(frame);
    const qint64 discarded = m_assembler.discardedBytes() - discardedBefore;
    if (discarded > 0)
        traffic(
            QStringLiteral("board: skipped %1 byte(s) that make no intact frame").arg(discarded));
    return output;
}

WireOutput BoardLine::handleFrame(const QByteArray &f)
{
    const quint16 address = frame::address(f);
    if (m_gateway.isEnabled() && address == m_gateway.address()) {
        if (m_gateway.isEnvelope(f)) {
            const std::optional<QByteArray> inner = VarnelGateway::unwrap(f);
            if (!inner || frame::address(*inner) != m_board.address()) {
                traffic(QStringLiteral("plc <- %1  (nothing to forward)").arg(spaced(f)));
                record(Exchange::Route::Gateway, f, {});
                return {};
            }
            traffic(QStringLiteral("plc <- %1  (forward: %2)")
                        .arg(spaced(f), Board::describeRequest(*inner)));
            const std::optional<QByteArray> answer
                = answerOf(m_board.address(), [&] { return m_board.handleRequest(*inner); });
            WireOutput out
                = answer ? deliver(m_gateway.wrap(*answer), m_gateway.delayMs()) : WireOutput{};
            record(Exchange::Route::Gateway, f, out);
            return out;
        }
        traffic(QStringLiteral("plc <- %1  (%2)").arg(spaced(f), Board::describeRequest(f)));
        const qsizetype commandsBefore = m_gateway.runModeCommands().size();
        const std::optional<QByteArray> answer
            = answerOf(m_gateway.address(), [&] { return m_gateway.handleCommand(f); });
        if (m_gateway.runModeCommands().size() > commandsBefore)
            event(m_gateway.runModeCommands().last() ? QStringLiteral("PLC run mode")
                                                     : QStringLiteral("PLC stop mode"));
        WireOutput out = answer ? deliver(*answer, 0) : WireOutput{};
        record(Exchange::Route::Plc, f, out);
        return out;
    }
    if (address == m_board.address()) {
        traffic(QStringLiteral("board <- %1  (%2)").arg(spaced(f), Board::describeRequest(f)));
        const std::optional<QByteArray> answer
            = answerOf(m_board.address(), [&] { return m_board.handleRequest(f); });
        WireOutput out = answer ? deliver(*answer, 0) : WireOutput{};
        record(Exchange::Route::Board, f, out);
        return out;
    }
    traffic(QStringLiteral("ignored %1  (address %2)").arg(spaced(f)).arg(address));
    return {};
}

std::optional<QByteArray> BoardLine::answerOf(
    quint16 address, const std::function<std::optional<QByteArray>()> &handle)
{
    if (m_faults.take(Fault::Silence)) {
        event(QStringLiteral("fault: request left unanswered"));
        return std::nullopt;
    }
    if (m_faults.take(Fault::Busy)) {
        event(QStringLiteral("fault: busy"));
        return frame::build(address, false, function::Busy, {});
    }
    if (m_faults.take(Fault::Refused)) {
        event(QStringLiteral("fault: refused"));
        return frame::build(address, false, function::Refused, {});
    }
    std::optional<QByteArray> answer = handle();
    if (answer && m_faults.take(Fault::WrongCrc)) {
        event(QStringLiteral("fault: wrong CRC"));
        answer->back() = char(answer->back() ^ 0x5A);
    }
    return answer;
}

WireOutput BoardLine::deliver(QByteArray answer, int pauseMs)
{
    if (m_faults.take(Fault::DoubleAnswer)) {
        event(QStringLiteral("fault: answer sent twice"));
        answer += answer;
    }
    if (m_faults.take(Fault::ExtraBytes)) {
        event(QStringLiteral("fault: extra bytes"));
        answer += QByteArray(ExtraBytes, sizeof ExtraBytes - 1);
    }
    if (m_faults.take(Fault::Split)) {
        event(QStringLiteral("fault: answer split in single bytes"));
        WireOutput pieces;
        for (qsizetype i = 0; i < answer.size(); ++i)
            pieces.append({i == 0 ? pauseMs : Faults::SplitPauseMs, answer.mid(i, 1)});
        return pieces;
    }
    return {{pauseMs, answer}};
}

void BoardLine::record(Exchange::Route route, const QByteArray &request, const WireOutput &output)
{
    const QByteArray answer = joined(output);
    if (!answer.isEmpty())
        traffic(QStringLiteral("%1 -> %2")
                    .arg(route == Exchange::Route::Board ? QStringLiteral("board")
                                                         : QStringLiteral("plc"),
                        spaced(answer)));
    m_exchanges.append({route, request, answer});
    if (m_exchanges.size() > ExchangeLimit)
        m_exchanges.removeFirst();
}

} // namespace sim
