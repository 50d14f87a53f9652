#pragma once

#include "board/IrRecord.h"

#include <QByteArray>
#include <QList>
#include <utility>

namespace sim {

// Data frames as the board and the receiver instrument keep them: one sample
// per 50 us, the first sample in the most significant bit of the first byte,
// 1 while the carrier is on. The frame starts with the first mark and ends
// with the last one.
class IrWaveform
{
public:
    static constexpr int SampleUs = 50;

    void mark(double us) { level(true, us); }
    void space(double us) { level(false, us); }
    QByteArray samples() const;

    // NEC: 9 ms leader, 4.5 ms space, address, its complement, command, its
    // complement, least significant bit first, then a stop mark. 38 kHz.
    static QByteArray nec(quint8 address, quint8 command);
    // Philips RC5: two start bits, toggle, 5 address and 6 command bits,
    // Manchester coded with 889 us halves. 36 kHz.
    static QByteArray rc5(quint8 address, quint8 command, bool toggle);
    // Sony SIRC, 12 bits: 2.4 ms header, 7 command then 5 address bits, least
    // significant first, 1.2 ms marks for ones and 0.6 ms for zeros. 40 kHz.
    static QByteArray sony12(quint8 command, quint8 address);

    // A few commands of a living-room board, by index.
    static QList<std::pair<int, IrRecord>> demoCommands();

private:
    void level(bool on, double us);

    QByteArray m_bytes;
    double m_timeUs = 0;
};

} // namespace sim
