#include "receiver/ui/SignalPicture.h"

#include <QPainter>
#include <QPen>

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

} // namespace

SignalPicture::SignalPicture(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    // Every paint covers the whole widget with black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(600, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SignalPicture::clear()
{
    m_batches.clear();
    m_primitiveCount = 0;
    m_highlight.reset();
    update();
}

void SignalPicture::setHighlight(double fromX, double toX)
{
    m_highlight = std::pair{qMin(fromX, toX), qMax(fromX, toX)};
    update();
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
    painter.save();
    painter.scale(size.width() / SignalCanvas::width, size.height() / SignalCanvas::height);
    if (m_highlight)
        painter.fillRect(QRectF(m_highlight->first, 0, m_highlight->second - m_highlight->first,
                             SignalCanvas::height),
            QColor(255, 0, 0, 90));
    for (const Batch &batch : m_batches) {
        painter.setPen(toQPen(batch.pen));
        painter.drawLines(batch.lines);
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
}
