#include "platform/fakes/FakeSerialPort.h"

FakeSerialPort::FakeSerialPort(FakeClock &clock, QObject *parent)
    : SerialPort(parent)
    , m_clock(clock)
{ }

bool FakeSerialPort::open()
{
    ++openCount;
    if (failOpen) {
        m_error = failText;
        return false;
    }
    m_error.clear();
    m_open = true;
    return true;
}

void FakeSerialPort::write(const QByteArray &bytes)
{
    if (!m_open)
        return;
    writes << bytes;
    if (onWrite)
        onWrite(bytes);
}

bool FakeSerialPort::due(const Chunk &c) const
{
    return qint32(m_clock.ms() - c.at) >= 0;
}

QByteArray FakeSerialPort::readAll()
{
    QByteArray out;
    if (!m_open)
        return out;
    while (!m_pending.isEmpty() && due(m_pending.first()))
        out += m_pending.takeFirst().bytes;
    return out;
}

bool FakeSerialPort::waitForBytes(int timeoutMs)
{
    if (!m_open)
        return false;
    if (!m_pending.isEmpty() && due(m_pending.first()))
        return true;
    int step = timeoutMs;
    if (!m_pending.isEmpty()) {
        const int until = qint32(m_pending.first().at - m_clock.ms());
        step = qMin(step, until);
    }
    m_clock.advance(qMax(step, 0));
    return !m_pending.isEmpty() && due(m_pending.first());
}

void FakeSerialPort::feedAt(quint32 atMs, const QByteArray &bytes)
{
    m_pending << Chunk{atMs, bytes};
    std::stable_sort(m_pending.begin(), m_pending.end(),
        [](const Chunk &a, const Chunk &b) { return qint32(a.at - b.at) < 0; });
}

void FakeSerialPort::vanish()
{
    if (!m_open)
        return;
    m_open = false;
    m_pending.clear();
    emit vanished();
}
