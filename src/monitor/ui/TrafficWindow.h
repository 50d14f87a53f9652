#pragma once

#include "monitor/TrafficRecorder.h"
#include "monitor/TrafficRing.h"
#include "monitor/TrafficTableModel.h"

#include <QWidget>

class BoardLink;
class ReceiverLink;
class LinkIndicators;
class Prompt;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// frmMonitor, "Monitor traffico": every frame on both ports as it happens.
// It listens to the links only while shown; closed, it keeps what it has
// recorded (the latest TrafficRing::defaultCapacity frames) and costs the
// links nothing. The table follows the ring every refreshMs, not every frame,
// and less often when drawing it takes long: the drawing keeps to a hundredth
// of the time, so that it never slows the exchanges it shows. With nothing
// new to show, its timer stays off: an idle tool sleeps with the monitor open.
class TrafficWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int refreshMs = 100;
    static constexpr int slowestRefreshMs = 1000;
    // Bytes of a capture or an answer that nothing has added to for this
    // long are shown as they are.
    static constexpr int quietMs = 5000;

    TrafficWindow(BoardLink &link, ReceiverLink &receiver, LinkIndicators &indicators,
        Prompt &prompt, QWidget *parent = nullptr, int capacity = TrafficRing::defaultCapacity);
    ~TrafficWindow() override;

    TrafficTableModel &model() { return m_model; }
    const TrafficRing &ring() const { return m_ring; }

    // Brings the table up to date now, as the timer does.
    void refresh();
    // "Salva...": asks for the file; the table's rows, text or CSV by extension.
    bool save();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void listen(bool on);
    // Something to catch up with: a refresh within the interval.
    void wake();
    void showStatus();
    void showCounters();

    BoardLink &m_link;
    ReceiverLink &m_receiver;
    LinkIndicators &m_indicators;
    Prompt &m_prompt;
    TrafficRing m_ring;
    TrafficRecorder m_recorder;
    TrafficTableModel m_model;
    bool m_listening = false;
    bool m_filterChanged = false;
    qint64 m_lastPaintNs = 0;

    QComboBox *m_port = nullptr;
    QLineEdit *m_filter = nullptr;
    QPushButton *m_pause = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_counters = nullptr;
    QTimer *m_timer = nullptr;
};
