#pragma once

#include "receiver/SampleFrame.h"
#include "receiver/SignalCanvas.h"

#include <QLineF>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The 25 dotted grid lines at x = 100 + k x 5800 / 24, y 0..1500.
QList<QLineF> gridLines();

// What drawSignal puts on the canvas for a frame and time limits (0, 0 = the
// whole frame): the lines of the trace, one per run and one per level
// change, and the captions. `drawn` is false when the limits or the frame
// give nothing to draw (a window that starts before the frame's first sample
// or ends where it starts); the captions are then left as they were.
struct TraceDrawing
{
    bool drawn = false;
    QList<QLineF> lines;
    QString sweepSpeed;
    QStringList timeLabels; // lblX 0..4
    // The time the trace spans from x = 100 to x = 5900, in ms.
    double x1Ms = 0;
    double x2Ms = 0;
};
TraceDrawing traceSignal(
    const SampleFrame &frame, double markY, double spaceY, double x1, double x2);

// The zoom window the texts of txtX1 and txtX2 ask for, in ms.
struct ZoomLimits
{
    enum class Kind {
        NotNumeric,
        WholeSignal, // both 0
        Window, // 0 <= x1 < x2
        StartsBeforeSignal, // x1 < 0: no sample lies there
        Empty, // x2 <= x1
    };
    Kind kind = Kind::NotNumeric;
    double x1 = 0;
    double x2 = 0;

    bool drawable() const { return kind == Kind::WholeSignal || kind == Kind::Window; }
};
ZoomLimits zoomLimits(const QString &x1Text, const QString &x2Text);

// What Picture1 shows: the captured frame, the reference while comparing, on
// one band (OVERLAP COMPARE) or two, and the zoom asked for.
struct SignalScene
{
    SampleFrame captured;
    bool comparing = false;
    SampleFrame reference;
    bool overlap = true;
    ZoomLimits zoom;
};

// The drawing of captured and reference frames on Picture1 and its captions.
class SignalTrace
{
public:
    // The bands of the traces.
    static constexpr double singleMarkY = 400, singleSpaceY = 1100;
    static constexpr double upperMarkY = 200, upperSpaceY = 550;
    static constexpr double lowerMarkY = 950, lowerSpaceY = 1300;

    enum class Redraw {
        AfterCapture, // a packet was decoded; the picture was cleared when it started
        EnableCompare, // a reference file was loaded
        OverlapCompare, // chkOverlap changed
        Zoom, // cmdZoom
        DisableCompare, // cmdDisableCompare
    };

    explicit SignalTrace(SignalCanvas &canvas);

    void drawGrid();
    // False when nothing was drawn and the captions were left as they were.
    bool drawSignal(const SampleFrame &frame, double markY, double spaceY, SignalColour colour,
        double x1, double x2);
    // Clears Picture1 and empties lblSweepSpeed and the five lblX.
    void clearSignalView();
    // The scene as it stands once the operator's action took effect: the
    // caller resets the zoom where a variant says so and ends or starts the
    // comparison before asking for the redraw. Limits that make no window are
    // never drawn: ZOOM leaves the picture as it was (the window has refused
    // them), OVERLAP COMPARE and DISABLE COMPARE show the whole signal.
    // Once drawn, the canvas is told the time the trace spans and how far
    // the signal reaches: the captured frame, or the reference while nothing
    // is captured.
    void redrawSignals(Redraw variant, const SignalScene &scene);

private:
    void clearCaptions();
    // The reference, then the captured frame, on one band or on two.
    void drawCompared(const SignalScene &scene, double referenceX1, double referenceX2,
        double capturedX1, double capturedX2);

    SignalCanvas &m_canvas;
    // The span of the last trace drawn, in ms.
    std::optional<std::pair<double, double>> m_drawnSpan;
};
