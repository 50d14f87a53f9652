#pragma once

#include <QElapsedTimer>
#include <QObject>

// The busy rule: while an operation runs, windows repaint and timers run, but
// no user input reaches the program (it is dropped, not kept for later), the
// main tick is skipped and no second operation starts. Operations hold a
// BusyScope; long ones call pump() between exchanges.
class Busy : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isBusy() const { return m_depth > 0; }
    // Lets paint and timer events run; rate-limited, so cheap to call often.
    void pump();
    // As pump(), without the rate limit.
    void pumpNow();

signals:
    // The outermost operation ended: what waited for it may run now.
    void idle();
    void busyChanged(bool busy);

protected:
    // Runs the events of one pump. This plain rule keeps user input queued by
    // the system; a window layer that can drop input does better.
    virtual void processEvents();
    // The outermost operation is about to end (still busy).
    virtual void finishing() { }

private:
    friend class BusyScope;
    void enter();
    void leave();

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
            m_busy->enter();
    }
    ~BusyScope()
    {
        if (m_busy)
            m_busy->leave();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Busy *m_busy;
};
