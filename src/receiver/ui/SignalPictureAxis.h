#pragma once

#include "receiver/SignalTraceView.h"

#include <QWidget>

// The time axis under Picture1: a tick at every step of 1, 2 or 5 x 10^k us
// and its time, as many as fit at the present zoom without two labels
// touching. It stands as wide as the picture, so its ticks fall under the
// times they name. Empty while the picture spans no time.
class SignalPictureAxis : public QWidget
{
    Q_OBJECT
public:
    // Room kept between two labels, in pixels.
    static constexpr double labelGap = 12;

    explicit SignalPictureAxis(QWidget *parent = nullptr);

    void setTraceWindow(const TraceWindow &window);
    // The labels as painted at the present width.
    QList<traceview::AxisLabel> labels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TraceWindow m_window;
};
