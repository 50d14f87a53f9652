#pragma once

#include "protocol/Envelope.h"
#include "protocol/Functions.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <functional>
#include <optional>

class SerialPort;
class Clock;
class Busy;
class LinkIndicators;
class TrafficTap;

enum class LinkProtocol { Binary, Ascii, Modbus };

// How a wait for an answer ended. Converts to true only when answered.
class WaitOutcome
{
public:
    enum Kind {
        Answered, // a decoder completed the exchange
        NoAnswer, // time-out: nothing arrived
        BadCrc, // an answer arrived whose CRC does not hold
        Refused, // the board answered with function 0x00
        Busy, // the board answered with function 0xFF
        Incomplete, // an answer cut short
        Unexpected, // a whole answer, but not one that completed this request
        PortClosed, // the board port is closed, or closed during the wait
    };
    constexpr WaitOutcome() = default;
    constexpr WaitOutcome(Kind kind)
        : m_kind(kind)
    { }
    constexpr Kind kind() const { return m_kind; }
    constexpr explicit operator bool() const { return m_kind == Answered; }
    constexpr bool operator==(const WaitOutcome &) const = default;

private:
    Kind m_kind = NoAnswer;
};
Q_DECLARE_METATYPE(WaitOutcome)

// What a decoder made of an answer with its function code.
enum class Decoded {
    NotMine, // left to the next decoder of that function
    Complete, // taken; the exchange is complete
    Incomplete, // taken; the wait goes on
};

// A request as it left for the board: the exchange it opens is outstanding
// until its wait ends.
struct LinkRequest
{
    int address = 0;
    int lengthFlags = LengthFlag::Write;
    int function = 0;
    QByteArray data;

    bool isRead() const { return (lengthFlags & LengthFlag::Read) != 0; }
};

// One request and the wait for its answer, as operations run them.
struct Exchange
{
    int function = 0;
    int lengthFlags = LengthFlag::Write;
    QByteArray data;
    // The longest answer this request can bring, in bytes: the wait covers
    // its time on the wire at the port's speed.
    int longestAnswer = 127;
    int timeoutMs = 100;
    bool reportTimeout = true;
    // The asker's own test of an answer with the request's function (see
    // BoardLink::ask): Complete takes it as the reply, Incomplete takes it
    // and waits on, NotMine leaves it. When set, no registered decoder is
    // asked.
    std::function<Decoded(const QByteArray &answer)> accept = {};
};

// How an asked exchange ended and, when answered, the answer that completed
// it (envelope removed, CRC checked).
struct Reply
{
    WaitOutcome outcome;
    QByteArray answer;

    explicit operator bool() const { return bool(outcome); }
};

// The board link: one request out, one answer back, the CRC, the gateway
// envelope, the dispatch of answers to the decoders their owners register,
// and the link indicators of the main window. It knows no subsystem.
class BoardLink : public QObject
{
    Q_OBJECT
public:
    // The usual wait for an answer.
    static constexpr int defaultTimeoutMs = 100;
    static constexpr int gatewayExtraMs = 200;
    static constexpr int longestFrame = FrameSize::Longest;
    static constexpr int envelopeBytes = Envelope::extraBytes;
    // The board's time to store what it was sent before the next write.
    static constexpr int storePauseMs = 100;

    BoardLink(SerialPort &port, Clock &clock, LinkIndicators &indicators, Busy *busy = nullptr,
        QObject *parent = nullptr);

    SerialPort &port() { return m_port; }
    Clock &clock() { return m_clock; }
    Busy *busy() const { return m_busy; }
    LinkIndicators &indicators() { return m_indicators; }

    void sendRequest(int address, int lengthFlags, int function, const QByteArray &data);
    // longestAnswer: bytes of the longest answer expected (the wait covers
    // their wire time); by default the longest frame there is.
    WaitOutcome waitAnswer(int timeoutMs, bool reportTimeout, int longestAnswer = longestFrame);

    // Without waiting: takes what has arrived for the request last sent and
    // hands a complete answer to its decoder. For callers that poll from a
    // timer and keep their own time-out.
    WaitOutcome takeAnswer();

    // A request to the selected board address and the wait for its answer.
    WaitOutcome exchange(const Exchange &exchange);
    // The same, returning the answer itself: the one exchange.accept
    // completed (or, without accept, the one a registered decoder did).
    Reply ask(const Exchange &exchange);
    // Write enable (0x18, 01 FE), sent before every write that changes what
    // the board stores; its answer is waited for but not examined.
    WaitOutcome writeEnable(bool reportTimeout = true);
    // Waits without the port; windows keep painting meanwhile.
    void pause(int ms);
    void storePause() { pause(storePauseMs); }

    // Milliseconds the port needs to carry this many bytes at its speed.
    int wireTimeMs(int bytes) const;
    // The same in microseconds, for waits that add up many short requests.
    qint64 wireTimeUs(int bytes) const;

    void setProtocol(LinkProtocol protocol) { m_protocol = protocol; }
    LinkProtocol protocol() const { return m_protocol; }
    void setEndCode(int code) { m_endCode = code; }
    int endCode() const { return m_endCode; }

    void setGatewayMode(bool on) { m_gatewayMode = on; }
    bool gatewayMode() const { return m_gatewayMode; }
    void setGatewayAddress(int address) { m_gatewayAddress = quint16(address); }
    int gatewayAddress() const { return m_gatewayAddress; }
    // The main window's selected board address (VScroll1); requests go there.
    void setAddressSource(std::function<int()> source) { m_addressSource = std::move(source); }
    // A run that tells its own endings (the production station) holds the
    // link: a time-out is not told with a box for every exchange.
    void setTimeoutBoxes(bool on) { m_timeoutBoxes = on; }
    int selectedAddress() const { return m_addressSource ? m_addressSource() : 1; }

    // The request whose answer is awaited, or null: set when a request
    // leaves, ended by its wait however it ends. Decoders take an answer
    // only when it answers this request; the link dispatches only answers
    // with its function.
    const LinkRequest *outstandingRequest() const
    {
        return m_outstanding ? &*m_outstanding : nullptr;
    }

    int lastFunction() const { return m_lastFunction; }
    QByteArray answerBuffer() const { return m_answerBuffer; }
    bool answerComplete() const { return m_answerComplete; }

    int consecutiveTimeouts() const { return m_consecutiveTimeouts; }
    int timeoutErrorCount() const { return m_timeoutErrorCount; }
    int crcErrorCount() const { return m_crcErrorCount; }
    // The operator starts counting afresh: "C=0   T=0".
    void resetCounters();

    // Shown every frame sent and every byte read while set; null for none.
    void setTrafficTap(TrafficTap *tap) { m_tap = tap; }

    // A decoder receives the whole answer (envelope removed, CRC valid) of
    // the function it was registered for. Decoders of one function are asked
    // in order of priority (higher first) until one takes the answer. The
    // registration ends when its owner is destroyed.
    using Decoder = std::function<Decoded(const QByteArray &answer)>;
    void registerDecoder(QObject *owner, int function, Decoder decoder, int priority = 0);

    // Timer1's elapse: the command-result labels empty.
    void clearCommandResult();

signals:
    // A wait that was to report its time-out found nothing at all: the window
    // layer tells the operator ("Errore di timeout seriale") before the wait
    // returns.
    void timeoutReported();
    // A refusal or busy answer arrived: the operator hears it.
    void beepRequested();
    // A wait ended without a complete answer, the port closed included:
    // every read that was waiting for an answer ends with it.
    void waitFailed(WaitOutcome outcome);

private:
    struct Registration
    {
        QObject *owner;
        int function;
        int priority;
        Decoder decode;
    };

    WaitOutcome waitEnded(WaitOutcome outcome);
    // Why a wait that ran out found no answer to complete it, from what it
    // received.
    WaitOutcome::Kind failedWaitCause() const;
    // Lets the windows breathe while a request's bytes are on the wire.
    void pumpWhileSending();
    bool wrapForGateway();
    bool answerEnded() const;
    void receive(const QByteArray &bytes);
    void handleAnswer(QByteArray answer);
    void unwrapFromGateway(QByteArray &answer) const;
    Decoded dispatch(int function, const QByteArray &answer);
    void reportNoAnswer();
    void showCounters();

    SerialPort &m_port;
    Clock &m_clock;
    LinkIndicators &m_indicators;
    Busy *m_busy;

    LinkProtocol m_protocol = LinkProtocol::Binary;
    int m_endCode = 13;
    bool m_gatewayMode = false;
    quint16 m_gatewayAddress = 0;
    std::function<int()> m_addressSource;
    bool m_timeoutBoxes = true;

    int m_lastFunction = 0;
    std::optional<LinkRequest> m_outstanding;
    std::function<Decoded(const QByteArray &)> m_accept;
    QByteArray m_reply;
    int m_lastRequestSize = 0;
    QByteArray m_requestBuffer;
    QByteArray m_answerBuffer;
    bool m_answerComplete = false;

    int m_consecutiveTimeouts = 0;
    bool m_timeoutStreakCounted = false;
    int m_crcErrorCount = 0;
    int m_crcErrorsAtWait = 0;
    int m_timeoutErrorCount = 0;

    QList<Registration> m_decoders;
    TrafficTap *m_tap = nullptr;
};
