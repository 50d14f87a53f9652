#include "receiver/SignalTraceExport.h"

namespace {

constexpr qint64 sampleUs = 50;

void appendRow(QByteArray &csv, qint64 timeUs, int level)
{
    csv += QByteArray::number(timeUs);
    csv += ',';
    csv += char('0' + level);
    csv += '\n';
}

} // namespace

QByteArray signalCsv(const SampleFrame &frame)
{
    QByteArray csv("time_us,level\n");
    if (frame.isEmpty())
        return csv;
    int level = -1;
    qint64 sample = 0;
    for (const char byte : frame.bytes()) {
        for (int bit = 7; bit >= 0; --bit, ++sample) {
            const int value = (quint8(byte) >> bit) & 1;
            if (value != level) {
                appendRow(csv, sample * sampleUs, value);
                level = value;
            }
        }
    }
    // A lone last hex digit lasts its four samples without drawing any.
    appendRow(csv, qint64(frame.hexDigits()) * 4 * sampleUs, 0);
    return csv;
}
