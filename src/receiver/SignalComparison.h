#pragma once

#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"

#include <QString>
#include <QStringList>
#include <optional>

class SettingsStore;

// How far a capture may stray from its reference and still pass.
//
// An edge is a mark's start or end, timed from the first mark of its signal.
// It passes when its time differs from the reference's by at most `us`, OR by
// at most `percent` of the reference's time for it: the microseconds cover
// the 50 us sampling and a receiver's edge delay, the percentage a timebase
// running fast or slow, an error that grows with the time since the first
// mark. The stretch since the previous edge must hold too, within twice `us`
// (each of its two edges may be off by `us`) or `percent` of the reference
// stretch, so that a mark or space lost late in a long signal, where the
// percentage alone would hide it, still fails at its own edge.
struct Tolerances
{
    static constexpr double defaultUs = 100;
    static constexpr double defaultPercent = 5;
    static constexpr double defaultCarrierKHz = 1;
    // Beyond this a percentage says nothing about a signal.
    static constexpr double maxPercent = 50;

    double us = defaultUs;
    double percent = defaultPercent;
    double carrierKHz = defaultCarrierKHz;

    // The tolerances a verdict is given with, from the settings group
    // "Settings" (keys below); a stored value that is not valid gives the
    // default.
    static Tolerances load(SettingsStore &settings);
    void save(SettingsStore &settings) const;

    // The operator's texts: what is refused says why, in the words the
    // windows and the command line show. Negative, zero, not a number and a
    // percentage above 50 are refused.
    struct Parsed;
    static Parsed fromTexts(const QString &us, const QString &percent, const QString &carrierKHz);

    bool operator==(const Tolerances &) const = default;
};

struct Tolerances::Parsed
{
    std::optional<Tolerances> tolerances;
    QString error; // empty when accepted
};

namespace ToleranceKeys {
inline const QString us = QStringLiteral("VerifyToleranceUs");
inline const QString percent = QStringLiteral("VerifyTolerancePct");
inline const QString carrierKHz = QStringLiteral("VerifyCarrierKHz");
} // namespace ToleranceKeys

// The comparison of a captured signal with its reference and what it found.
struct SignalVerdict
{
    bool pass = false;
    // The reasons of a FAIL, the most telling first; empty on PASS.
    QStringList reasons;
    // Facts worth knowing either way: how far off it was, whether the codes
    // match.
    QStringList notes;

    // Edges compared: each signal's count of mark starts and ends.
    int referenceEdges = 0;
    int captureEdges = 0;
    // The first edge out of tolerance (1 = the first mark's start), its time
    // in each signal from the first mark; 0 for none.
    int firstBadEdge = 0;
    qint64 referenceUs = 0;
    qint64 captureUs = 0;
    // Where the stretch ending at the first bad edge begins.
    qint64 stretchStartUs = 0;
    // The largest deviation among the edges both signals have, and where.
    qint64 largestDeviationUs = 0;
    int largestDeviationEdge = 0;
    // Carriers in Hz.
    int referenceCarrierHz = 0;
    int captureCarrierHz = 0;
    bool carrierOk = true;
    // What each decodes as, and whether the codes match: only when both are
    // a known protocol.
    IrCode referenceCode;
    IrCode captureCode;
    std::optional<bool> sameCode;

    // "PASS" or "FAIL".
    QString word() const { return pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"); }
    // The first reason of a FAIL, or for a PASS how far off it was.
    QString firstReason() const;
    // The stretch of the reference, in us from its first mark, where the
    // signals diverge: from the edge before the first bad one to it; nothing on
    // PASS or when no edge is at fault.
    std::optional<std::pair<qint64, qint64>> differingStretchUs() const;
};

namespace SignalComparison {

// Edge times from the first mark: the start and the end of every mark. The
// silence after the last mark is no edge (a capture ends where the
// instrument's time-out cut it).
QList<qint64> edgeTimes(const IrSignal &signal);

// Whether `capture` is `reference` as sent, within `tolerances`: aligned on
// the first mark, edge by edge, the number of edges and the carrier.
SignalVerdict compare(
    const IrSignal &reference, const IrSignal &capture, const Tolerances &tolerances);

} // namespace SignalComparison
