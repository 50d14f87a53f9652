#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class Clock;
class Busy;

// The receiver poll about once a second, counted on the millisecond clock in
// time the tool is free: while a modal dialog is open or an operation runs the
// count stands still and nothing polls. Between polls the loop sleeps in the
// event loop on one timer armed for when the poll is due, so an idle tool
// wakes once a second and not more.
class MainLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int pollMs = 1000;
    // While held back, how soon to look again in case no dialog or operation
    // said it ended.
    static constexpr int heldRecheckMs = 50;

    MainLoop(Clock &clock, Busy &busy, QObject *parent = nullptr);

    void setPollReceiver(std::function<void()> poll) { m_poll = std::move(poll); }
    // Whether a modal dialog is open; the window layer knows.
    void setModalOpen(std::function<bool()> modalOpen) { m_modalOpen = std::move(modalOpen); }
    // Dialogs that block this window (every modal one blocks the main window)
    // hold the count back from the moment they open, not from the next check.
    void watchModalsOn(QObject *window);

    // Reads the clock, makes the poll due a second from now and arms the timer.
    void start();
    // One check of the loop: counts the free time since the last one and
    // polls when a second of it has gathered.
    void check();

    // Free time still to pass before the poll.
    int msUntilPoll() const { return m_msUntilPoll; }
    bool isHeldBack() const { return m_held; }
    // When the timer will next wake the loop; -1 when it is not armed.
    int msUntilWake() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool heldBack() const;
    // Counts the time since the last account if the loop was free through it.
    void account();
    void holdChanged();
    void arm();

    Clock &m_clock;
    Busy &m_busy;
    std::function<void()> m_poll;
    std::function<bool()> m_modalOpen;
    QTimer m_timer;
    bool m_started = false;
    bool m_held = false;
    int m_msUntilPoll = pollMs;
    quint32 m_accountedAt = 0;
};
