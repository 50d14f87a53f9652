#pragma once

#include "receiver/SignalCanvas.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QWidget>
#include <optional>
#include <utility>

class QPainter;

// Picture1: keeps what was drawn on the 6000 x 1500 logical surface and
// paints it scaled to its own size whenever it is exposed, on black. Lines
// are kept in batches of one pen, in drawing order, so a repaint is a few
// drawLines calls however many lines there are.
class SignalPicture : public QWidget
{
    Q_OBJECT
public:
    explicit SignalPicture(QWidget *parent = nullptr);

    void clear();
    void addLines(const QList<QLineF> &lines, const SignalPen &pen);
    // A stretch to point at (where a verify found the signals parting), in
    // logical x, shaded behind the lines; the next clear() removes it.
    void setHighlight(double fromX, double toX);
    std::optional<std::pair<double, double>> highlight() const { return m_highlight; }
    // The lines kept, grid included.
    qsizetype primitiveCount() const { return m_primitiveCount; }

    // The picture as it shows at `size`.
    QImage renderImage(const QSize &size) const;
    void paintPicture(QPainter &painter, const QSize &size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Batch
    {
        SignalPen pen;
        QList<QLineF> lines;
    };
    QList<Batch> m_batches;
    qsizetype m_primitiveCount = 0;
    std::optional<std::pair<double, double>> m_highlight;
};
