#pragma once

#include <QByteArray>
#include <QString>

// Frame text of `runs` runs of `length` samples each, alternating from 1, one
// bit a sample, first sample in the most significant bit: the shape of the
// largest capture (3000 runs of 127) for drawing tests and benchmarks.
inline QString alternatingRuns(int runs, int length)
{
    QByteArray bytes;
    int current = 0;
    int bits = 0;
    for (int r = 0; r < runs; ++r) {
        for (int s = 0; s < length; ++s) {
            current = (current << 1) | (r % 2 == 0 ? 1 : 0);
            if (++bits == 8) {
                bytes.append(char(current));
                current = bits = 0;
            }
        }
    }
    if (bits)
        bytes.append(char(current << (8 - bits)));
    return QString::fromLatin1(bytes.toHex().toUpper());
}
