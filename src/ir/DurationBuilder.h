#pragma once

#include <QList>
#include <climits>

// Durations in the order they go out, a mark first: a mark after a mark (or a
// space after a space) lengthens it, as biphase codes need, and silence before
// the first mark does not belong to the signal. A joined duration stops at the
// largest int rather than wrap.
class DurationBuilder
{
public:
    void mark(int us)
    {
        if (us <= 0)
            return;
        if (m_d.size() % 2 == 1)
            m_d.last() = join(m_d.last(), us);
        else
            m_d.append(us);
        m_total += us;
    }
    void space(int us)
    {
        if (us <= 0 || m_d.isEmpty())
            return;
        if (m_d.size() % 2 == 0)
            m_d.last() = join(m_d.last(), us);
        else
            m_d.append(us);
        m_total += us;
    }
    // Takes back a space that ends the durations so far.
    void dropTrailingSpace()
    {
        if (!m_d.isEmpty() && m_d.size() % 2 == 0)
            m_total -= m_d.takeLast();
    }
    qint64 total() const { return m_total; }
    QList<int> take() { return std::move(m_d); }

private:
    static int join(int a, int b) { return int(qMin<qint64>(qint64(a) + b, INT_MAX)); }

    QList<int> m_d;
    qint64 m_total = 0;
};
