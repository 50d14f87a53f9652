/*
 * Turns a frame of 50 us samples into a list of edge times, bends that list as a faulty receiver
 * would, and rebuilds a frame from it with IrWaveform. The bending follows a fixed order: stretch,
 * then jitter, then the lost edge, then a floor of one sample per level. Only the jitter uses the
 * caller's generator, and it advances that generator by one draw per edge after the first.
 * loopDefectsOf turns console words into the LoopDefects that withDefects and carrierWithDefects
 * read.
 */
#include "receiver/LoopDefects.h"

#include "console/ConsoleCommands.h"
#include "receiver/IrWaveform.h"

#include <QList>

namespace sim {

namespace {

// Only positive values get a sign added; zero and negatives print as QString::number gives them,
// so 150 reads "+150" and -150 reads "-150".
QString signedText(int v)
{
    return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v);
}

// Edge times in us from the first mark's start: start, end of every mark.
QList<double> edgesOf(const QByteArray &frame)
{
    QList<double> edges;
    // The line starts as space, so the first edge recorded is a mark's start: even indices are
    // mark starts and odd indices are mark ends.
    bool level = false;
    const qsizetype samples = frame.size() * 8;
    for (qsizetype i = 0; i < samples; ++i) {
        const bool on = (quint8(frame.at(i / 8)) >> (7 - i % 8)) & 1;
        if (on != level) {
            edges.append(double(i * IrWaveform::SampleUs));
            level = on;
        }
    }
    // A frame whose last sample is on gets a closing edge at its end, so the count is always even:
    // 0xFF gives 0 and 400, 0xF0 gives 0 and 200.
    if (level)
        edges.append(double(samples * IrWaveform::SampleUs));
    return edges;
}

} // namespace

QString LoopDefects::describe() const
{
    QStringList parts;
    if (stretchUs != 0)
        parts << QStringLiteral("marks %1 us").arg(signedText(stretchUs));
    if (jitterUs != 0)
        parts << QStringLiteral("jitter %1 us seed %2").arg(jitterUs).arg(seed);
    if (carrierOffsetKHz != 0)
        parts << QStringLiteral("carrier %1 kHz").arg(signedText(carrierOffsetKHz));
    if (lostEdge != 0)
        parts << QStringLiteral("edge %1 lost").arg(lostEdge);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

QByteArray withDefects(const QByteArray &frameSamples, const LoopDefects &d, std::mt19937 &random)
{
    QList<double> edges = edgesOf(frameSamples);
    // No mark at all: there is nothing to bend, and the generator is not drawn from.
    if (edges.isEmpty())
        return frameSamples;
    // Where the signal starts in its frame stays where it is.
    const double start = edges.first();
    // Odd indices are mark ends, so moving them lengthens each mark and shortens the space after
    // it by the same amount.
    for (qsizetype i = 1; i < edges.size(); i += 2)
        edges[i] += d.stretchUs;
    if (d.jitterUs > 0) {
        std::uniform_int_distribution<int> wander(-d.jitterUs, d.jitterUs);
        // Starting at 1 keeps the first edge in place; each call draws size minus one numbers, so
        // a frame's jitter depends on every bent frame since the last reseed.
        for (qsizetype i = 1; i < edges.size(); ++i)
            edges[i] += wander(random);
    }
    // Edge n sits at index n-1; removing it and the one after keeps the mark/space parity. The
    // bounds spare the first edge and the last, and a number past the frame's edges does nothing.
    if (d.lostEdge > 1 && d.lostEdge < edges.size())
        edges.remove(d.lostEdge - 1, 2);
    // However bent, every mark and space lasts at least one sample.
    for (qsizetype i = 1; i < edges.size(); ++i)
        edges[i] = qMax(edges[i], edges[i - 1] + IrWaveform::SampleUs);

    IrWaveform w;
    w.space(start);
    // The edge count stays even, so the last step is a mark and the rebuilt frame ends with it;
    // IrWaveform rounds each edge to a sample.
    for (qsizetype i = 1; i < edges.size(); ++i) {
        if (i % 2 == 1)
            w.mark(edges[i] - edges[i - 1]);
        else
            w.space(edges[i] - edges[i - 1]);
    }
    return w.samples();
}

int carrierWithDefects(int carrierKHz, const LoopDefects &defects)
{
    // The sum is clamped, so 38 kHz with an offset of -100 reports 1 kHz.
    return qBound(1, carrierKHz + defects.carrierOffsetKHz, 255);
}

std::optional<LoopDefects> loopDefectsOf(const QStringList &words)
{
    using C = ConsoleCommands;
    LoopDefects d;
    // "none" counts only on its own; next to other words it falls to the refusal below.
    if (words.size() == 1 && words[0].toLower() == QLatin1String("none"))
        return d;
    if (words.isEmpty())
        return std::nullopt;
    // Keywords match in any case, a repeated keyword overwrites the earlier value, and a keyword
    // whose arguments are missing falls to the refusal.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString word = words[i].toLower();
        const QString next = words.value(i + 1);
        if (word == QLatin1String("stretch") && i + 1 < words.size()) {
            const std::optional<int> v
                = C::number(next, -LoopDefects::MaxStretchUs, LoopDefects::MaxStretchUs);
            if (!v)
                return std::nullopt;
            d.stretchUs = *v;
            ++i;
        } else if (word == QLatin1String("jitter") && i + 2 < words.size()) {
            const std::optional<int> v = C::number(next, 0, LoopDefects::MaxJitterUs);
            const std::optional<int> seed = C::number(words[i + 2], 0, 2147483647);
            if (!v || !seed)
                return std::nullopt;
            d.jitterUs = *v;
            d.seed = quint32(*seed);
            i += 2;
        } else if (word == QLatin1String("carrier") && i + 1 < words.size()) {
            const std::optional<int> v = C::number(
                next, -LoopDefects::MaxCarrierOffsetKHz, LoopDefects::MaxCarrierOffsetKHz);
            if (!v)
                return std::nullopt;
            d.carrierOffsetKHz = *v;
            ++i;
        } else if (word == QLatin1String("lose") && i + 1 < words.size()) {
            // Starts at 2 because edge 1 is never lost.
            const std::optional<int> v = C::number(next, 2, 100000);
            if (!v)
                return std::nullopt;
            d.lostEdge = *v;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return d;
}

} // namespace sim
