/*
 * Counts free time toward a poll. account adds the clock time since the last account to the
 * countdown only when the loop was free through it, then re-reads whether a busy operation or
 * modal dialog holds it back. check polls when the countdown reaches zero. holdChanged, fed by
 * Busy and by window-block events, re-accounts at once. Every path ends in arm.
 */
#include "app/MainLoop.h"

#include "platform/Busy.h"
#include "platform/Clock.h"

#include <QEvent>

MainLoop::MainLoop(Clock &clock, Busy &busy, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_busy(busy)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MainLoop::check);
    connect(&m_busy, &Busy::busyChanged, this, &MainLoop::holdChanged);
}

void MainLoop::watchModalsOn(QObject *window)
{
    window->installEventFilter(this);
}

bool MainLoop::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
        holdChanged();
    return QObject::eventFilter(watched, event);
}

bool MainLoop::heldBack() const
{
    return m_busy.isBusy() || (m_modalOpen && m_modalOpen());
}

void MainLoop::start()
{
    m_started = true;
    m_accountedAt = m_clock.ms();
    m_msUntilPoll = pollMs;
    m_held = heldBack();
    arm();
}

void MainLoop::account()
{
    const quint32 now = m_clock.ms();
    if (!m_held) {
        const quint32 free = elapsedSince(now, m_accountedAt);
        // Clamped at zero: 1030 ms free against 1000 due gives 0, not -30.
        m_msUntilPoll = free >= quint32(m_msUntilPoll) ? 0 : m_msUntilPoll - int(free);
    }
    m_accountedAt = now;
    m_held = heldBack();
}

void MainLoop::holdChanged()
{
    if (!m_started)
        return;
    account();
    arm();
}

void MainLoop::check()
{
    if (!m_started)
        return;
    account();
    if (!m_held && m_msUntilPoll == 0) {
        m_msUntilPoll = pollMs;
        if (m_poll)
            m_poll();
    }
    arm();
}

void MainLoop::arm()
{
    // The floor of 1 keeps a free loop with a zero countdown from arming a zero-ms timer.
    m_timer.start(m_held ? heldRecheckMs : qMax(1, m_msUntilPoll));
}
