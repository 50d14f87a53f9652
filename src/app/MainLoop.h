#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class Clock;
class Busy;

// The 50 ms tick measured on the millisecond clock; every 20th tick polls the
// receiver. No tick while a modal dialog is open or an operation runs. Between
// ticks the program sleeps in the event loop and uses no processor time.
class MainLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int tickMs = 50;
    static constexpr int ticksPerPoll = 20;

    MainLoop(Clock &clock, Busy &busy, QObject *parent = nullptr);

    void setPollReceiver(std::function<void()> poll) { m_poll = std::move(poll); }
    // Whether a modal dialog is open; the window layer knows.
    void setModalOpen(std::function<bool()> modalOpen) { m_modalOpen = std::move(modalOpen); }

    // Reads the clock into the tick time, sets the counter to 20 and arms the timer.
    void start();
    // One check of the loop: a tick occurs when 50 ms have passed since the last.
    void check();

    int tickCounter() const { return m_tickCounter; }

private:
    void arm(int ms);

    Clock &m_clock;
    Busy &m_busy;
    std::function<void()> m_poll;
    std::function<bool()> m_modalOpen;
    QTimer m_timer;
    int m_tickCounter = ticksPerPoll;
    quint32 m_tickTime = 0;
};
