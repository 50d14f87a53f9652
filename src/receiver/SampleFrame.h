#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// A frame as the picture reads it: one bit per 50 us sample, the first sample
// in the most significant bit of the first byte, 1 while the carrier is on.
// A frame written as hex text (typed by the operator, or read from a command
// file) keeps what its text says of its length: a pair that is not
// hexadecimal is eight samples at 0, and a lone last digit counts in the
// frame's duration but holds no sample that is drawn.
class SampleFrame
{
public:
    SampleFrame() = default;
    static SampleFrame fromBytes(const QByteArray &bytes);
    static SampleFrame fromHex(QStringView text);

    // The whole bytes; a lone last digit is not among them.
    const QByteArray &bytes() const { return m_bytes; }
    // The hex digits the frame is written with.
    qsizetype hexDigits() const { return m_bytes.size() * 2 + (m_loneDigit ? 1 : 0); }
    bool isEmpty() const { return hexDigits() == 0; }
    // hexDigits x 4 x 0.05 ms.
    double durationMs() const;

    bool operator==(const SampleFrame &) const = default;

private:
    QByteArray m_bytes;
    bool m_loneDigit = false;
};

// One sample is 50 us; a frame text of C hex digits lasts C x 4 x 0.05 ms.
double signalDurationMs(const QString &frameText);
