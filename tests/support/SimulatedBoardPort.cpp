#include "SimulatedBoardPort.h"

namespace {
// Used for the wire time when the port's settings name no speed.
constexpr qint32 FallbackBaud = 9600;
constexpr int BitsPerByte = 10;

// Milliseconds, rounded up, until `bytes` bytes have passed at `baud`.
quint32 wireMs(qsizetype bytes, qint32 baud)
{
    const qint64 bitsTimesThousand = qint64(bytes) * BitsPerByte * 1000;
    return quint32((bitsTimesThousand + baud - 1) / baud);
}
} // namespace

SimulatedBoardPort::SimulatedBoardPort(FakeSerialPort &port, FakeClock &clock)
    : m_port(port)
    , m_clock(clock)
    , m_origin(clock.ms())
    , m_freeAt(clock.ms())
{
    m_line.attach(this);
    m_port.onWrite = [this](const QByteArray &bytes) { onWrite(bytes); };
}

SimulatedBoardPort::~SimulatedBoardPort()
{
    m_port.onWrite = nullptr;
    m_line.attach(nullptr);
}

qint32 SimulatedBoardPort::toolSpeed() const
{
    const SerialSettings settings = parseSerialSettings(m_port.settings());
    return settings.valid ? settings.baud : 0;
}

void SimulatedBoardPort::onWrite(const QByteArray &bytes)
{
    // At another speed the bytes are garbage to the board.
    if (toolSpeed() != m_line.speed())
        return;
    const sim::WireOutput output = m_line.receive(bytes, qint64(quint32(m_clock.ms() - m_origin)));
    if (m_port.isOpen())
        put(output);
}

void SimulatedBoardPort::sendUnprompted(const sim::WireOutput &output)
{
    if (m_port.isOpen())
        put(output);
}

void SimulatedBoardPort::unplug()
{
    m_port.vanish();
}

void SimulatedBoardPort::put(const sim::WireOutput &output)
{
    const quint32 now = m_clock.ms();
    quint32 at = qint32(m_freeAt - now) > 0 ? m_freeAt : now;
    const qint32 baud = toolSpeed() > 0 ? toolSpeed() : FallbackBaud;
    for (const sim::WirePiece &piece : output) {
        if (piece.bytes.isEmpty())
            continue;
        at += quint32(piece.pauseMs);
        if (!m_wireDelay) {
            m_port.feedAt(at, piece.bytes);
            continue;
        }
        // Byte by byte, each once its ten bits have passed.
        qsizetype from = 0;
        while (from < piece.bytes.size()) {
            const quint32 due = wireMs(from + 1, baud);
            qsizetype to = from + 1;
            while (to < piece.bytes.size() && wireMs(to + 1, baud) == due)
                ++to;
            m_port.feedAt(at + due, piece.bytes.mid(from, to - from));
            from = to;
        }
        at += wireMs(piece.bytes.size(), baud);
    }
    m_freeAt = at;
}
