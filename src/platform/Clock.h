#pragma once

#include <QtGlobal>

// The millisecond clock: 32 bits, wraps. Elapsed times are always computed as
// quint32(now - then) so the wrap is harmless.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual quint32 ms() = 0;
    virtual void sleep(int ms) = 0;
};

inline quint32 elapsedSince(quint32 now, quint32 then)
{
    return now - then;
}
