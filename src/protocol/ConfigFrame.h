#pragma once

#include <QByteArray>
#include <QString>

// The 19 bytes that describe a stored command: its name (15 Latin-1 bytes,
// 0x00-filled), the repeat in 10 ms units, the carrier in kHz and the data
// frame's length (low, high). Block 0 of a command carries them.
struct ConfigFrame
{
    static constexpr int size = 19;
    static constexpr int nameSize = 15;

    QString name;
    int repeatUnits = 0;
    int carrierKHz = 0;
    int length = 0;

    // A shorter input reads as if filled with 0x00 bytes; the name ends at
    // its first 0x00.
    static ConfigFrame parse(const QByteArray &config);
};
