#include "receiver/SignalComparison.h"

#include "platform/SettingsStore.h"

#include <QLocale>
#include <cmath>

namespace {

const QString toleranceGroup = QStringLiteral("Settings");

// A number as the operator types it, with a decimal point or an Italian comma.
std::optional<double> numberOf(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString signedUs(qint64 us)
{
    return us > 0 ? QStringLiteral("+%1").arg(us) : QString::number(us);
}

QString kHzText(int hz)
{
    return QLocale::c().toString(hz / 1000.0, 'g', 6);
}

// Each tolerance alone: nothing when its text is refused.
std::optional<double> usOf(const QString &text)
{
    const std::optional<double> v = numberOf(text);
    return v && *v > 0 ? v : std::nullopt;
}

std::optional<double> percentOf(const QString &text)
{
    const std::optional<double> v = numberOf(text);
    return v && *v > 0 && *v <= Tolerances::maxPercent ? v : std::nullopt;
}

std::optional<double> carrierOf(const QString &text)
{
    const std::optional<double> v = numberOf(text);
    return v && *v > 0 ? v : std::nullopt;
}

} // namespace

Tolerances Tolerances::load(SettingsStore &settings)
{
    const Tolerances defaults;
    const auto stored = [&settings](const QString &key, double fallback) {
        return settings.value(toleranceGroup, key, QString::number(fallback));
    };
    // One bad key spoils only itself.
    Tolerances t;
    t.us = usOf(stored(ToleranceKeys::us, defaults.us)).value_or(defaults.us);
    t.percent
        = percentOf(stored(ToleranceKeys::percent, defaults.percent)).value_or(defaults.percent);
    t.carrierKHz = carrierOf(stored(ToleranceKeys::carrierKHz, defaults.carrierKHz))
                       .value_or(defaults.carrierKHz);
    return t;
}

void Tolerances::save(SettingsStore &settings) const
{
    settings.setValue(toleranceGroup, ToleranceKeys::us, QString::number(us));
    settings.setValue(toleranceGroup, ToleranceKeys::percent, QString::number(percent));
    settings.setValue(toleranceGroup, ToleranceKeys::carrierKHz, QString::number(carrierKHz));
}

Tolerances::Parsed Tolerances::fromTexts(
    const QString &usText, const QString &percentText, const QString &carrierText)
{
    Parsed p;
    const std::optional<double> us = usOf(usText);
    if (!us) {
        p.error = QStringLiteral(
            "Tolleranza errata: i microsecondi devono essere un numero maggiore di 0.");
        return p;
    }
    const std::optional<double> pct = percentOf(percentText);
    if (!pct) {
        p.error = QStringLiteral("Tolleranza errata: la percentuale deve essere un numero maggiore "
                                 "di 0 e non oltre 50.");
        return p;
    }
    const std::optional<double> carrier = carrierOf(carrierText);
    if (!carrier) {
        p.error = QStringLiteral(
            "Tolleranza errata: la portante deve essere un numero di kHz maggiore di 0.");
        return p;
    }
    p.tolerances = Tolerances{*us, *pct, *carrier};
    return p;
}

QString SignalVerdict::firstReason() const
{
    if (!reasons.isEmpty())
        return reasons.first();
    return notes.value(0);
}

std::optional<std::pair<qint64, qint64>> SignalVerdict::differingStretchUs() const
{
    if (pass || firstBadEdge == 0)
        return std::nullopt;
    return std::pair{
        qMin(stretchStartUs, qMin(referenceUs, captureUs)), qMax(referenceUs, captureUs)};
}

namespace SignalComparison {

QList<qint64> edgeTimes(const IrSignal &signal)
{
    QList<qint64> edges;
    qint64 t = 0;
    const qsizetype n = signal.durations.size();
    for (qsizetype i = 0; i < n; ++i) {
        const bool mark = i % 2 == 0;
        if (mark)
            edges.append(t);
        t += signal.durations.at(i);
        if (mark)
            edges.append(t);
    }
    return edges;
}

SignalVerdict compare(
    const IrSignal &reference, const IrSignal &capture, const Tolerances &tolerances)
{
    SignalVerdict v;
    const QList<qint64> ref = edgeTimes(reference);
    const QList<qint64> cap = edgeTimes(capture);
    v.referenceEdges = int(ref.size());
    v.captureEdges = int(cap.size());
    v.referenceCarrierHz = reference.carrierHz;
    v.captureCarrierHz = capture.carrierHz;

    QString codeReason;
    v.referenceCode = IrProtocols::decode(reference);
    v.captureCode = IrProtocols::decode(capture);
    if (v.referenceCode.known() && v.captureCode.known()) {
        const bool same = v.referenceCode.protocol == v.captureCode.protocol
            && v.referenceCode.address == v.captureCode.address
            && v.referenceCode.command == v.captureCode.command;
        v.sameCode = same;
        if (same)
            v.notes.append(
                QStringLiteral("stesso codice: %1").arg(IrProtocols::describe(v.captureCode)));
        else
            codeReason = QStringLiteral("la cattura è un altro comando: %1 invece di %2")
                             .arg(IrProtocols::describe(v.captureCode),
                                 IrProtocols::describe(v.referenceCode));
    }

    const qsizetype common = qMin(ref.size(), cap.size());
    if (common > 0)
        v.largestDeviationEdge = 1;
    QString edgeReason;
    for (qsizetype i = 0; i < common; ++i) {
        const qint64 deviation = cap.at(i) - ref.at(i);
        if (qAbs(deviation) > qAbs(v.largestDeviationUs)) {
            v.largestDeviationUs = deviation;
            v.largestDeviationEdge = int(i + 1);
        }
        if (v.firstBadEdge != 0)
            continue;
        const double timeAllowed = qMax(tolerances.us, tolerances.percent / 100 * ref.at(i));
        bool ok = qAbs(deviation) <= timeAllowed;
        if (ok && i > 0) {
            const qint64 refStretch = ref.at(i) - ref.at(i - 1);
            const qint64 capStretch = cap.at(i) - cap.at(i - 1);
            const double stretchAllowed
                = qMax(2 * tolerances.us, tolerances.percent / 100 * refStretch);
            ok = qAbs(capStretch - refStretch) <= stretchAllowed;
        }
        if (!ok) {
            v.firstBadEdge = int(i + 1);
            v.referenceUs = ref.at(i);
            v.captureUs = cap.at(i);
            v.stretchStartUs = i > 0 ? qMin(ref.at(i - 1), cap.at(i - 1)) : 0;
            edgeReason = QStringLiteral(
                "fronte %1 fuori tolleranza: riferimento %2 us, cattura %3 us, differenza %4 us")
                             .arg(i + 1)
                             .arg(ref.at(i))
                             .arg(cap.at(i))
                             .arg(signedUs(deviation));
        }
    }

    QString countReason;
    if (cap.isEmpty() && !ref.isEmpty())
        countReason = QStringLiteral("nessun segnale nella cattura");
    else if (cap.size() < ref.size())
        countReason = QStringLiteral("mancano %1 fronti: riferimento %2, cattura %3")
                          .arg(ref.size() - cap.size())
                          .arg(ref.size())
                          .arg(cap.size());
    else if (cap.size() > ref.size())
        countReason = QStringLiteral("%1 fronti in più: riferimento %2, cattura %3")
                          .arg(cap.size() - ref.size())
                          .arg(ref.size())
                          .arg(cap.size());
    if (!countReason.isEmpty() && v.firstBadEdge == 0) {
        // The signals diverge where the shorter one ends.
        v.firstBadEdge = int(common + 1);
        v.referenceUs = common < ref.size() ? ref.at(common) : ref.value(common - 1);
        v.captureUs = common < cap.size() ? cap.at(common) : cap.value(common - 1);
        v.stretchStartUs = common > 0 ? qMin(ref.at(common - 1), cap.at(common - 1)) : 0;
    }

    const int carrierDiff = qAbs(capture.carrierHz - reference.carrierHz);
    v.carrierOk = carrierDiff <= tolerances.carrierKHz * 1000 + 1e-6;

    if (!codeReason.isEmpty())
        v.reasons.append(codeReason);
    if (!edgeReason.isEmpty())
        v.reasons.append(edgeReason);
    if (!countReason.isEmpty())
        v.reasons.append(countReason);
    if (!v.carrierOk)
        v.reasons.append(QStringLiteral("portante fuori tolleranza: riferimento %1 kHz, "
                                        "cattura %2 kHz")
                             .arg(kHzText(reference.carrierHz), kHzText(capture.carrierHz)));
    v.pass = v.reasons.isEmpty();

    if (common > 0)
        v.notes.prepend(QStringLiteral("scarto massimo %1 us al fronte %2")
                            .arg(signedUs(v.largestDeviationUs))
                            .arg(v.largestDeviationEdge));
    return v;
}

} // namespace SignalComparison
