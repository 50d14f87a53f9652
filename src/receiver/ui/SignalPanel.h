#pragma once

#include "receiver/SignalCanvas.h"

#include <QWidget>
#include <array>

class QLabel;
class SignalPicture;

// The receiver window's drawing: lblSweepSpeed above, Picture1, and the five
// time captions lblX(0..4) under the grid lines they name.
class SignalPanel : public QWidget, public SignalCanvas
{
    Q_OBJECT
public:
    static constexpr int timeLabelCount = 5;

    explicit SignalPanel(QWidget *parent = nullptr);

    SignalPicture *picture() const { return m_picture; }
    QLabel *sweepSpeedLabel() const { return m_sweepSpeed; }
    QLabel *timeLabel(int index) const { return m_timeLabels.at(index); }

    void clearPicture() override;
    void drawLines(const QList<QLineF> &lines, const SignalPen &pen) override;
    void setSweepSpeed(const QString &caption) override;
    void setTimeLabel(int index, const QString &caption) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTimeLabels();

    QLabel *m_sweepSpeed;
    SignalPicture *m_picture;
    QWidget *m_timeScale;
    std::array<QLabel *, timeLabelCount> m_timeLabels{};
};
