#pragma once

#include <QElapsedTimer>

// The busy rule: while an operation runs, windows repaint and timers run, but
// user input is held back, the main tick is skipped and no second operation
// starts. Operations hold a BusyScope; long ones call pump() between exchanges.
class Busy
{
public:
    bool isBusy() const { return m_depth > 0; }
    // Lets paint and timer events run (never user input); cheap to call often.
    void pump();
    // As pump(), without the rate limit.
    void pumpNow();

private:
    friend class BusyScope;
    int m_depth = 0;
    QElapsedTimer m_lastPump;
};

// A null Busy (logic run without windows, in tests) makes the scope a no-op.
class BusyScope
{
public:
    explicit BusyScope(Busy &busy)
        : BusyScope(&busy)
    { }
    explicit BusyScope(Busy *busy)
        : m_busy(busy)
    {
        if (m_busy)
            ++m_busy->m_depth;
    }
    ~BusyScope()
    {
        if (m_busy)
            --m_busy->m_depth;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Busy *m_busy;
};
