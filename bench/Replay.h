#pragma once

#include "Simulator.h"
#include "platform/SerialPort.h"

#include <QElapsedTimer>

// The same requests over the tool's port with nothing but a write and a wait
// for the whole answer: what the simulated line itself costs per exchange,
// beside which the tool's own overhead shows.
inline double replay(SerialPort &port, const QList<sim::Exchange> &exchanges, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (const sim::Exchange &e : exchanges) {
        port.readAll();
        port.write(e.request);
        QByteArray answer;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < timeoutMs) {
            port.waitForBytes(25);
            answer += port.readAll();
            if (answer.size() > 3 && answer.size() == (quint8(answer[2]) & 0x7F))
                break;
        }
    }
    return clock.nsecsElapsed() / 1e9;
}
