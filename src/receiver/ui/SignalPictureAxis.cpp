#include "receiver/ui/SignalPictureAxis.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr int tickLength = 4;

} // namespace

SignalPictureAxis::SignalPictureAxis(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("picTimeAxis"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SignalPictureAxis::setTraceWindow(const TraceWindow &window)
{
    if (window == m_window)
        return;
    m_window = window;
    update();
}

QList<traceview::AxisLabel> SignalPictureAxis::labels() const
{
    const QFontMetricsF metrics(font());
    return traceview::axisLabels(
        m_window, width(),
        [&metrics](const QString &text) { return metrics.horizontalAdvance(text); }, labelGap);
}

QSize SignalPictureAxis::sizeHint() const
{
    return QSize(600, tickLength + fontMetrics().height() + 2);
}

QSize SignalPictureAxis::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void SignalPictureAxis::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Grey, beside the white captions of the grid above.
    painter.setPen(QColor(192, 192, 192));
    const int baseline = tickLength + 1 + fontMetrics().ascent();
    for (const traceview::AxisLabel &label : labels()) {
        const double x = label.tickPx;
        painter.drawLine(QPointF(x, 0), QPointF(x, tickLength));
        painter.drawText(QPointF(label.leftPx, baseline), label.text);
    }
}
