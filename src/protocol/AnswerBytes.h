#pragma once

#include <QByteArray>

// Byte `position` of a frame, counted from 1 as every frame layout of the
// link is; 0x00 past its end.
inline int frameByte(const QByteArray &bytes, int position)
{
    return position >= 1 && position <= bytes.size() ? quint8(bytes.at(position - 1)) : 0;
}

// Byte positions of an answer frame counted from 1, CRC excluded. A position
// past the payload reads as 0x00, so a short answer never reads out of bounds.
class AnswerBytes
{
public:
    explicit AnswerBytes(const QByteArray &answer)
        : m_payload(answer.left(qMax<qsizetype>(0, answer.size() - 2)))
        , m_lengthByte(answer.size() >= 3 ? quint8(answer.at(2)) : 0)
    { }

    // Byte 3 as received, even in a frame too short to have a payload.
    int lengthByte() const { return m_lengthByte; }
    bool isRead() const { return m_lengthByte & 0x80; }

    int at(int position) const { return frameByte(m_payload, position); }
    QByteArray mid(int position, int count) const
    {
        QByteArray bytes = m_payload.mid(position - 1, count);
        bytes.append(count - bytes.size(), '\0');
        return bytes;
    }

private:
    QByteArray m_payload;
    int m_lengthByte;
};
