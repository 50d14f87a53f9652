// A full redraw of the largest capture (3000 runs, 381,000 samples): clear,
// grid, trace, and Picture1 painted into a 1200 x 300 image. Beside it, the
// same redraw with one line per sample, as the trace was first drawn. Then
// the redraws the trace view asks for while the operator moves about: wheel
// notches in around points all along the signal down to the narrowest
// window and back out, and pans across it at several zooms, alone and
// compared with a reference as long, each redraw against the 5 ms it has.
#include "SignalFrames.h"
#include "receiver/SignalTrace.h"
#include "receiver/SignalTraceView.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int runs = 3000;
constexpr int runLength = 127; // the longest a run byte carries

// The whole-frame trace one sample at a time: a line per sample and one per
// change of level, each handed to the canvas as it is found.
void drawPerSample(
    SignalCanvas &canvas, const QString &frame, double markY, double spaceY, SignalColour colour)
{
    const SignalPen pen{colour, 2, false};
    const double bits = 4.0 * double(frame.size());
    const float step = float(5800 / bits);
    double x = 100;
    double y = markY;
    for (qsizetype i = 0; i + 1 < frame.size(); i += 2) {
        bool ok = false;
        int value = frame.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            value = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const bool one = (value >> bit) & 1;
            const double level = one ? markY : spaceY;
            if (y != level) {
                canvas.drawLines({QLineF(x, y, x, level)}, pen);
                y = level;
            }
            canvas.drawLines({QLineF(x, level, x + step, level)}, pen);
            x += step;
        }
    }
    const double quarter = bits * 0.05 / 4;
    canvas.setSweepSpeed(QStringLiteral("SWEEP SPEED ") + QString::number(quarter / 6, 'f', 1)
        + QStringLiteral("mS"));
    for (int k = 0; k < 5; ++k)
        canvas.setTimeLabel(k, QString::number(int(k * quarter)) + QStringLiteral("mS"));
}

struct Timing
{
    double medianMs = 0;
    double minMs = 0;
};

Timing measure(int repeats, const std::function<void()> &redraw)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < repeats; ++i) {
        timer.start();
        redraw();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return Timing{ms[ms.size() / 2], ms.front()};
}

// The redraw of every window in turn, as the ZOOM that the view's request
// becomes: the fields' texts, the redraw, the paint. Each window's time is
// the best of `rounds` passes, so a pass another program preempted does not
// count as the redraw's cost; the worst single pass is shown beside it.
struct StepTimes
{
    int steps = 0;
    double medianMs = 0;
    double worstMs = 0; // the slowest window, at its best
    double worstPassMs = 0;
};

StepTimes redrawEach(const QList<TraceWindow> &windows, SignalScene scene, SignalTrace &tracer,
    const std::function<void()> &paint, int rounds)
{
    std::vector<double> best(size_t(windows.size()), 1e300);
    double worstPass = 0;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const TraceWindow &w = windows.at(i);
            timer.start();
            scene.zoom = traceview::showsWholeSignal(w)
                ? zoomLimits(QStringLiteral("0"), QStringLiteral("0"))
                : zoomLimits(traceview::zoomText(w.x1Ms), traceview::zoomText(w.x2Ms));
            tracer.redrawSignals(SignalTrace::Redraw::Zoom, scene);
            paint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            best[size_t(i)] = std::min(best[size_t(i)], ms);
            worstPass = std::max(worstPass, ms);
        }
    }
    std::sort(best.begin(), best.end());
    return StepTimes{int(best.size()), best[best.size() / 2], best.back(), worstPass};
}

// Wheel notches in around points spread along the signal down to the
// narrowest window, then out again to the whole signal.
QList<TraceWindow> zoomSteps(double extentMs)
{
    QList<TraceWindow> windows;
    for (const double along : {0.02, 0.37, 0.5, 0.81, 0.999}) {
        TraceWindow w{0, extentMs, extentMs};
        const double at = along * extentMs;
        while (w.spanMs() > traceview::narrowestSamples * traceview::sampleMs + 1e-9) {
            w = traceview::zoomedAround(w, at, 0.8);
            windows << w;
        }
        while (!traceview::showsWholeSignal(w)) {
            w = traceview::zoomedAround(w, at, 1.25);
            windows << w;
        }
    }
    return windows;
}

// Pans of a tenth of the window from the start to the end of the signal, at
// windows of several widths.
QList<TraceWindow> panSteps(double extentMs)
{
    QList<TraceWindow> windows;
    for (const double spanMs : {extentMs / 2, 1000.0, 50.0, 2.0}) {
        TraceWindow w{0, spanMs, extentMs};
        for (int i = 0; i < 40; ++i) {
            w = traceview::panned(w, extentMs / 40);
            windows << w;
        }
    }
    return windows;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;

    const QString frame = alternatingRuns(runs, runLength);
    SignalPanel panel;
    SignalTrace tracer(panel);
    const SampleFrame samples = SampleFrame::fromHex(frame);
    QImage image(1200, 300, QImage::Format_RGB32);
    const auto paint = [&]() {
        QPainter painter(&image);
        panel.picture()->paintPicture(painter, image.size());
    };

    const auto byRuns = [&]() {
        panel.clearPicture();
        tracer.drawGrid();
        tracer.drawSignal(samples, SignalTrace::singleMarkY, SignalTrace::singleSpaceY,
            signalcolour::green, 0, 0);
        paint();
    };
    const auto bySamples = [&]() {
        panel.clearPicture();
        tracer.drawGrid();
        drawPerSample(
            panel, frame, SignalTrace::singleMarkY, SignalTrace::singleSpaceY, signalcolour::green);
        paint();
    };

    byRuns(); // warm-up: fonts, glyph caches, allocations
    const qsizetype runPrimitives = panel.picture()->primitiveCount();
    const QImage runImage = image.copy();
    bySamples();
    const qsizetype samplePrimitives = panel.picture()->primitiveCount();
    const QImage sampleImage = image.copy();

    const Timing runTime = measure(repeats, byRuns);
    const Timing sampleTime = measure(std::max(3, repeats / 5), bySamples);
    // Where the run-merged redraw spends its time: the trace, and the paint
    // of what it drew.
    const Timing traceTime = measure(repeats, [&]() {
        const TraceDrawing trace
            = traceSignal(samples, SignalTrace::singleMarkY, SignalTrace::singleSpaceY, 0, 0);
        if (trace.lines.isEmpty())
            std::abort();
    });
    byRuns();
    const Timing paintTime = measure(repeats, paint);

    std::printf("largest capture: %d runs, %lld samples, %lld hex digits\n", runs,
        qlonglong(runs) * runLength, qlonglong(frame.size()));
    std::printf("redraw, one line per run:      %8.3f ms median, %8.3f ms best  (%lld lines)\n",
        runTime.medianMs, runTime.minMs, qlonglong(runPrimitives));
    std::printf("  of which the trace:          %8.3f ms median\n", traceTime.medianMs);
    std::printf("  of which the paint:          %8.3f ms median\n", paintTime.medianMs);
    std::printf("redraw, one line per sample:   %8.3f ms median, %8.3f ms best  (%lld lines)\n",
        sampleTime.medianMs, sampleTime.minMs, qlonglong(samplePrimitives));
    std::printf("ratio per sample / per run:    time %.1f, lines %.1f\n",
        sampleTime.medianMs / runTime.medianMs, double(samplePrimitives) / double(runPrimitives));
    // Samples a few thousandths of a pixel long can miss the centres of the
    // pixels their 2-pixel line would cover: what differs is in that drawing.
    std::printf("pixels that differ between the two 1200 x 300 pictures: %d\n",
        differingPixels(runImage, sampleImage));

    // The trace view's redraws: the panel's own Picture1 at 1200 x 300.
    const double extent = samples.durationMs();
    const SignalScene alone{samples, false, SampleFrame(), true, ZoomLimits()};
    const SignalScene compared{samples, true, samples, false, ZoomLimits()};
    const int rounds = 5;
    std::printf(
        "trace view, redraw and paint of each window, best of %d passes (budget 5 ms):\n", rounds);
    const auto report
        = [&](const char *what, const QList<TraceWindow> &windows, const SignalScene &scene) {
              redrawEach(windows.mid(0, 3), scene, tracer, paint, 1); // warm-up
              const StepTimes t = redrawEach(windows, scene, tracer, paint, rounds);
              std::printf("  %-26s %4d windows %7.3f ms median, %7.3f ms slowest  %-11s"
                          " (slowest pass %.3f ms)\n",
                  what, t.steps, t.medianMs, t.worstMs, t.worstMs < 5 ? "within 5 ms" : "OVER 5 ms",
                  t.worstPassMs);
          };
    report("zoom in and out, alone", zoomSteps(extent), alone);
    report("pan, alone", panSteps(extent), alone);
    report("zoom in and out, compared", zoomSteps(extent), compared);
    report("pan, compared", panSteps(extent), compared);
    return 0;
}
