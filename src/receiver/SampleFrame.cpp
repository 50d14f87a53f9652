#include "receiver/SampleFrame.h"

#include "commands/CommandCodec.h"

namespace {

constexpr double sampleMs = 0.05;

double durationOfDigits(qsizetype digits)
{
    return double(digits) * 4 * sampleMs;
}

} // namespace

SampleFrame SampleFrame::fromBytes(const QByteArray &bytes)
{
    SampleFrame frame;
    frame.m_bytes = bytes;
    return frame;
}

SampleFrame SampleFrame::fromHex(QStringView text)
{
    SampleFrame frame;
    const qsizetype pairs = text.size() / 2;
    frame.m_bytes.resize(pairs);
    for (qsizetype pair = 0; pair < pairs; ++pair) {
        const int value = CommandCodec::hexToValue(text.mid(pair * 2, 2), 2);
        frame.m_bytes[pair] = char(value == CommandCodec::notHex ? 0 : value);
    }
    frame.m_loneDigit = text.size() % 2 != 0;
    return frame;
}

double SampleFrame::durationMs() const
{
    return durationOfDigits(hexDigits());
}

double signalDurationMs(const QString &frameText)
{
    return durationOfDigits(frameText.size());
}
