#pragma once

#include "monitor/TrafficRing.h"

#include <QString>

enum class CrcVerdict : quint8 {
    None, // no CRC to check: a capture packet, bytes that made no frame
    Good,
    Bad,
};

// What an entry says, in words: "0x01 't' lettura comando, indice 5, blocco 0",
// and whether its CRC holds. A gateway envelope is named as such around the
// reading of the board frame inside it.
struct FrameReading
{
    QString text;
    CrcVerdict crc = CrcVerdict::None;
    // "CRC OK", "CRC ERRATO", "CRC ERRATO (busta)"...; empty without a CRC.
    QString crcText;
};

// `request`: the frame sent last on the entry's port before it, when known;
// some answers are told apart only by what they answer.
FrameReading readEntry(const TrafficEntry &entry, const QByteArray &request = {});

// An entry as the monitor shows and saves it, every column as text.
struct FormattedFrame
{
    QString time, port, direction, hex, reading, crc;
    // A CRC that does not hold, or bytes that made no frame.
    bool problem = false;
    // "2024-03-01", local time: a saved file outlives the day it was taken.
    QString date;
};

FormattedFrame formatEntry(const TrafficEntry &entry, const QByteArray &request = {});

// "00 01 89": two upper-case digits a byte, one blank between. With a limit,
// the bytes past it are left out and " …" says so.
QString bytesText(const QByteArray &bytes, qsizetype limit = -1);
// "14:03:27.045", local time.
QString timeText(qint64 msecs);
// "2024-03-01", local time.
QString dateText(qint64 msecs);
QString portText(TrafficPort port);
QString directionText(TrafficEntry::Direction direction);
