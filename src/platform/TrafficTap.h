#pragma once

#include <QByteArray>
#include <QtGlobal>

enum class TrafficPort : quint8 { Board, Receiver };

// Where the links show their traffic to whoever listens (the traffic
// monitor). A link calls it only while one is set, so traffic costs nothing
// more while nobody listens. All calls come from the thread the links run on.
class TrafficTap
{
public:
    enum class Stream : quint8 {
        Answer, // framed by the length byte, as the links read answers
        Capture, // the receiver's capture packets, each ending in "END"
    };

    virtual ~TrafficTap() = default;
    // One frame, in the single write that put it on the port.
    virtual void sent(TrafficPort port, const QByteArray &frame) = 0;
    // Bytes read from the port, as they came.
    virtual void received(TrafficPort port, Stream stream, const QByteArray &bytes) = 0;
    // A wait for an answer ended: what came and made no frame is all there is.
    virtual void waitEnded(TrafficPort port) = 0;
};
