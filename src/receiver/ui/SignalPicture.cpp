#include "receiver/ui/SignalPicture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

QPen toQPen(const SignalPen &pen)
{
    QPen qpen(QColor(QRgb(pen.colour)), pen.width);
    // Widths are in pixels whatever the scale of the logical surface.
    qpen.setCosmetic(true);
    qpen.setStyle(pen.dotted ? Qt::DotLine : Qt::SolidLine);
    qpen.setCapStyle(Qt::FlatCap);
    return qpen;
}

// Cursor 1 yellow, cursor 2 magenta: neither is a trace's or the grid's colour.
const std::array<QColor, 2> cursorColours{QColor(255, 255, 0), QColor(255, 0, 255)};

} // namespace

SignalPicture::SignalPicture(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    // Every paint covers the whole widget with black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(600, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The keys move about the trace, so the keyboard reaches it.
    setFocusPolicy(Qt::StrongFocus);
}

void SignalPicture::clear()
{
    m_batches.clear();
    m_primitiveCount = 0;
    m_window = TraceWindow();
    update();
}

void SignalPicture::setHighlightTime(double fromMs, double toMs)
{
    m_highlight = std::pair{qMin(fromMs, toMs), qMax(fromMs, toMs)};
    update();
}

void SignalPicture::clearHighlight()
{
    if (!m_highlight)
        return;
    m_highlight.reset();
    update();
}

std::optional<std::pair<double, double>> SignalPicture::highlight() const
{
    if (!m_highlight || !m_window.isValid())
        return std::nullopt;
    // A highlight never thinner than this, so that one edge shows.
    constexpr double narrowest = 30;
    double from = traceview::xAtTime(m_window, m_highlight->first);
    double to = traceview::xAtTime(m_window, m_highlight->second);
    if (to - from < narrowest) {
        const double middle = (from + to) / 2;
        from = middle - narrowest / 2;
        to = middle + narrowest / 2;
    }
    return std::pair{from, to};
}

void SignalPicture::addLines(const QList<QLineF> &lines, const SignalPen &pen)
{
    if (lines.isEmpty())
        return;
    if (m_batches.isEmpty() || !(m_batches.last().pen == pen))
        m_batches.append(Batch{pen, {}});
    m_batches.last().lines.append(lines);
    m_primitiveCount += lines.size();
    update();
}

void SignalPicture::setTraceWindow(const TraceWindow &window)
{
    m_window = window;
    update();
}

double SignalPicture::pixelAtTime(double ms) const
{
    return traceview::xAtTime(m_window, ms) * width() / SignalCanvas::width;
}

double SignalPicture::timeAtPixel(double px) const
{
    return traceview::timeAtX(m_window, px * SignalCanvas::width / width());
}

std::optional<double> SignalPicture::timeCursor(int index) const
{
    if (index < 0 || index >= int(m_cursors.size()))
        return std::nullopt;
    return m_cursors[size_t(index)];
}

void SignalPicture::setTimeCursor(int index, std::optional<double> ms)
{
    if (index < 0 || index >= int(m_cursors.size()))
        return;
    if (ms)
        ms = traceview::nearestSampleBoundary(*ms);
    m_activeCursor = index;
    if (m_cursors[size_t(index)] == ms)
        return;
    m_cursors[size_t(index)] = ms;
    update();
    emit timeCursorsChanged();
}

QImage SignalPicture::renderImage(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    paintPicture(painter, size);
    return image;
}

void SignalPicture::paintPicture(QPainter &painter, const QSize &size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    const double sx = size.width() / SignalCanvas::width;
    const double sy = size.height() / SignalCanvas::height;
    // Where a verdict found the signals parting, shaded behind the traces.
    if (const auto shaded = highlight())
        painter.fillRect(
            QRectF(shaded->first * sx, 0, (shaded->second - shaded->first) * sx, size.height()),
            QColor(255, 0, 0, 90));
    for (const Batch &batch : m_batches) {
        if (!batch.pen.dotted && batch.pen.width > 1) {
            fillTraceLines(painter, batch, sx, sy);
            continue;
        }
        painter.save();
        painter.scale(sx, sy);
        painter.setPen(toQPen(batch.pen));
        painter.drawLines(batch.lines);
        painter.restore();
    }
    if (!m_window.isValid())
        return;
    // The cursors over the traces, each with its number at the top.
    for (int i = 0; i < int(m_cursors.size()); ++i) {
        const std::optional<double> &cursor = m_cursors[size_t(i)];
        if (!cursor || *cursor < m_window.x1Ms || *cursor > m_window.x2Ms)
            continue;
        const double x = traceview::xAtTime(m_window, *cursor) * size.width() / SignalCanvas::width;
        QPen pen(cursorColours[size_t(i)], 1, i == m_activeCursor ? Qt::SolidLine : Qt::DashLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
        painter.drawText(
            QPointF(x + 3, painter.fontMetrics().ascent() + 1), QString::number(i + 1));
    }
}

namespace {

// Rectangles of one colour as fewer ones: a rectangle whose pixels overlap
// or touch those of the last one of the same height, at the same place up
// and down, joins it. A rectangle fills the pixel columns from its rounded
// left to its rounded right, so the union covers the very pixels the two
// would. The lines come in time order: only the last of each height can
// still grow.
class RectMerger
{
public:
    void add(const QRectF &rect)
    {
        for (QRectF &open : m_open) {
            if (open.top() != rect.top() || open.bottom() != rect.bottom())
                continue;
            if (qRound(rect.left()) <= qRound(open.right())
                && qRound(rect.right()) >= qRound(open.left())) {
                open = open.united(rect);
            } else {
                m_done.append(open);
                open = rect;
            }
            return;
        }
        m_open.append(rect);
    }
    QList<QRectF> rects()
    {
        m_done.append(m_open);
        m_open.clear();
        return std::move(m_done);
    }

private:
    QList<QRectF> m_open;
    QList<QRectF> m_done;
};

} // namespace

void SignalPicture::fillTraceLines(
    QPainter &painter, const Batch &batch, double sx, double sy) const
{
    // A trace is level and upright lines only. A wide line with flat ends is
    // the rectangle around it, and rectangles fill without the stroking a
    // wide pen costs for each line; where the whole of a long capture packs
    // many lines into a pixel, their rectangles merge into a few. The pixels
    // are those the pen would paint but for a rare one at a line's edge,
    // where the two round a pixel's border differently.
    const double half = batch.pen.width / 2.0;
    RectMerger merger;
    QList<QLineF> slanted;
    for (const QLineF &line : batch.lines) {
        if (line.y1() == line.y2()) {
            const double y = line.y1() * sy;
            merger.add(QRectF(QPointF(std::min(line.x1(), line.x2()) * sx, y - half),
                QPointF(std::max(line.x1(), line.x2()) * sx, y + half)));
        } else if (line.x1() == line.x2()) {
            const double x = line.x1() * sx;
            merger.add(QRectF(QPointF(x - half, std::min(line.y1(), line.y2()) * sy),
                QPointF(x + half, std::max(line.y1(), line.y2()) * sy)));
        } else {
            slanted.append(QLineF(line.x1() * sx, line.y1() * sy, line.x2() * sx, line.y2() * sy));
        }
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QRgb(batch.pen.colour)));
    painter.drawRects(merger.rects());
    if (!slanted.isEmpty()) {
        painter.setPen(toQPen(batch.pen));
        painter.drawLines(slanted);
    }
    painter.restore();
}

QSize SignalPicture::sizeHint() const
{
    return QSize(1200, 300);
}

QSize SignalPicture::minimumSizeHint() const
{
    return minimumSize();
}

void SignalPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPicture(painter, size());
    if (m_focusShown) {
        painter.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void SignalPicture::requestWindow(const TraceWindow &window)
{
    if (window.isValid() && !(window == m_window))
        emit windowRequested(window);
}

void SignalPicture::zoomBy(double factor, double aroundMs)
{
    requestWindow(traceview::zoomedAround(m_window, aroundMs, factor));
}

void SignalPicture::panBy(double shareOfWindow)
{
    requestWindow(traceview::panned(m_window, shareOfWindow * m_window.spanMs()));
}

void SignalPicture::showWholeSignal()
{
    if (m_window.isValid())
        requestWindow(traceview::wholeSignal(m_window));
}

double SignalPicture::centreMs() const
{
    return (m_window.x1Ms + m_window.x2Ms) / 2;
}

void SignalPicture::wheelEvent(QWheelEvent *event)
{
    if (!m_window.isValid()) {
        event->ignore();
        return;
    }
    // A notch is 120; finer wheels send parts of one.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomBy(std::pow(wheelZoom, notches), timeAtPixel(event->position().x()));
    event->accept();
}

void SignalPicture::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position().toPoint();
    m_pressWindow = m_window;
    m_cursorsBeforePress = m_cursors;
}

void SignalPicture::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_pressWindow.isValid())
        return;
    const int dx = event->position().toPoint().x() - m_pressAt.x();
    if (!m_dragging && std::abs(dx) < QApplication::startDragDistance())
        return;
    if (!m_dragging) {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    // The trace follows the pointer: a drag to the right shows earlier times.
    const double traceWidthPx
        = width() * (traceview::traceRight - traceview::traceLeft) / SignalCanvas::width;
    requestWindow(traceview::panned(m_pressWindow, -dx / traceWidthPx * m_pressWindow.spanMs()));
}

void SignalPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        unsetCursor();
        return;
    }
    if (m_window.isValid()) {
        const int index = event->modifiers() & Qt::ShiftModifier ? 1 : 0;
        setTimeCursor(index, timeAtPixel(event->position().x()));
    }
}

void SignalPicture::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The double click's first click placed a cursor it did not mean.
    if (m_cursors != m_cursorsBeforePress) {
        m_cursors = m_cursorsBeforePress;
        update();
        emit timeCursorsChanged();
    }
    showWholeSignal();
}

void SignalPicture::pickCursor(int index)
{
    const std::optional<double> cursor = m_cursors[size_t(index)];
    if (m_window.isValid() && (!cursor || *cursor < m_window.x1Ms || *cursor > m_window.x2Ms)) {
        setTimeCursor(index, centreMs());
    } else {
        m_activeCursor = index;
        update();
    }
}

void SignalPicture::moveActiveCursorBySamples(int samples)
{
    const std::optional<double> cursor = m_cursors[size_t(m_activeCursor)];
    if (cursor)
        setTimeCursor(m_activeCursor, std::max(0.0, *cursor + samples * traceview::sampleMs));
}

void SignalPicture::moveActiveCursorToEdge(bool later)
{
    const std::optional<double> cursor = m_cursors[size_t(m_activeCursor)];
    if (!cursor)
        return;
    const QList<double> edges = drawnEdges();
    // Half a sample decides what counts as the cursor's own edge.
    const double margin = traceview::sampleMs / 2;
    if (later) {
        const auto next = std::find_if(
            edges.cbegin(), edges.cend(), [&](double t) { return t > *cursor + margin; });
        if (next != edges.cend())
            setTimeCursor(m_activeCursor, *next);
    } else {
        const auto previous = std::find_if(
            edges.crbegin(), edges.crend(), [&](double t) { return t < *cursor - margin; });
        if (previous != edges.crend())
            setTimeCursor(m_activeCursor, *previous);
    }
}

void SignalPicture::removeCursors()
{
    if (!m_cursors[0] && !m_cursors[1])
        return;
    m_cursors = {};
    update();
    emit timeCursorsChanged();
}

QList<double> SignalPicture::drawnEdges() const
{
    QList<double> edges;
    if (!m_window.isValid())
        return edges;
    for (const Batch &batch : m_batches) {
        if (batch.pen.dotted)
            continue; // the grid
        for (const QLineF &line : batch.lines)
            if (line.x1() == line.x2() && line.y1() != line.y2())
                edges.append(
                    traceview::nearestSampleBoundary(traceview::timeAtX(m_window, line.x1())));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

void SignalPicture::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    const bool plain = modifiers == Qt::NoModifier;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_P) {
        emit exportImageRequested();
    } else if (modifiers == Qt::ControlModifier && key == Qt::Key_E) {
        emit exportSignalRequested();
    } else if ((key == Qt::Key_Plus || key == Qt::Key_Equal)
        && !(modifiers & Qt::ControlModifier)) {
        zoomBy(keyZoom, centreMs());
    } else if (key == Qt::Key_Minus && !(modifiers & Qt::ControlModifier)) {
        zoomBy(1 / keyZoom, centreMs());
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right) && plain) {
        panBy(key == Qt::Key_Left ? -keyPan : keyPan);
    } else if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && plain) {
        panBy(key == Qt::Key_PageUp ? -1 : 1);
    } else if (key == Qt::Key_Home && plain) {
        showWholeSignal();
    } else if ((key == Qt::Key_1 || key == Qt::Key_2) && plain) {
        pickCursor(key == Qt::Key_1 ? 0 : 1);
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right) && modifiers == Qt::ShiftModifier) {
        moveActiveCursorBySamples(key == Qt::Key_Left ? -1 : 1);
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right) && modifiers == Qt::ControlModifier) {
        moveActiveCursorToEdge(key == Qt::Key_Right);
    } else if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && plain) {
        removeCursors();
    } else if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        // The menu key's other name, where a keyboard has no menu key.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, rect().center(),
            mapToGlobal(rect().center()), event->modifiers());
        contextMenuEvent(&menuEvent);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SignalPicture::contextMenuEvent(QContextMenuEvent *event)
{
    const bool drawn = m_window.isValid();
    // From the mouse, the cursors go where it points; from the keyboard, to
    // the middle of the window.
    const double atMs
        = event->reason() == QContextMenuEvent::Mouse ? timeAtPixel(event->pos().x()) : centreMs();
    QMenu menu(this);
    const auto add = [&](const QString &text, const QKeySequence &keys, bool enabled, auto &&act) {
        QAction *action = menu.addAction(text);
        action->setShortcut(keys);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, act);
    };
    add(QStringLiteral("Mostra tutto il segnale"), QKeySequence(Qt::Key_Home), drawn,
        [this] { showWholeSignal(); });
    add(QStringLiteral("Zoom +"), QKeySequence(Qt::Key_Plus), drawn,
        [this, atMs] { zoomBy(keyZoom, atMs); });
    add(QStringLiteral("Zoom -"), QKeySequence(Qt::Key_Minus), drawn,
        [this, atMs] { zoomBy(1 / keyZoom, atMs); });
    menu.addSeparator();
    add(QStringLiteral("Cursore 1 qui"), QKeySequence(Qt::Key_1), drawn,
        [this, atMs] { setTimeCursor(0, atMs); });
    add(QStringLiteral("Cursore 2 qui"), QKeySequence(Qt::Key_2), drawn,
        [this, atMs] { setTimeCursor(1, atMs); });
    add(QStringLiteral("Togli i cursori"), QKeySequence(Qt::Key_Delete),
        m_cursors[0] || m_cursors[1], [this] { removeCursors(); });
    menu.addSeparator();
    add(QStringLiteral("Esporta la vista (PNG)..."), QKeySequence(Qt::CTRL | Qt::Key_P), true,
        [this] { emit exportImageRequested(); });
    add(QStringLiteral("Esporta il segnale (CSV)..."), QKeySequence(Qt::CTRL | Qt::Key_E), true,
        [this] { emit exportSignalRequested(); });
    menu.exec(event->globalPos());
}

void SignalPicture::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The frame shows where the keys go when the keyboard brought them here;
    // a click on the trace or the window's activation leaves the picture as
    // it is.
    const Qt::FocusReason reason = event->reason();
    m_focusShown = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason;
    update();
}

void SignalPicture::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_focusShown = false;
    update();
}
