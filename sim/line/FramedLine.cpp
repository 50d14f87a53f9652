/*
 * Runs a framed line's request path: receive feeds bytes to the assembler, logs damaged frames and
 * hands each intact one to the subclass's handleFrame, which calls serve. serve logs the request,
 * lets admit count it and possibly unplug the line, gets the device's answer through answerOf with
 * the faults that replace it, lets deliver spoil it on the way out, and records the exchange. The
 * console fault commands act on the same Faults.
 */
#include "line/FramedLine.h"

#include "board/BoardRequest.h"
#include "console/ConsoleCommands.h"
#include "line/Device.h"

namespace sim {

WireOutput FramedLine::receive(const QByteArray &bytes, qint64 nowMs)
{
    WireOutput output;
    const qint64 discardedBefore = m_assembler.discardedBytes();
    // Reset for each burst; admit sets it when Vanish acts inside handleFrame below.
    m_unplugged = false;
    for (const FrameAssembler::Found &found : m_assembler.feed(bytes, nowMs)) {
        if (found.kind != FrameAssembler::Found::Kind::Frame) {
            damagedFrame(found);
            continue;
        }
        output += handleFrame(found.bytes);
        // After a vanish, the rest of the burst is dropped with the assembler's buffer and no
        // skipped-bytes line is logged.
        if (m_unplugged) {
            m_assembler.reset();
            return output;
        }
    }
    const qint64 discarded = m_assembler.discardedBytes() - discardedBefore;
    if (discarded > 0)
        traffic(QStringLiteral("%1: skipped %2 byte(s) that make no intact frame")
                    .arg(name())
                    .arg(discarded));
    return output;
}

void FramedLine::damagedFrame(const FrameAssembler::Found &found)
{
    traffic(QStringLiteral("%1 <- %2  (%3)")
                .arg(name(), spaced(found.bytes),
                    found.kind == FrameAssembler::Found::Kind::CrcFailed
                        ? QStringLiteral("CRC fails")
                        : QStringLiteral("cut short")));
}

void FramedLine::declareFaultCommands(ConsoleCommands &commands, const QString &qualifier)
{
    // With a qualifier the command word is "fault" followed by it, and the plug hint names this
    // line.
    const QString fault
        = qualifier.isEmpty() ? QStringLiteral("fault") : QStringLiteral("fault ") + qualifier;
    const QString plug
        = qualifier.isEmpty() ? QStringLiteral("plug") : QStringLiteral("plug ") + name();
    // The board's are just "faults"; a second line's say whose they are.
    const QString whose = qualifier.isEmpty() ? QString() : name() + QLatin1Char(' ');
    const auto described
        = [this, whose] { return whose + QStringLiteral("faults: ") + m_faults.describe(); };
    QList<ConsoleCommands::Help> help;
    if (qualifier.isEmpty())
        help = {{QStringLiteral("fault NAME [always] [after N]"),
                    QStringLiteral("NAME on the next answer, or on every answer until cleared;")},
            {{}, QStringLiteral("with after, once N more requests have been answered as usual:")},
            {{}, Faults::names().join(QStringLiteral(", "))},
            {QStringLiteral("fault vanish"),
                QStringLiteral("unplug the %1 now: its pseudo-terminal closes").arg(name())},
            {QStringLiteral("fault clear | clear"), QStringLiteral("clear every fault")}};
    else
        help = {{fault + QStringLiteral(" NAME [always] [after N]"),
                    QStringLiteral("the same faults on the %1's answers").arg(name())},
            {fault + QStringLiteral(" vanish|clear"),
                QStringLiteral("unplug it (%1 brings it back); clear them").arg(plug)}};
    commands.add({fault}, help, [this, described, whose, fault, plug](const QStringList &args) {
        if (args.isEmpty())
            return described();
        // Accepted forms are clear or none, vanish alone, and NAME [always] [after N]; any other
        // trailing words reset after, giving the usage line.
        const QString which = args[0].toLower();
        if (which == QLatin1String("clear") || which == QLatin1String("none")) {
            m_faults.clearAll();
            return whose + QStringLiteral("faults cleared");
        }
        // Vanish followed by more words falls through and is set like any fault, e.g. "fault
        // vanish after 5".
        if (which == QLatin1String("vanish") && args.size() == 1) {
            unplug();
            return QStringLiteral("%1 unplugged; %2 brings it back").arg(name(), plug);
        }
        const std::optional<Fault> f = Faults::fromName(which);
        QStringList rest = args.mid(1);
        const bool always = !rest.isEmpty() && rest[0].toLower() == QLatin1String("always");
        if (always)
            rest.removeFirst();
        // Example: "busy always after 3" sets Busy until cleared, acting from the fourth request
        // that arrives from now on.
        std::optional<int> after = 0;
        if (rest.size() == 2 && rest[0].toLower() == QLatin1String("after"))
            after = ConsoleCommands::number(rest[1], 0, 1'000'000);
        else if (!rest.isEmpty())
            after.reset();
        if (!f || !after)
            return QStringLiteral("usage: %1 %2|clear [always] [after N]")
                .arg(fault, Faults::names().join(QLatin1Char('|')));
        m_faults.set(*f, always ? FaultScope::UntilCleared : FaultScope::NextAnswer, *after);
        return described();
    });
    // A qualified line adds only its fault command; the bare faults and clear words belong to the
    // unqualified one.
    if (!qualifier.isEmpty())
        return;
    commands.add({QStringLiteral("faults")},
        {{QStringLiteral("faults"), QStringLiteral("the faults set")}},
        [described](const QStringList &) { return described(); });
    commands.add({QStringLiteral("clear")}, {}, [this](const QStringList &) {
        m_faults.clearAll();
        return QStringLiteral("faults cleared");
    });
}

WireOutput FramedLine::serve(const QByteArray &frame, const Destination &to)
{
    traffic(QStringLiteral("%1 <- %2  (%3)").arg(to.who, spaced(frame), to.description));
    // A request met by a vanish is still recorded, with an empty answer; no device sees it.
    if (!admit()) {
        record(to.route, to.who, frame, {});
        return {};
    }
    const std::optional<QByteArray> answer = answerOf(to);
    // Taken for each request with a device, so a pause set while answering applies once and does
    // not carry over.
    const int devicePauseMs = to.device ? to.device->takeAnswerPause() : 0;
    WireOutput out;
    if (answer)
        out = deliver(to.wrap ? to.wrap(*answer) : *answer, to.pauseMs + devicePauseMs);
    record(to.route, to.who, frame, out);
    return out;
}

bool FramedLine::admit()
{
    // Every frame served counts, even one with no device, so waiting faults count it as well.
    m_faults.requestArrived();
    if (!m_faults.take(Fault::Vanish))
        return true;
    event(QStringLiteral("fault: %1 vanished").arg(name()));
    m_unplugged = true;
    unplug();
    return false;
}

std::optional<QByteArray> FramedLine::answerOf(const Destination &to)
{
    // Nobody there: the faults that act on answers wait for one.
    if (!to.device)
        return std::nullopt;
    // Order matters: Silence wins over Busy and Busy over Refused; only the first acting one is
    // taken, the others stay for a later request.
    if (m_faults.take(Fault::Silence)) {
        event(QStringLiteral("fault: request left unanswered"));
        return std::nullopt;
    }
    if (m_faults.take(Fault::Busy)) {
        event(QStringLiteral("fault: busy"));
        return frame::build(to.address, false, function::Busy, {});
    }
    if (m_faults.take(Fault::Refused)) {
        event(QStringLiteral("fault: refused"));
        return frame::build(to.address, false, function::Refused, {});
    }
    std::optional<QByteArray> answer = to.device->handleRequest(to.request);
    if (answer && m_faults.take(Fault::WrongCrc)) {
        event(QStringLiteral("fault: wrong CRC"));
        // Changing the last byte, part of the CRC, makes the frame's CRC fail.
        answer->back() = char(answer->back() ^ 0x5A);
    }
    return answer;
}

WireOutput FramedLine::deliver(QByteArray answer, int pauseMs)
{
    if (m_faults.take(Fault::Partial)) {
        event(QStringLiteral("fault: answer cut short"));
        // Example: a 7-byte answer keeps 3 bytes; a 1-byte answer keeps its byte.
        answer.truncate(qMax<qsizetype>(1, answer.size() / 2));
    }
    if (m_faults.take(Fault::DoubleAnswer)) {
        event(QStringLiteral("fault: answer sent twice"));
        // Applied in order cut, doubled, extra, split, so a cut and doubled answer repeats the cut
        // half.
        answer += answer;
    }
    if (m_faults.take(Fault::ExtraBytes)) {
        event(QStringLiteral("fault: extra bytes"));
        // The length leaves out the literal's terminating zero while keeping its leading zero
        // byte.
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

void FramedLine::record(
    Exchange::Route route, const QString &who, const QByteArray &request, const WireOutput &output)
{
    const QByteArray answer = joined(output);
    if (!answer.isEmpty())
        traffic(QStringLiteral("%1 -> %2").arg(who, spaced(answer)));
    m_exchanges.append({route, request, answer});
    // One is dropped for each one added past the limit, so at most ExchangeLimit are kept.
    if (m_exchanges.size() > ExchangeLimit)
        m_exchanges.removeFirst();
}

} // namespace sim
