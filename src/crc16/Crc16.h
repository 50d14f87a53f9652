#pragma once

#include <QByteArray>
#include <QtGlobal>

// The frame check of the board and of the receiver instrument: polynomial
// 0x8005, MSB first, initial value 0, no final xor; appended high byte first.
quint16 crc16(const QByteArray &bytes);
// True when the frame's last two bytes are its intact CRC.
bool crc16Check(const QByteArray &frame);
// The frame followed by its CRC, high byte first.
QByteArray withCrc(const QByteArray &frame);
