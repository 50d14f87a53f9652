#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>

class QtClock : public Clock
{
public:
    QtClock() { m_timer.start(); }
    quint32 ms() override { return quint32(m_timer.elapsed()); }
    void sleep(int ms) override;

private:
    QElapsedTimer m_timer;
};
