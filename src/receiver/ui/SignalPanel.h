#pragma once

#include "receiver/SignalCanvas.h"

#include <QImage>
#include <QWidget>
#include <array>

class QLabel;
class SignalPicture;
class SignalPictureAxis;

// The receiver window's drawing: lblSweepSpeed above, Picture1, and the five
// time captions lblX(0..4) under the grid lines they name; then the time
// axis that follows the zoom (picTimeAxis) and, beside lblSweepSpeed, the
// cursors' times (lblCursors).
class SignalPanel : public QWidget, public SignalCanvas
{
    Q_OBJECT
public:
    static constexpr int timeLabelCount = 5;

    explicit SignalPanel(QWidget *parent = nullptr);

    SignalPicture *picture() const { return m_picture; }
    QLabel *sweepSpeedLabel() const { return m_sweepSpeed; }
    QLabel *timeLabel(int index) const { return m_timeLabels.at(index); }
    SignalPictureAxis *timeAxis() const { return m_axis; }
    QLabel *cursorLabel() const { return m_cursors; }

    // The view as it shows: captions, picture, cursors and axis.
    QImage viewImage();

    void clearPicture() override;
    void drawLines(const QList<QLineF> &lines, const SignalPen &pen) override;
    void setSweepSpeed(const QString &caption) override;
    void setTimeLabel(int index, const QString &caption) override;
    void showTraceWindow(const TraceWindow &window) override;

signals:
    // Picture1's requests: another window on the trace, the exports.
    void windowRequested(const TraceWindow &window);
    void exportImageRequested();
    void exportSignalRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTimeLabels();
    void showCursors();

    QLabel *m_sweepSpeed;
    SignalPicture *m_picture;
    QWidget *m_timeScale;
    std::array<QLabel *, timeLabelCount> m_timeLabels{};
    SignalPictureAxis *m_axis;
    QLabel *m_cursors;
};
