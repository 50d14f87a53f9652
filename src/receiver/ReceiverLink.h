#pragma once

#include "CaptureDecoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class SerialPort;
class Clock;
class Prompt;
class Busy;
class TrafficTap;

// Everything on the receiver port to the QMR/4 instrument: the time-out
// register's exchanges, which the operator starts, and the capture packets
// the instrument sends whenever it heard a command, collected by the poll.
// Frames have the board's layout and CRC but never a gateway envelope.
class ReceiverLink : public QObject
{
    Q_OBJECT
public:
    // captureBuffer holds 3001 bytes; a packet never reaches 3000.
    static constexpr int captureLimit = 3000;
    static constexpr int exchangeTimeoutMs = 100;
    static constexpr quint8 timeoutRegister = 0x6F;

    ReceiverLink(SerialPort &port, Clock &clock, Prompt &prompt, Busy *busy = nullptr,
        QObject *parent = nullptr);

    SerialPort &port() { return m_port; }

    // Nothing while the port is closed. Empties the answer buffer and what
    // waits on the port (capture bytes not yet polled too), then writes the
    // frame in one write.
    void sendReceiverRequest(
        quint16 address, quint32 lengthFlags, quint8 function, const QByteArray &data);
    // Collects the answer until it is complete or the time-out passes, and
    // reports through linkStatus and timeoutRead.
    void waitReceiverAnswer(int timeoutMs);
    void readReceiverTimeout();
    void writeReceiverTimeout(double ms);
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
    // txtTimeOut: the register read back, in ms.
    void timeoutRead(const QString &ms);
    // The first byte of a packet arrived: the window clears its packet fields
    // and the picture.
    void packetStarted();
    // txtRxCom and lblLenDataRx: one more byte of the packet.
    void byteReceived(quint8 byte, int receivedCount);
    // A packet was complete and decoded.
    void captureDecoded(const DecodedCapture &capture);

private:
    void handleReceiverAnswer();
    void receiveCaptureBytes(const QByteArray &bytes);
    void abandonOverlongPacket();

    SerialPort &m_port;
    Clock &m_clock;
    Prompt &m_prompt;
    Busy *m_busy;
    QByteArray m_requestBuffer;
    QByteArray m_answerBuffer;
    QByteArray m_captureBuffer;
    int m_captureCount = 0;
    int m_receivedCount = 0;
    // After an over-long packet, its remaining bytes are dropped until its
    // "END" or until a poll finds the line quiet.
    bool m_discarding = false;
    QByteArray m_discardTail;
    TrafficTap *m_tap = nullptr;
};
