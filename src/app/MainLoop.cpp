#include "MainLoop.h"

#include "Busy.h"
#include "Clock.h"

MainLoop::MainLoop(Clock &clock, Busy &busy, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_busy(busy)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MainLoop::check);
}

void MainLoop::start()
{
    m_tickTime = m_clock.ms();
    m_tickCounter = ticksPerPoll;
    arm(tickMs);
}

void MainLoop::arm(int ms)
{
    m_timer.start(qMax(1, ms));
}

void MainLoop::check()
{
    if (m_busy.isBusy() || (m_modalOpen && m_modalOpen())) {
        arm(tickMs);
        return;
    }
    const quint32 now = m_clock.ms();
    const quint32 elapsed = elapsedSince(now, m_tickTime);
    if (elapsed < quint32(tickMs)) {
        arm(int(quint32(tickMs) - elapsed));
        return;
    }
    m_tickTime = now;
    if (--m_tickCounter <= 0) {
        m_tickCounter = ticksPerPoll;
        if (m_poll)
            m_poll();
    }
    arm(tickMs);
}
