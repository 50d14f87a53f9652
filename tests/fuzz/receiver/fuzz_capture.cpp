// Random bytes as what the QMR/4 instrument sends, through the receiver
// link's poll. The input is read as pieces: a length byte, then that many
// bytes, which arrive together and are read by one poll (length 0: a poll that
// finds the line quiet). Besides crashes and sanitizer reports it stops on a
// capture built from bytes that did not arrive one after the other, on a
// capture other than the decoding of its packet, on a packet that reached the
// buffer's end, and on a refusal of a packet that was readable or not too long.
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "protocol/CaptureDecoder.h"
#include "receiver/ReceiverLink.h"

#include <QObject>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeClock clock;
    FakeSerialPort port(clock);
    ReceiverLink link(port, clock);
    port.open();

    QByteArray stream; // everything that arrived, in order
    QByteArray packet; // the bytes of the packet in progress, as the link reported them
    QObject::connect(&link, &ReceiverLink::packetStarted, [&packet] { packet.clear(); });
    QObject::connect(&link, &ReceiverLink::byteReceived, [&](quint8 byte, int count) {
        packet.append(char(byte));
        check(count == packet.size());
        check(packet.size() < ReceiverLink::captureLimit);
    });
    QObject::connect(&link, &ReceiverLink::captureDecoded, [&](const DecodedCapture &capture) {
        check(packet.endsWith(captureEnd()) && packet.size() > 5);
        // No byte of it was lost on the way: it is a stretch of what arrived.
        check(stream.contains(packet));
        const std::optional<DecodedCapture> again = decodeCapture(packet);
        check(again && again->frame == capture.frame && again->carrierKHz == capture.carrierKHz);
        check(!capture.frame.isEmpty());
    });
    QObject::connect(&link, &ReceiverLink::captureRefused, [&](CaptureRefusal refusal) {
        if (refusal == CaptureRefusal::Unreadable)
            check(packet.endsWith(captureEnd()) && !decodeCapture(packet));
        else
            check(packet.size() == ReceiverLink::captureLimit - 1);
    });

    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const QByteArray piece(reinterpret_cast<const char *>(data + at), qsizetype(take));
        at += take;
        stream += piece;
        port.feed(piece);
        link.pollReceiver();
        check(link.captureCount() >= 0 && link.captureCount() < ReceiverLink::captureLimit);
    }
    return 0;
}
