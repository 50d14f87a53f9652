#pragma once

#include "platform/Clock.h"

#include <functional>

// A clock that moves only when the logic sleeps or waits, or a test advances it.
class FakeClock : public Clock
{
public:
    explicit FakeClock(quint32 start = 0)
        : m_now(start)
    { }
    quint32 ms() override { return m_now; }
    void sleep(int ms) override { advance(ms); }
    void advance(int ms)
    {
        if (ms > 0)
            m_now += quint32(ms);
        if (onAdvance)
            onAdvance();
    }
    void set(quint32 now) { m_now = now; }

    // Runs after every advance, for fakes that deliver bytes at given times.
    std::function<void()> onAdvance;

private:
    quint32 m_now;
};
