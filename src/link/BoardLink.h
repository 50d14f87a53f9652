#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <map>

class SerialPort;
class Clock;
class Prompt;
class Busy;
class LinkIndicators;

enum class LinkProtocol { Binary, Ascii, Modbus };

// Function codes of the board link.
namespace Function {
constexpr int CommandError = 0x00;
constexpr int Memory = 0x01;
constexpr int SoftwareReset = 0x02;
constexpr int StatusConditions = 0x03;
constexpr int WriteEnable = 0x18;
constexpr int BaudRate = 0x1E;
constexpr int BusAddress = 0x25;
constexpr int Bootloader = 0xC2;
constexpr int PlcMode = 0xFE;
constexpr int Busy = 0xFF;
} // namespace Function

namespace LengthFlag {
constexpr int Write = 0x00;
constexpr int Read = 0x80;
} // namespace LengthFlag

// The board link: one request out, one answer back, the CRC, the gateway
// envelope, the dispatch of answers to the decoders their owners register,
// and the link indicators of the main window.
class BoardLink : public QObject
{
    Q_OBJECT
public:
    // The usual wait for an answer.
    static constexpr int defaultTimeoutMs = 100;
    static constexpr int gatewayExtraMs = 200;

    BoardLink(SerialPort &port, Clock &clock, Prompt &prompt, LinkIndicators &indicators,
        Busy *busy = nullptr, QObject *parent = nullptr);

    SerialPort &port() { return m_port; }
    Clock &clock() { return m_clock; }
    Prompt &prompt() { return m_prompt; }

    void sendRequest(int address, int lengthFlags, int function, const QByteArray &data);
    bool waitAnswer(int timeoutMs, bool reportTimeout);
    // The board's pause between writes; windows keep painting meanwhile.
    void pause(int ms);

    void setProtocol(LinkProtocol protocol) { m_protocol = protocol; }
    LinkProtocol protocol() const { return m_protocol; }
    void setEndCode(int code) { m_endCode = code; }
    int endCode() const { return m_endCode; }

    void setGatewayMode(bool on) { m_gatewayMode = on; }
    bool gatewayMode() const { return m_gatewayMode; }
    void setGatewayAddress(int address) { m_gatewayAddress = quint16(address); }
    int gatewayAddress() const { return m_gatewayAddress; }
    // The main window's selected board address (VScroll1); the envelope writes it.
    void setAddressSource(std::function<int()> source) { m_addressSource = std::move(source); }
    int selectedAddress() const { return m_addressSource ? m_addressSource() : 1; }

    int lastFunction() const { return m_lastFunction; }
    QByteArray requestBuffer() const { return m_requestBuffer; }
    QByteArray answerBuffer() const { return m_answerBuffer; }

    bool answerComplete() const { return m_answerComplete; }
    void setAnswerComplete(bool v) { m_answerComplete = v; }
    int answerValue() const { return m_answerValue; }
    void setAnswerValue(int v) { m_answerValue = v; }
    bool registerWriteOk() const { return m_registerWriteOk; }
    void setRegisterWriteOk(bool v) { m_registerWriteOk = v; }

    int consecutiveTimeouts() const { return m_consecutiveTimeouts; }
    int crcErrorCount() const { return m_crcErrorCount; }
    int timeoutErrorCount() const { return m_timeoutErrorCount; }

    // A decoder receives the whole answer (envelope removed, CRC valid).
    using Decoder = std::function<void(const QByteArray &answer)>;
    void setDecoder(int function, Decoder decoder);
    // Runs on every failed wait: the command memory stops its block loops.
    void setTimeoutHook(std::function<void()> hook) { m_timeoutHook = std::move(hook); }

    // Timer1's elapse: the command-result labels empty.
    void clearCommandResult();

private:
    bool wrapForGateway();
    bool answerEnded() const;
    void handleAnswer(QByteArray answer);
    void unwrapFromGateway(QByteArray &answer) const;
    void reportNoAnswer();
    void showCounters();

    SerialPort &m_port;
    Clock &m_clock;
    Prompt &m_prompt;
    LinkIndicators &m_indicators;
    Busy *m_busy;

    LinkProtocol m_protocol = LinkProtocol::Binary;
    int m_endCode = 13;
    bool m_gatewayMode = false;
    quint16 m_gatewayAddress = 0;
    std::function<int()> m_addressSource;

    int m_lastFunction = 0;
    QByteArray m_requestBuffer;
    QByteArray m_answerBuffer;
    bool m_answerComplete = false;
    int m_answerValue = 0;
    bool m_registerWriteOk = false;

    int m_consecutiveTimeouts = 0;
    bool m_timeoutStreakCounted = false;
    int m_crcErrorCount = 0;
    int m_timeoutErrorCount = 0;

    std::map<int, Decoder> m_decoders;
    std::function<void()> m_timeoutHook;
};
