// verify: the closed loop from a script, as VERIFICA and VERIFICA TUTTI run it
// in the receiver workbench: the board transmits, the QMR/4 captures, and the
// capture is judged against the stored command.

#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "commands/CommandCodec.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "receiver/BoardVerification.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonObject entryJson(const VerifyEntry &e)
{
    const SignalVerdict &v = e.verdict;
    QJsonObject o{{QStringLiteral("index"), e.index}, {QStringLiteral("name"), e.name},
        {QStringLiteral("verdict"), v.word()},
        {QStringLiteral("reasons"), QJsonArray::fromStringList(v.reasons)},
        {QStringLiteral("notes"), QJsonArray::fromStringList(v.notes)},
        {QStringLiteral("largest_deviation_us"), v.largestDeviationUs},
        {QStringLiteral("reference_edges"), v.referenceEdges},
        {QStringLiteral("capture_edges"), v.captureEdges},
        {QStringLiteral("reference_carrier_hz"), v.referenceCarrierHz},
        {QStringLiteral("capture_carrier_hz"), v.captureCarrierHz},
        {QStringLiteral("time_ms"), e.elapsedMs}};
    if (v.firstBadEdge > 0) {
        o.insert(QStringLiteral("first_bad_edge"), v.firstBadEdge);
        o.insert(QStringLiteral("reference_us"), v.referenceUs);
        o.insert(QStringLiteral("capture_us"), v.captureUs);
    }
    if (v.sameCode)
        o.insert(QStringLiteral("same_code"), *v.sameCode);
    return o;
}

} // namespace

namespace handlers {

int verify(CtlContext &c)
{
    const QString op = QStringLiteral("verify");
    const bool all = c.options.has(QStringLiteral("all"));
    if (all && !c.options.args.isEmpty())
        return c.out.usage(op, QStringLiteral("name commands N... or --all, not both"));
    if (!all && c.options.args.isEmpty())
        return c.out.usage(op, QStringLiteral("no command to verify: name commands N... or --all"));
    QList<int> indices;
    for (const QString &arg : c.options.args) {
        const auto index = wholeNumber(arg, CommandCodec::firstIndex, CommandCodec::lastIndex);
        if (!index)
            return c.out.usage(op, CommandCodec::Message::indexError);
        indices << *index;
    }
    // The tolerances the windows keep, unless the script gives its own.
    Tolerances stored = Tolerances::load(c.bench.settings());
    const auto number = [](double v) { return QString::number(v); };
    const Tolerances::Parsed tolerances
        = Tolerances::fromTexts(c.options.has(QStringLiteral("tolerance-us"))
                ? c.options.value(QStringLiteral("tolerance-us"))
                : number(stored.us),
            c.options.has(QStringLiteral("tolerance-pct"))
                ? c.options.value(QStringLiteral("tolerance-pct"))
                : number(stored.percent),
            c.options.has(QStringLiteral("tolerance-khz"))
                ? c.options.value(QStringLiteral("tolerance-khz"))
                : number(stored.carrierKHz));
    if (!tolerances.tolerances)
        return c.out.usage(op, tolerances.error);

    if (!c.bench.openBoard(op) || !c.bench.openReceiver(op))
        return ExitCode::PortUnavailable;
    CommandMemory memory(c.bench.link());
    IrTransmission transmission(memory);
    BoardVerification verification(memory, transmission, c.bench.receiverLink(), c.bench.clock());
    verification.setTolerances(*tolerances.tolerances);

    // Kept as they come, so a verify that stops still reports them.
    QJsonArray list;
    bool pass = true;
    const auto shown = [&c, &list, &pass](const VerifyEntry &e) {
        list.append(entryJson(e));
        pass = pass && e.verdict.pass;
        c.out.line(QStringLiteral("%1\t%2\t%3\t%4\t%5 ms")
                       .arg(e.index)
                       .arg(e.name, e.verdict.word(), e.verdict.firstReason())
                       .arg(e.elapsedMs));
    };
    const Outcome<QList<VerifyEntry>> entries = all
        ? verification.verifyAll(c.bench.progress(), shown)
        : verification.verifyCommands(indices, c.bench.progress(), false, shown);
    if (!entries) {
        c.out.setErrorDetails(
            QJsonObject{{QStringLiteral("pass"), false}, {QStringLiteral("verdicts"), list}});
        return c.out.stopped(entries.stopped());
    }
    c.out.progressDone();
    if (entries->isEmpty())
        c.out.note(QStringLiteral("no stored command to verify"));
    c.out.document(QJsonObject{{QStringLiteral("pass"), pass}, {QStringLiteral("verdicts"), list}});
    return pass ? ExitCode::Done : ExitCode::Refused;
}

} // namespace handlers
