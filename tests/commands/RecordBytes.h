#pragma once

#include <QByteArray>

// Records as the board holds them, written out independently of the codec.

inline QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// 19-byte config frame: name, repeat byte, carrier, length low/high.
inline QByteArray config(const QByteArray &name, int repeatByte, int carrier, int length)
{
    QByteArray c = name;
    c.append(15 - c.size(), '\0');
    c.append(char(repeatByte));
    c.append(char(carrier));
    c.append(char(length & 0xFF));
    c.append(char(length >> 8));
    return c;
}

// start, start + 1, ...: every byte of a frame tells its position.
inline QByteArray countingFrame(int length, int start = 1)
{
    QByteArray frame;
    for (int i = 0; i < length; ++i)
        frame.append(char(i + start));
    return frame;
}
