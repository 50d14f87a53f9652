/*
 * Copies every byte heard into a capped buffer, then lets the base class cut frames, which reach
 * handleFrame one at a time. Frames for the instrument's address are described and passed to
 * serve() with a Destination naming the receiver route and the instrument. Frames for any other
 * address are only logged as traffic. The console part adds a status block and a "receiver"
 * command that reads or sets the time-out register, loop-back, loop-back defects and line speed.
 * It then lets the instrument and the fault commands declare their own.
 */
#include "ReceiverLine.h"

#include "console/ConsoleCommands.h"

namespace sim {

ReceiverLine::ReceiverLine()
{
    adopt(m_qmr4);
}

WireOutput ReceiverLine::receive(const QByteArray &bytes, qint64 nowMs)
{
    // Bytes are recorded before framing, so the record also holds garbage and frames for other
    // addresses. Past ReceivedLimit the oldest bytes are cut: 65,540 bytes keep the last 65,536.
    m_received += bytes;
    if (m_received.size() > ReceivedLimit)
        m_received.remove(0, m_received.size() - ReceivedLimit);
    return FramedLine::receive(bytes, nowMs);
}

WireOutput ReceiverLine::handleFrame(const QByteArray &f)
{
    const quint16 address = frame::address(f);
    // A mismatched address ends with an empty output, so nothing goes back to the tool.
    if (address != Qmr4::Address) {
        traffic(QStringLiteral("ignored %1  (address %2)").arg(spaced(f)).arg(address));
        return {};
    }
    Destination to;
    to.route = Exchange::Route::Receiver;
    to.who = m_qmr4.name();
    to.device = &m_qmr4;
    to.address = Qmr4::Address;
    to.request = f;
    to.description = m_qmr4.describeRequest(f);
    return serve(f, to);
}

QString ReceiverLine::speedText() const
{
    return QStringLiteral("receiver speed %1 baud (tool's port at %2)")
        .arg(m_speed)
        .arg(toolSpeed());
}

void ReceiverLine::declareCommands(ConsoleCommands &commands)
{
    using C = ConsoleCommands;
    // The status block and the bare command share this, so both show the same three lines.
    const auto status = [this] {
        return QStringList{speedText(),
            QStringLiteral("receiver %1, %2 capture(s) sent, faults: %3")
                .arg(m_qmr4.describe())
                .arg(m_qmr4.captures().size())
                .arg(faults().describe()),
            QStringLiteral("receiver loop-back defects %1").arg(m_qmr4.loopDefects().describe())};
    };
    commands.addStatus(status);
    commands.add({QStringLiteral("receiver")},
        {{QStringLiteral("receiver"),
             QStringLiteral("the receiver instrument: speed, time-out, loop-back, shape")},
            {QStringLiteral("receiver timeout [V]"),
                QStringLiteral("end-of-command time-out register, V x 10 ms (1-250, default %1);")
                    .arg(Qmr4::DefaultTimeout)},
            {{}, QStringLiteral("the tool's writes of 0 or above 250 go unanswered, value kept")},
            {QStringLiteral("receiver loopback on|off"),
                QStringLiteral("capture what the board transmits, its time and the time-out")},
            {{}, QStringLiteral("after the board's answer")},
            {QStringLiteral(
                 "receiver defects [none | stretch US | jitter US SEED | carrier KHZ | lose N]..."),
                QStringLiteral("what the loop-back does to what it hears: marks longer (or")},
            {{},
                QStringLiteral("shorter) by US, edges moved by up to US, the carrier off by KHZ,")},
            {{}, QStringLiteral("edge N (2 or more) and the one after it unseen")},
            {QStringLiteral("receiver speed [BAUD]"),
                QStringLiteral("the receiver's line speed (2400 to 115200)")}},
        [this, status](const QStringList &args) {
            // args.value(0) gives an empty string when there are no arguments, which selects the
            // status reply.
            const QString what = args.value(0).toLower();
            const QStringList rest = args.mid(1);
            if (what.isEmpty())
                return status().join(QLatin1Char('\n'));
            // Each subcommand takes at most one value and only reports when given none. Too many
            // arguments fall through to the general usage line.
            if (what == QLatin1String("timeout") && rest.size() <= 1) {
                if (rest.size() == 1) {
                    // When number() gives no value, the register is left as it was.
                    const std::optional<int> v
                        = C::number(rest[0], Qmr4::MinTimeout, Qmr4::MaxTimeout);
                    if (!v)
                        return QStringLiteral("usage: receiver timeout [1-250]");
                    m_qmr4.setTimeoutRegister(*v);
                }
                // The register counts units of TimeoutUnitMs, so the ms figure is the register
                // times that unit.
                return QStringLiteral("receiver time-out register %1 (%2 ms)")
                    .arg(m_qmr4.timeoutRegister())
                    .arg(m_qmr4.timeoutRegister() * Qmr4::TimeoutUnitMs);
            }
            if (what == QLatin1String("loopback") && rest.size() <= 1) {
                if (rest.size() == 1) {
                    const std::optional<bool> on = C::onOff(rest[0].toLower());
                    if (!on)
                        return QStringLiteral("usage: receiver loopback on|off");
                    m_qmr4.setLoopback(*on);
                }
                return QStringLiteral("receiver loop-back %1").arg(C::onOffText(m_qmr4.loopback()));
            }
            // Defects take any number of words, parsed as a whole by loopDefectsOf. A parse
            // failure changes nothing.
            if (what == QLatin1String("defects")) {
                if (!rest.isEmpty()) {
                    const std::optional<LoopDefects> d = loopDefectsOf(rest);
                    if (!d)
                        return QStringLiteral("usage: receiver defects [none | stretch US | "
                                              "jitter US SEED | carrier KHZ | lose N]...");
                    m_qmr4.setLoopDefects(*d);
                }
                return QStringLiteral("receiver loop-back defects %1")
                    .arg(m_qmr4.loopDefects().describe());
            }
            if (what == QLatin1String("speed") && rest.size() <= 1) {
                if (rest.size() == 1) {
                    // Only a speed that lineSpeed accepts is stored. It becomes what speed()
                    // reports, which the tool's port must match.
                    const std::optional<int> baud = C::lineSpeed(rest[0]);
                    if (!baud)
                        return QStringLiteral("usage: receiver speed [%1]")
                            .arg(C::lineSpeedsText());
                    m_speed = *baud;
                }
                return speedText();
            }
            return QStringLiteral("usage: receiver [timeout [V] | loopback on|off | defects ... | "
                                  "speed [BAUD]]");
        });
    // The instrument's commands and then the fault commands follow the receiver command, in that
    // order.
    m_qmr4.declareCommands(commands);
    declareFaultCommands(commands, name());
}

} // namespace sim
