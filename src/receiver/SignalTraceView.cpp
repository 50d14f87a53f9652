#include "receiver/SignalTraceView.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

namespace traceview {

namespace {

constexpr double viewTraceWidth = traceRight - traceLeft;

qint64 samplesIn(double ms)
{
    return std::llround(ms / sampleMs);
}

double msOf(qint64 samples)
{
    return double(samples) * sampleMs;
}

// The window's ends in whole samples: the extent never ends before the window.
struct SampleWindow
{
    qint64 first = 0;
    qint64 span = 0;
    qint64 extent = 0;
};

SampleWindow inSamples(const TraceWindow &window)
{
    SampleWindow s;
    s.first = std::max<qint64>(0, samplesIn(window.x1Ms));
    s.span = std::max<qint64>(1, samplesIn(window.x2Ms) - s.first);
    s.extent = std::max(samplesIn(window.extentMs), s.first + s.span);
    return s;
}

TraceWindow fromSamples(qint64 first, qint64 span, const TraceWindow &window)
{
    return TraceWindow{msOf(first), msOf(first + span), window.extentMs};
}

// Decimals a tick's time needs at this step (steps of 1, 2 or 5 x 10^k us).
int decimalsFor(double stepUs)
{
    int decimals = 0;
    for (double unit = 1000; decimals < 3 && stepUs < unit - 1e-9; unit /= 10)
        ++decimals;
    return decimals;
}

QString locale(double value, char format, int precision)
{
    // Adding 0 turns a -0 into 0, which would otherwise print with its sign.
    return QLocale().toString(value + 0.0, format, precision);
}

} // namespace

double xAtTime(const TraceWindow &window, double ms)
{
    return traceLeft + (ms - window.x1Ms) / window.spanMs() * viewTraceWidth;
}

double timeAtX(const TraceWindow &window, double x)
{
    return window.x1Ms + (x - traceLeft) / viewTraceWidth * window.spanMs();
}

double nearestSampleBoundary(double ms)
{
    return msOf(std::max<qint64>(0, samplesIn(ms)));
}

TraceWindow wholeSignal(const TraceWindow &window)
{
    return TraceWindow{0, window.extentMs, window.extentMs};
}

bool showsWholeSignal(const TraceWindow &window)
{
    return window.x1Ms == 0 && samplesIn(window.x2Ms) == samplesIn(window.extentMs);
}

TraceWindow zoomedAround(const TraceWindow &window, double pointerMs, double factor)
{
    if (!window.isValid() || !(factor > 0))
        return window;
    const SampleWindow s = inSamples(window);
    const qint64 narrowest = std::min(narrowestSamples, s.extent);
    const qint64 span
        = std::clamp<qint64>(std::llround(double(s.span) * factor), narrowest, s.extent);
    // The pointer keeps its place along the trace; beside the trace, it
    // stands at the trace's end.
    const double pointer = std::clamp(pointerMs, window.x1Ms, window.x2Ms);
    const double along = (pointer - window.x1Ms) / window.spanMs();
    const qint64 first = std::llround(pointer / sampleMs - along * double(span));
    return fromSamples(std::clamp<qint64>(first, 0, s.extent - span), span, window);
}

TraceWindow panned(const TraceWindow &window, double deltaMs)
{
    if (!window.isValid())
        return window;
    const SampleWindow s = inSamples(window);
    const qint64 first = s.first + samplesIn(deltaMs);
    return fromSamples(std::clamp<qint64>(first, 0, s.extent - s.span), s.span, window);
}

QString zoomText(double ms)
{
    QString text = QString::number(ms + 0.0, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString axisText(double ms, double stepUs)
{
    return locale(ms, 'f', decimalsFor(stepUs)) + QStringLiteral(" ms");
}

double axisStepUs(
    const TraceWindow &window, double pixelWidth, const TextWidth &textWidth, double gapPx)
{
    if (!window.isValid() || !(pixelWidth > 0))
        return 0;
    const double pxPerUs = pixelWidth * viewTraceWidth / 6000 / (window.spanMs() * 1000);
    constexpr std::array<double, 3> mantissas{1, 2, 5};
    for (double decade = 1; decade < 1e12; decade *= 10) {
        for (const double mantissa : mantissas) {
            const double step = mantissa * decade;
            const double stepPx = step * pxPerUs;
            // Cheap refusal first: no label is narrower than a pixel.
            if (stepPx < 1 + gapPx)
                continue;
            // Labels of equal decimals are widest at the largest time.
            const double widest = std::max(
                textWidth(axisText(window.x2Ms, step)), textWidth(axisText(window.x1Ms, step)));
            if (stepPx >= widest + gapPx)
                return step;
        }
    }
    return 0;
}

QList<AxisLabel> axisLabels(
    const TraceWindow &window, double pixelWidth, const TextWidth &textWidth, double gapPx)
{
    QList<AxisLabel> labels;
    const double stepUs = axisStepUs(window, pixelWidth, textWidth, gapPx);
    if (stepUs <= 0)
        return labels;
    const double stepMs = stepUs / 1000;
    const double scale = pixelWidth / 6000;
    double previousRight = -1e300;
    // Ticks counted from 0 so every tick is a whole number of steps.
    const qint64 firstTick = qint64(std::ceil(window.x1Ms / stepMs - 1e-9));
    const qint64 lastTick = qint64(std::floor(window.x2Ms / stepMs + 1e-9));
    for (qint64 k = firstTick; k <= lastTick; ++k) {
        AxisLabel label;
        label.ms = double(k) * stepMs;
        label.text = axisText(label.ms, stepUs);
        label.tickPx = xAtTime(window, label.ms) * scale;
        label.widthPx = textWidth(label.text);
        label.leftPx = std::clamp(
            label.tickPx - label.widthPx / 2, 0.0, std::max(0.0, pixelWidth - label.widthPx));
        if (label.leftPx < previousRight + gapPx)
            continue;
        previousRight = label.leftPx + label.widthPx;
        labels.append(label);
    }
    return labels;
}

QString cursorReadout(std::optional<double> cursor1Ms, std::optional<double> cursor2Ms)
{
    QStringList parts;
    if (cursor1Ms)
        parts << QStringLiteral("C1 ") + locale(*cursor1Ms, 'f', 2) + QStringLiteral(" ms");
    if (cursor2Ms)
        parts << QStringLiteral("C2 ") + locale(*cursor2Ms, 'f', 2) + QStringLiteral(" ms");
    if (cursor1Ms && cursor2Ms) {
        const double deltaMs = *cursor2Ms - *cursor1Ms;
        const double deltaUs = std::round(deltaMs * 1000);
        if (std::abs(deltaUs) < 1000)
            parts << QStringLiteral("Δt ") + locale(deltaUs, 'f', 0) + QStringLiteral(" µs");
        else
            parts << QStringLiteral("Δt ") + locale(deltaMs, 'f', 2) + QStringLiteral(" ms");
        if (deltaUs == 0) {
            parts << QStringLiteral("1/Δt -");
        } else {
            const double hz = 1e6 / std::abs(deltaUs);
            parts << (hz >= 1000
                    ? QStringLiteral("1/Δt ") + locale(hz / 1000, 'f', 3) + QStringLiteral(" kHz")
                    : QStringLiteral("1/Δt ") + locale(hz, 'f', 2) + QStringLiteral(" Hz"));
        }
    }
    return parts.join(QStringLiteral("   "));
}

} // namespace traceview
