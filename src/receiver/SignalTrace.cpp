#include "receiver/SignalTrace.h"

#include "commands/CommandCodec.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double traceSampleMs = 0.05;
constexpr double traceLeft = 100;
constexpr double traceWidth = 5800;
constexpr int gridDivisions = 24;
constexpr int timeLabels = 5;

const SignalPen gridPen{signalcolour::white, 1, true};

SignalPen tracePen(SignalColour colour)
{
    return SignalPen{colour, 2, false};
}

// The width of one sample when `samples` fill the trace, in single precision
// as the picture has always used; zero when that is no usable width (so
// narrow a zoom that it overflows, or so wide that it vanishes).
float sampleStep(double samples)
{
    const double exact = traceWidth / samples;
    if (!(exact > 0 && exact <= std::numeric_limits<float>::max()))
        return 0;
    return float(exact);
}

QString sweepCaption(double quarterMs)
{
    return QStringLiteral("SWEEP SPEED ") + QLocale::system().toString(quarterMs / 6, 'f', 1)
        + QStringLiteral("mS");
}

QString timeCaption(double ms)
{
    // Adding 0 turns a -0 into 0, which would otherwise print with its sign.
    return QString::number(std::floor(ms) + 0.0, 'f', 0) + QStringLiteral("mS");
}

// The samples lower < n <= upper (n from 1) of the frame as lines: a run of
// equal levels is one horizontal line, a change of level one vertical line.
// Boundary positions are computed from the count of samples drawn so far, so
// they do not depend on how the samples group into runs.
QList<QLineF> traceLines(
    const SampleFrame &frame, double markY, double spaceY, double lower, double upper, double step)
{
    QList<QLineF> lines;
    const QByteArray &bytes = frame.bytes();
    double y = markY;
    qint64 n = 0; // samples read
    // Whole bytes before the window only set the level the trace starts at:
    // the last sample's level before the window's first byte.
    const qint64 skippedBytes = std::min<qint64>(bytes.size(), qint64(std::floor(lower)) / 8);
    if (skippedBytes > 0) {
        n = skippedBytes * 8;
        y = quint8(bytes.at(skippedBytes - 1)) & 1 ? markY : spaceY;
    }
    qint64 drawnCount = 0; // samples drawn
    qint64 runStart = 0; // drawn samples before the current run
    bool inRun = false;
    const auto xAt = [step](qint64 count) { return traceLeft + double(count) * step; };
    const auto endRun = [&]() {
        lines.append(QLineF(xAt(runStart), y, xAt(drawnCount), y));
        inRun = false;
    };

    for (qsizetype i = skippedBytes; i < bytes.size(); ++i) {
        if (double(n) >= upper)
            break;
        const quint8 value = quint8(bytes.at(i));
        for (int bit = 7; bit >= 0; --bit) {
            ++n;
            const double level = (value >> bit) & 1 ? markY : spaceY;
            if (!(lower < double(n) && double(n) <= upper)) {
                if (inRun)
                    endRun();
                y = level;
                continue;
            }
            if (!inRun || level != y) {
                if (inRun)
                    endRun();
                if (level != y)
                    lines.append(QLineF(xAt(drawnCount), y, xAt(drawnCount), level));
                y = level;
                runStart = drawnCount;
                inRun = true;
            }
            ++drawnCount;
        }
    }
    if (inRun)
        endRun();
    return lines;
}

} // namespace

QList<QLineF> gridLines()
{
    QList<QLineF> lines;
    lines.reserve(gridDivisions + 1);
    double x = traceLeft;
    for (int k = 0; k <= gridDivisions; ++k) {
        lines.append(QLineF(x, 0, x, SignalCanvas::height));
        x += traceWidth / gridDivisions;
    }
    return lines;
}

TraceDrawing traceSignal(
    const SampleFrame &frame, double markY, double spaceY, double x1, double x2)
{
    TraceDrawing trace;
    double lower = 0;
    double upper = 0;
    float step = 0;
    if (x1 == 0 && x2 == 0) {
        if (frame.hexDigits() < 2)
            return trace;
        const double bits = 4 * double(frame.hexDigits());
        step = sampleStep(bits);
        if (step == 0)
            return trace;
        const double quarter = bits * traceSampleMs / 4;
        trace.sweepSpeed = sweepCaption(quarter);
        trace.timeLabels.append(QStringLiteral("0mS"));
        for (int k = 1; k < timeLabels; ++k)
            trace.timeLabels.append(timeCaption(k * quarter));
        upper = bits;
        trace.x2Ms = bits * traceSampleMs;
    } else {
        if (x2 <= x1 || x1 < 0)
            return trace;
        step = sampleStep((x2 - x1) / traceSampleMs);
        if (step == 0)
            return trace;
        const double quarter = (x2 - x1) / 4;
        trace.sweepSpeed = sweepCaption(quarter);
        trace.timeLabels.append(timeCaption(x1));
        for (int k = 1; k < timeLabels - 1; ++k)
            trace.timeLabels.append(timeCaption(k * quarter + x1));
        trace.timeLabels.append(timeCaption(x2));
        // ms / 0.05 can fall a hair short of the whole sample it stands for
        // (17.2 ms gives 343.99999999999994), which would drop the last one.
        lower = std::round(x1 / traceSampleMs);
        upper = std::round(x2 / traceSampleMs);
        trace.x1Ms = x1;
        trace.x2Ms = x2;
    }
    trace.drawn = true;
    trace.lines = traceLines(frame, markY, spaceY, lower, upper, step);
    return trace;
}

ZoomLimits zoomLimits(const QString &x1Text, const QString &x2Text)
{
    using Kind = ZoomLimits::Kind;
    ZoomLimits limits;
    bool x1Numeric = false;
    bool x2Numeric = false;
    limits.x1 = CommandCodec::parseTypedNumber(x1Text, &x1Numeric);
    limits.x2 = CommandCodec::parseTypedNumber(x2Text, &x2Numeric);
    if (!x1Numeric || !x2Numeric)
        limits.kind = Kind::NotNumeric;
    else if (limits.x1 == 0 && limits.x2 == 0)
        limits.kind = Kind::WholeSignal;
    else if (limits.x1 < 0)
        limits.kind = Kind::StartsBeforeSignal;
    else if (limits.x2 <= limits.x1)
        limits.kind = Kind::Empty;
    else
        limits.kind = Kind::Window;
    return limits;
}

SignalTrace::SignalTrace(SignalCanvas &canvas)
    : m_canvas(canvas)
{ }

void SignalTrace::drawGrid()
{
    m_canvas.drawLines(gridLines(), gridPen);
}

bool SignalTrace::drawSignal(const SampleFrame &frame, double markY, double spaceY,
    SignalColour colour, double x1, double x2)
{
    const TraceDrawing trace = traceSignal(frame, markY, spaceY, x1, x2);
    if (!trace.drawn)
        return false;
    m_drawnSpan = std::make_pair(trace.x1Ms, trace.x2Ms);
    if (!trace.lines.isEmpty())
        m_canvas.drawLines(trace.lines, tracePen(colour));
    m_canvas.setSweepSpeed(trace.sweepSpeed);
    for (int i = 0; i < trace.timeLabels.size(); ++i)
        m_canvas.setTimeLabel(i, trace.timeLabels.at(i));
    return true;
}

void SignalTrace::clearSignalView()
{
    m_canvas.clearPicture();
    clearCaptions();
}

void SignalTrace::clearCaptions()
{
    m_canvas.setSweepSpeed(QString());
    for (int i = 0; i < timeLabels; ++i)
        m_canvas.setTimeLabel(i, QString());
}

void SignalTrace::drawCompared(const SignalScene &scene, double referenceX1, double referenceX2,
    double capturedX1, double capturedX2)
{
    const bool oneBand = scene.overlap;
    drawSignal(scene.reference, oneBand ? singleMarkY : lowerMarkY,
        oneBand ? singleSpaceY : lowerSpaceY, signalcolour::blue, referenceX1, referenceX2);
    drawSignal(scene.captured, oneBand ? singleMarkY : upperMarkY,
        oneBand ? singleSpaceY : upperSpaceY, signalcolour::green, capturedX1, capturedX2);
}

void SignalTrace::redrawSignals(Redraw variant, const SignalScene &scene)
{
    // The reference is drawn up to the captured frame's length so both share
    // one time scale.
    const double duration = scene.captured.durationMs();
    const ZoomLimits &zoom = scene.zoom;
    const bool numeric = zoom.kind != ZoomLimits::Kind::NotNumeric;
    // A window the picture cannot show is taken as the whole signal where the
    // operator asked for something else than a zoom.
    const double x1Value = zoom.drawable() ? zoom.x1 : 0;
    const double x2Value = zoom.drawable() ? zoom.x2 : 0;
    m_drawnSpan.reset();

    switch (variant) {
    case Redraw::AfterCapture:
        drawGrid();
        if (scene.comparing) {
            drawCompared(scene, 0, duration, 0, 0);
        } else {
            drawSignal(scene.captured, singleMarkY, singleSpaceY, signalcolour::green, 0, 0);
        }
        break;
    case Redraw::EnableCompare:
        m_canvas.clearPicture();
        drawGrid();
        drawCompared(scene, 0, duration, 0, 0);
        break;
    case Redraw::OverlapCompare: {
        m_canvas.clearPicture();
        drawGrid();
        const double x2 = zoom.kind == ZoomLimits::Kind::Window ? x2Value : duration;
        drawCompared(scene, x1Value, x2, x1Value, x2);
        break;
    }
    case Redraw::Zoom: {
        if (!zoom.drawable())
            break;
        m_canvas.clearPicture();
        drawGrid();
        double x2 = x2Value;
        if (x1Value == 0 && x2 == 0)
            x2 = duration;
        if (scene.comparing) {
            drawCompared(scene, x1Value, x2, x1Value, x2);
        } else {
            drawSignal(scene.captured, singleMarkY, singleSpaceY, signalcolour::green, x1Value, x2);
        }
        break;
    }
    case Redraw::DisableCompare:
        m_canvas.clearPicture();
        if (!numeric)
            break;
        if (scene.captured.isEmpty()) {
            clearCaptions();
        } else {
            drawGrid();
            drawSignal(
                scene.captured, singleMarkY, singleSpaceY, signalcolour::green, x1Value, x2Value);
        }
        break;
    }
    if (m_drawnSpan) {
        double extent = duration;
        if (extent == 0 && scene.comparing)
            extent = scene.reference.durationMs();
        const auto [x1, x2] = *m_drawnSpan;
        m_canvas.showTraceWindow(TraceWindow{x1, x2, std::max(extent, x2)});
    }
}
