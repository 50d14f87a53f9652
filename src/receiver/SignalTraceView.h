#pragma once

#include "receiver/SampleFrame.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The stretch of time the trace shows between its left end (logical x 100)
// and its right end (x 5900), in ms, and how far the signal reaches: the
// widest stretch the operator can zoom out to is 0..extentMs.
struct TraceWindow
{
    double x1Ms = 0;
    double x2Ms = 0;
    double extentMs = 0;

    bool isValid() const { return x2Ms > x1Ms && extentMs >= x2Ms; }
    double spanMs() const { return x2Ms - x1Ms; }
    bool operator==(const TraceWindow &) const = default;
};

// Moving about the trace: the times under the picture's points, zooming and
// panning in whole samples (so the axis ticks and the cursors fall where the
// trace's edges are drawn), the time axis and the cursors' readout.
namespace traceview {

constexpr double traceLeft = 100;
constexpr double traceRight = 5900;
constexpr double sampleMs = 0.05;
// The narrowest window: a few samples across the whole trace.
constexpr qint64 narrowestSamples = 8;

// Logical x of a time and the time of a logical x.
double xAtTime(const TraceWindow &window, double ms);
double timeAtX(const TraceWindow &window, double x);
// The sample boundary nearest to a time, never before 0.
double nearestSampleBoundary(double ms);

// 0..extent.
TraceWindow wholeSignal(const TraceWindow &window);
bool showsWholeSignal(const TraceWindow &window);
// The window `factor` times as wide (below 1: zoom in) with the time at
// `pointerMs` where it was on the trace, kept inside 0..extent and no
// narrower than narrowestSamples. An invalid window is returned as it is.
TraceWindow zoomedAround(const TraceWindow &window, double pointerMs, double factor);
// The window moved by deltaMs (later for positive), kept inside 0..extent.
TraceWindow panned(const TraceWindow &window, double deltaMs);

// A time as the ZOOM fields take it: "0", "7.5", "12.35".
QString zoomText(double ms);

// The time axis under the trace: ticks every 1, 2 or 5 x 10^k us, the
// narrowest step whose labels fit between the ticks with `gapPx` to spare,
// the width of a label measured by `textWidth` in pixels. The picture is
// `pixelWidth` pixels wide; labels are centred under their ticks, moved
// inside the picture at its ends, and left out where one would then touch
// its neighbour.
using TextWidth = std::function<double(const QString &)>;
struct AxisLabel
{
    double ms = 0;
    QString text;
    double tickPx = 0;
    double leftPx = 0;
    double widthPx = 0;
};
double axisStepUs(
    const TraceWindow &window, double pixelWidth, const TextWidth &textWidth, double gapPx);
// A tick's label: ms with the decimals the step needs ("15 ms", "10.2 ms",
// "0.05 ms"), in the number format of the default locale.
QString axisText(double ms, double stepUs);
QList<AxisLabel> axisLabels(
    const TraceWindow &window, double pixelWidth, const TextWidth &textWidth, double gapPx);

// "C1 12.35 ms   C2 13.00 ms   Δt 650 µs   1/Δt 1.538 kHz": the cursors
// placed, and once both are, their distance (C2 - C1) and its inverse.
// Empty while neither is placed.
QString cursorReadout(std::optional<double> cursor1Ms, std::optional<double> cursor2Ms);

} // namespace traceview
