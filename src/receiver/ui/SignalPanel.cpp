#include "receiver/ui/SignalPanel.h"

#include "receiver/ui/SignalPicture.h"
#include "receiver/ui/SignalPictureAxis.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Where the captions stand, in logical units: the ends of the trace and the
// grid lines at each quarter between them. Each caption gets the room up to
// half-way to its neighbour, so none covers another.
constexpr double scaleLeft = 100;
constexpr double scaleRight = 5900;
constexpr double quarter = (scaleRight - scaleLeft) / 4;

void paintBlack(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

SignalPanel::SignalPanel(QWidget *parent)
    : QWidget(parent)
    , m_sweepSpeed(new QLabel(this))
    , m_picture(new SignalPicture(this))
    , m_timeScale(new QWidget(this))
    , m_axis(new SignalPictureAxis(this))
    , m_cursors(new QLabel(this))
{
    m_sweepSpeed->setObjectName(QStringLiteral("lblSweepSpeed"));
    m_cursors->setObjectName(QStringLiteral("lblCursors"));
    m_cursors->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cursors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintBlack(m_timeScale);
    for (int i = 0; i < timeLabelCount; ++i) {
        auto *label = new QLabel(m_timeScale);
        label->setObjectName(QStringLiteral("lblX_%1").arg(i));
        paintBlack(label);
        Qt::Alignment alignment = Qt::AlignHCenter;
        if (i == 0)
            alignment = Qt::AlignLeft;
        else if (i == timeLabelCount - 1)
            alignment = Qt::AlignRight;
        label->setAlignment(alignment | Qt::AlignVCenter);
        m_timeLabels[size_t(i)] = label;
    }
    m_timeScale->setFixedHeight(m_timeLabels[0]->sizeHint().height());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_sweepSpeed, 1);
    top->addWidget(m_cursors);
    layout->addLayout(top);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_timeScale);
    layout->addWidget(m_axis);

    connect(m_picture, &SignalPicture::windowRequested, this, &SignalPanel::windowRequested);
    connect(
        m_picture, &SignalPicture::exportImageRequested, this, &SignalPanel::exportImageRequested);
    connect(m_picture, &SignalPicture::exportSignalRequested, this,
        &SignalPanel::exportSignalRequested);
    connect(m_picture, &SignalPicture::timeCursorsChanged, this, &SignalPanel::showCursors);
}

QImage SignalPanel::viewImage()
{
    return grab().toImage();
}

void SignalPanel::clearPicture()
{
    m_picture->clear();
    m_axis->setTraceWindow(TraceWindow());
}

void SignalPanel::showTraceWindow(const TraceWindow &window)
{
    m_picture->setTraceWindow(window);
    m_axis->setTraceWindow(window);
}

void SignalPanel::showCursors()
{
    m_cursors->setText(
        traceview::cursorReadout(m_picture->timeCursor(0), m_picture->timeCursor(1)));
}

void SignalPanel::drawLines(const QList<QLineF> &lines, const SignalPen &pen)
{
    m_picture->addLines(lines, pen);
}

void SignalPanel::setSweepSpeed(const QString &caption)
{
    m_sweepSpeed->setText(caption);
}

void SignalPanel::setTimeLabel(int index, const QString &caption)
{
    if (index >= 0 && index < timeLabelCount)
        m_timeLabels[size_t(index)]->setText(caption);
}

void SignalPanel::resizeEvent(QResizeEvent *event)
{
    // The layout has placed the picture by now.
    QWidget::resizeEvent(event);
    placeTimeLabels();
}

void SignalPanel::placeTimeLabels()
{
    const QRect picture = m_picture->geometry();
    const double scale = picture.width() / SignalCanvas::width;
    const int origin = picture.x() - m_timeScale->x();
    const int labelHeight = m_timeScale->height();
    const auto place = [&](QLabel *label, double left, double right) {
        // Ends rounded alike, so neighbours meet without overlapping.
        const int x1 = int(std::lround(left * scale));
        const int x2 = int(std::lround(right * scale));
        label->setGeometry(origin + x1, 0, x2 - x1, labelHeight);
    };
    place(m_timeLabels[0], scaleLeft, scaleLeft + quarter / 2);
    for (int i = 1; i < timeLabelCount - 1; ++i) {
        const double centre = scaleLeft + i * quarter;
        place(m_timeLabels[size_t(i)], centre - quarter / 2, centre + quarter / 2);
    }
    place(m_timeLabels[timeLabelCount - 1], scaleRight - quarter / 2, scaleRight);
}
