#include "platform/QtClock.h"

#include <QThread>

void QtClock::sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}
