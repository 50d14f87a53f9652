#include "protocol/Envelope.h"

#include "crc16/Crc16.h"
#include "protocol/AnswerBytes.h"
#include "protocol/Functions.h"

namespace Envelope {

QByteArray wrap(int plcAddress, const QByteArray &boardFrame)
{
    QByteArray outer;
    outer.append(char((plcAddress >> 8) & 0xFF));
    outer.append(char(plcAddress & 0xFF));
    outer.append('\0');
    outer.append("\x01\x82\x01", 3);
    outer.append(boardFrame);
    outer[2] = char((outer.size() + 2) & 0xFF);
    return withCrc(outer);
}

bool startsAsEnvelope(const QByteArray &frame)
{
    return frame.size() >= extraBytes && frameByte(frame, 4) == 0x01 && frameByte(frame, 5) == 0x82;
}

bool isWhole(const QByteArray &frame)
{
    if (frame.size() < extraBytes + FrameSize::Shortest || frameByte(frame, 4) != 0x01
        || frameByte(frame, 5) != 0x82 || frameByte(frame, 6) != 0x01)
        return false;
    return (frameByte(content(frame), 3) & LengthFlag::LengthMask) == frame.size() - extraBytes;
}

QByteArray content(const QByteArray &envelope)
{
    return envelope.mid(headerBytes, envelope.size() - extraBytes);
}

} // namespace Envelope
