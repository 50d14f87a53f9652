// Random bytes on the board port, in random pieces at random times, against
// the answer reception. Besides crashes and sanitizer reports it stops on an
// exchange completed by an answer whose CRC does not hold.
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The received bytes, as the link may have taken them (with or without an end
// character after the frame, with or without the gateway envelope), hold a
// frame whose CRC is intact.
bool completedByIntactFrame(const QByteArray &raw, bool gateway)
{
    for (const QByteArray &candidate : {raw, raw.left(raw.size() - 1)}) {
        QByteArray frame = candidate;
        if (gateway && frame.size() >= 8 && quint8(frame[3]) == 0x01 && quint8(frame[4]) == 0x82)
            frame = frame.mid(6, frame.size() - 8);
        if (crc16Check(frame))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    FakeClock clock(uint32_t(data[0]) << 24);
    FakeSerialPort port(clock);
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link(port, clock, indicators);
    const uint8_t mode = data[1];
    link.setGatewayMode(mode & 1);
    link.setGatewayAddress(5);
    link.setProtocol((mode & 6) == 2 ? LinkProtocol::Ascii
            : (mode & 6) == 4        ? LinkProtocol::Modbus
                                     : LinkProtocol::Binary);
    // A decoder that completes every answer of the function asked.
    QObject owner;
    link.registerDecoder(&owner, 0x01, [](const QByteArray &) { return Decoded::Complete; });
    port.open();

    // The rest: pieces of [delay, length, bytes...], one exchange per 0xFF delay.
    size_t at = 2;
    quint32 when = clock.ms();
    port.onWrite = [&](const QByteArray &) {
        while (at + 2 <= size) {
            const uint8_t delay = data[at];
            const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
            at += 2;
            if (delay == 0xFF)
                break;
            when += delay;
            port.feedAt(
                when, QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length)));
            at += length;
        }
    };
    while (at < size) {
        const size_t before = at;
        link.sendRequest(1, 0x80, 0x01, QByteArray("\x74\xFA", 2));
        const bool done = bool(link.waitAnswer(100, false));
        if (done && !completedByIntactFrame(link.answerBuffer(), mode & 1))
            std::abort();
        if (link.answerBuffer().size() > BoardLink::longestFrame + BoardLink::envelopeBytes)
            std::abort();
        if (at == before)
            break;
        when = clock.ms();
    }
    return 0;
}
