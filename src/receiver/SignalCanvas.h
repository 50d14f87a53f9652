#pragma once

#include "receiver/SignalTraceView.h"

#include <QLineF>
#include <QList>
#include <QString>

// A trace or grid colour as 0xRRGGBB.
using SignalColour = quint32;

namespace signalcolour {
constexpr SignalColour green = 0x00FF00;
constexpr SignalColour blue = 0x0000FF;
constexpr SignalColour white = 0xFFFFFF;
} // namespace signalcolour

struct SignalPen
{
    SignalColour colour = signalcolour::white;
    int width = 1; // pixels
    bool dotted = false;

    bool operator==(const SignalPen &) const = default;
};

// Picture1 and its labels as the drawing sees them: logical coordinates 6000
// wide and 1500 high, origin at the top left, y growing downwards.
class SignalCanvas
{
public:
    static constexpr double width = 6000;
    static constexpr double height = 1500;

    virtual ~SignalCanvas() = default;
    // Picture1 only; the labels keep their captions.
    virtual void clearPicture() = 0;
    virtual void drawLines(const QList<QLineF> &lines, const SignalPen &pen) = 0;
    // lblSweepSpeed and lblX(index), index 0..4.
    virtual void setSweepSpeed(const QString &caption) = 0;
    virtual void setTimeLabel(int index, const QString &caption) = 0;
    // The time the trace now spans, told once a redraw has drawn it; a
    // cleared picture spans none until then. For a canvas that lets the
    // operator move about the trace.
    virtual void showTraceWindow(const TraceWindow &window) { (void)window; }
};
