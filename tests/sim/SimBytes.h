#pragma once

#include "BoardLine.h"
#include "Bytes.h"
#include "Crc16.h"

// A frame restated as bytes, with its CRC appended.
inline QByteArray framed(const char *spaced)
{
    return withCrc(hexBytes(spaced));
}

// Everything the board line puts back for one request, pauses left out.
inline QByteArray answerTo(sim::BoardLine &line, const QByteArray &request)
{
    return sim::joined(line.handleFrame(request));
}

inline QByteArray answerTo(sim::BoardLine &line, const char *spaced)
{
    return answerTo(line, framed(spaced));
}
