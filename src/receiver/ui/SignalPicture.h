#pragma once

#include "receiver/SignalCanvas.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QPoint>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>

class QPainter;

// Picture1: keeps what was drawn on the 6000 x 1500 logical surface and
// paints it scaled to its own size whenever it is exposed, on black. Lines
// are kept in batches of one pen, in drawing order, so a repaint is a few
// drawLines calls however many lines there are.
//
// The operator moves about the trace here. The picture does not redraw the
// trace itself: it asks for another window (windowRequested) and whoever
// owns the zoom redraws, which tells it the new window (setTraceWindow).
// Mouse: the wheel zooms around the pointer, dragging pans, a double click
// shows the whole signal, a click places cursor 1 (with Shift cursor 2).
// Keys: + and - zoom, Left and Right pan (Page Up and Page Down by a whole
// window), Home shows the whole signal; 1 and 2 place or pick a cursor,
// Shift+Left and Shift+Right move it by one sample, Ctrl+Left and Ctrl+Right
// to the edge before or after it, Delete removes both; Ctrl+P and Ctrl+E ask
// for the exports. The context menu (right button, Menu key, Shift+F10)
// lists it all.
class SignalPicture : public QWidget
{
    Q_OBJECT
public:
    // Zoom per notch of the wheel and per key press.
    static constexpr double wheelZoom = 0.8;
    static constexpr double keyZoom = 0.5;
    // A key press pans by this share of the window.
    static constexpr double keyPan = 0.1;

    explicit SignalPicture(QWidget *parent = nullptr);

    // Empties the picture; the trace then spans no time until told again.
    void clear();
    void addLines(const QList<QLineF> &lines, const SignalPen &pen);
    // A stretch to point at (where a verify found the signals parting), in
    // ms of the trace, shaded behind the lines wherever the window is: it
    // stays across redraws, zooms and pans until cleared.
    void setHighlightTime(double fromMs, double toMs);
    void clearHighlight();
    std::optional<std::pair<double, double>> highlightTime() const { return m_highlight; }
    // The shaded stretch in logical x for the window shown now, never
    // narrower than one edge's mark; nothing when none is set or no trace
    // is drawn.
    std::optional<std::pair<double, double>> highlight() const;
    // The lines kept, grid included.
    qsizetype primitiveCount() const { return m_primitiveCount; }

    // The time the trace spans; invalid while nothing is drawn.
    void setTraceWindow(const TraceWindow &window);
    const TraceWindow &traceWindow() const { return m_window; }
    // Widget x (pixels) of a time and the time at a widget x, in ms, for
    // the trace as it spans now.
    double pixelAtTime(double ms) const;
    double timeAtPixel(double px) const;

    // Cursor 1 (index 0) and 2 (index 1): times in ms, kept across redraws
    // and captures until removed.
    std::optional<double> timeCursor(int index) const;
    void setTimeCursor(int index, std::optional<double> ms);
    int activeCursor() const { return m_activeCursor; }

    // The picture as it shows at `size`, cursors included.
    QImage renderImage(const QSize &size) const;
    void paintPicture(QPainter &painter, const QSize &size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void windowRequested(const TraceWindow &window);
    void timeCursorsChanged();
    void exportImageRequested();
    void exportSignalRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Batch
    {
        SignalPen pen;
        QList<QLineF> lines;
    };

    void fillTraceLines(QPainter &painter, const Batch &batch, double sx, double sy) const;
    void requestWindow(const TraceWindow &window);
    void zoomBy(double factor, double aroundMs);
    void panBy(double shareOfWindow);
    void showWholeSignal();
    // Places cursor `index` at the middle of the window unless it shows
    // there already, and makes it the one the keys move.
    void pickCursor(int index);
    void moveActiveCursorBySamples(int samples);
    void moveActiveCursorToEdge(bool later);
    void removeCursors();
    // The times of the level changes of the traces drawn, in order.
    QList<double> drawnEdges() const;
    double centreMs() const;

    QList<Batch> m_batches;
    qsizetype m_primitiveCount = 0;
    TraceWindow m_window;
    std::array<std::optional<double>, 2> m_cursors;
    int m_activeCursor = 0;
    // A left press: where, the window then, and the cursors before its
    // click placed one (a double click puts them back).
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressAt;
    TraceWindow m_pressWindow;
    std::array<std::optional<double>, 2> m_cursorsBeforePress;
    bool m_focusShown = false;
    std::optional<std::pair<double, double>> m_highlight;
};
