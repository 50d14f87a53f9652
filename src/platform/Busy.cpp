#include "Busy.h"

#include <QCoreApplication>

void Busy::pump()
{
    // About two frames a second is enough to keep windows painted and the
    // desktop from calling us frozen, and costs nothing measurable.
    if (m_lastPump.isValid() && m_lastPump.elapsed() < 30)
        return;
    pumpNow();
}

void Busy::pumpNow()
{
    m_lastPump.start();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
