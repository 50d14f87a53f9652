#include "platform/Busy.h"

#include <QCoreApplication>

namespace {
// About thirty frames a second keeps progress bars moving and the desktop from
// calling the program frozen, at no measurable cost to the exchanges.
constexpr int pumpIntervalMs = 30;
} // namespace

void Busy::pump()
{
    if (m_lastPump.isValid() && m_lastPump.elapsed() < pumpIntervalMs)
        return;
    pumpNow();
}

void Busy::pumpNow()
{
    m_lastPump.start();
    if (QCoreApplication::instance())
        processEvents();
}

void Busy::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Busy::enter()
{
    if (m_depth++ == 0)
        emit busyChanged(true);
}

void Busy::leave()
{
    if (m_depth == 1)
        finishing();
    if (--m_depth == 0) {
        emit busyChanged(false);
        emit idle();
    }
}
