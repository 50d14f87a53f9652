#pragma once

#include "protocol/CaptureDecoder.h"
#include "protocol/Instrument.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class SerialPort;
class Clock;
class Busy;
class TrafficTap;

// How an exchange with the instrument ended.
enum class ReceiverAnswer {
    Answered, // complete, CRC good
    BadCrc, // complete, CRC wrong
    NoAnswer, // nothing at all within the time-out
    Incomplete, // some bytes, but no complete answer within the time-out
    PortClosed, // closed before the request, or gone during the wait
};

// Why a capture packet gave no command.
enum class CaptureRefusal {
    Unreadable, // fewer runs than declared, or more than its count accounts for
    TooLong, // it would not fit the capture buffer
};

// Everything on the receiver port to the QMR/4 instrument: the time-out
// register's exchanges, which the operator starts, and the capture packets
// the instrument sends whenever it heard a command, collected by the poll.
// Frames have the board's layout and CRC but never a gateway envelope. It
// reports what happened as results and signals; telling the operator is the
// caller's part.
class ReceiverLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int captureLimit = Instrument::captureLimit;
    static constexpr int exchangeTimeoutMs = 100;
    static constexpr quint8 timeoutRegister = Instrument::timeoutRegister;

    ReceiverLink(SerialPort &port, Clock &clock, Busy *busy = nullptr, QObject *parent = nullptr);

    SerialPort &port() { return m_port; }

    // Nothing while the port is closed. Empties the answer buffer and what
    // waits on the port (capture bytes not yet polled too), then writes the
    // frame in one write.
    void sendReceiverRequest(
        quint16 address, quint32 lengthFlags, quint8 function, const QByteArray &data);
    // Collects the answer until it is complete or the time-out passes; the
    // link status follows what it found.
    ReceiverAnswer waitReceiverAnswer(int timeoutMs);
    // The time-out register read back, in ms; nothing when the instrument
    // did not answer with it.
    std::optional<int> readReceiverTimeout();
    // How the last read of the time-out ended: why it read nothing.
    ReceiverAnswer lastTimeoutAnswer() const { return m_lastTimeoutAnswer; }
    ReceiverAnswer writeReceiverTimeout(double ms);
    // The register value for a time-out in ms: tenths of it, a half going to
    // the even neighbour (15 and 25 both give 2).
    static int timeoutValue(double ms);

    // The poll, once a second: assembles capture packets from what waits on
    // the port. Nothing while the port is closed.
    void pollReceiver();
    // CLEAR COMMAND: the packet being assembled is abandoned.
    void clearCapture();
    int captureCount() const { return m_captureCount; }
    // Shown every frame sent and every byte read while set; null for none.
    void setTrafficTap(TrafficTap *tap) { m_tap = tap; }
    int receivedCount() const { return m_receivedCount; }

signals:
    // lblErrCom: "", "NO ANSWER" or "CRC ERROR".
    void linkStatus(const QString &text);
    // The first byte of a packet arrived: the packet's fields and the
    // picture are cleared.
    void packetStarted();
    // txtRxCom and lblLenDataRx: one more byte of the packet.
    void byteReceived(quint8 byte, int receivedCount);
    // A packet was complete and decoded.
    void captureDecoded(const DecodedCapture &capture);
    // A packet gave no command. After an unreadable one the rest of its read
    // is dropped; after one too long, its remaining bytes are.
    void captureRefused(CaptureRefusal refusal);

private:
    std::optional<int> timeoutReadBack() const;
    void receiveCaptureBytes(const QByteArray &bytes);
    void abandonOverlongPacket();

    SerialPort &m_port;
    Clock &m_clock;
    Busy *m_busy;
    QByteArray m_requestBuffer;
    QByteArray m_answerBuffer;
    QByteArray m_captureBuffer;
    ReceiverAnswer m_lastTimeoutAnswer = ReceiverAnswer::NoAnswer;
    int m_captureCount = 0;
    int m_receivedCount = 0;
    // After an over-long packet, its remaining bytes are dropped until its
    // "END" or until a poll finds the line quiet.
    bool m_discarding = false;
    QByteArray m_discardTail;
    TrafficTap *m_tap = nullptr;
};
