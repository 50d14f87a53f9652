#include "commands/IrTransmission.h"

#include "commands/CommandCodec.h"
#include "commands/CommandMemory.h"
#include "link/BoardLink.h"
#include "platform/Busy.h"
#include "platform/OperationProgress.h"
#include "protocol/MemoryArea.h"

using namespace CommandCodec;

namespace {

constexpr qint64 registerLimit = 0x10000;

// A register in hexadecimal: -1 when the text is empty or holds a character
// that is not a hexadecimal digit; values past 0xFFFF all read as 0x10000, so
// a long text is refused by the range check instead of wrapping.
qint64 registerHexValue(const QString &text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int digit = hexToValue(QStringView(text).mid(i, 1), 1);
        if (digit == notHex)
            return -1;
        value = qMin(value * 16 + digit, registerLimit);
    }
    return value;
}

Stopped refusedInput(const QString &operation, const QString &message)
{
    return Stopped{operation, -1, -1, StopCause::InvalidInput, message};
}

Outcome<Done> sent(const QString &operation, int index, WaitOutcome outcome)
{
    if (!outcome)
        return Stopped{operation, index, -1, stopCauseOf(outcome), {}};
    return Done{};
}

} // namespace

IrTransmission::IrTransmission(CommandMemory &memory, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
{ }

Outcome<QList<quint16>> IrTransmission::masksFromTexts(const QStringList &texts, bool hexMode)
{
    const QString operation = QStringLiteral("send mask");
    QList<quint16> masks;
    for (int row = 0; row < registerCount; ++row) {
        const QString text = texts.value(row);
        double value = 0;
        if (hexMode) {
            value = double(registerHexValue(text));
            if (value < 0) {
                return refusedInput(
                    operation, QStringLiteral("Register Error. Immettere un valore esadecimale"));
            }
        } else {
            bool ok = false;
            const double typed = parseTypedNumber(text, &ok);
            if (!ok) {
                return refusedInput(
                    operation, QStringLiteral("Register Error. Immettere un valore numerico"));
            }
            value = nearestWhole(typed);
        }
        if (value < 0 || value > 0xFFFF) {
            return refusedInput(operation,
                QStringLiteral(
                    "Register Error. Immettere un valore compreso tra 0 e 65535 (0xFFFF)"));
        }
        masks << quint16(value);
    }
    return masks;
}

Outcome<Done> IrTransmission::sendCommandMask(const QList<quint16> &masks)
{
    BusyScope busy(m_memory.busy());
    QByteArray data(1, MemoryArea::CommandMask);
    for (int row = 0; row < registerCount; ++row) {
        const quint16 word = masks.value(row);
        data.append(char(word & 0xFF));
        data.append(char(word >> 8));
    }
    return sent(QStringLiteral("send mask"), -1,
        m_memory.exchange(LengthFlag::Write, data, AnswerSize::acknowledgement));
}

QStringList IrTransmission::toggleRegisterBase(const QStringList &texts, bool toHex)
{
    QStringList out;
    for (const QString &text : texts) {
        // Only a valid register value changes base. Anything else stays as
        // typed, so the next INVIA refuses it: converting it would turn "-1"
        // into FFFF and send it.
        if (toHex) {
            bool ok = false;
            const double value = nearestWhole(parseTypedNumber(text, &ok));
            if (ok && text != QStringLiteral("0") && value >= 0 && value < registerLimit)
                out << QStringLiteral("%1").arg(int(value), 4, 16, QLatin1Char('0')).toUpper();
            else
                out << text;
        } else {
            const qint64 value = registerHexValue(text);
            if (text != QStringLiteral("0") && value >= 0 && value < registerLimit)
                out << QString::number(value);
            else
                out << text;
        }
    }
    return out;
}

QString IrTransmission::registerCaption(int row)
{
    return QStringLiteral("--> Comandi %1 - %2").arg(16 * (row + 1)).arg(16 * row + 1);
}

Outcome<Done> IrTransmission::sendOneCommand(int index)
{
    const QString operation = QStringLiteral("send one");
    if (index < firstIndex || index > lastIndex)
        return refusedInput(operation, Message::indexError);
    BusyScope busy(m_memory.busy());
    QByteArray data(1, MemoryArea::SendOne);
    data.append(char(index));
    return sent(
        operation, index, m_memory.exchange(LengthFlag::Write, data, AnswerSize::acknowledgement));
}

Outcome<Done> IrTransmission::testCommand(
    int carrierKHz, const QByteArray &frame, OperationProgress &progress)
{
    const QString operation = QStringLiteral("test");
    BusyScope busy(m_memory.busy());
    BoardLink &link = m_memory.link();
    const int length = int(frame.size());
    ProgressScope scope(progress, m_memory.busy(), QStringLiteral("Test comando IR"),
        (length + blockSize - 1) / blockSize);

    // The board refuses a test block by not acknowledging it; the test stops
    // there and one message says at which block.
    auto sendBlock = [&](int block, const QByteArray &bytes) -> std::optional<Stopped> {
        QByteArray data(1, MemoryArea::TestFrame);
        data.append(char(block & 0xFF));
        data.append(bytes);
        const WaitOutcome outcome
            = m_memory.exchange(LengthFlag::Write, data, AnswerSize::acknowledgement, false);
        if (outcome)
            return std::nullopt;
        const QString where = block == 0
            ? QStringLiteral("Test interrotto all'intestazione")
            : QStringLiteral("Test interrotto al blocco %1").arg(block);
        return Stopped{operation, -1, block, stopCauseOf(outcome),
            outcome.kind() == WaitOutcome::PortClosed
                ? stoppedMessage(where, outcome)
                : where + QStringLiteral(": la scheda non ha confermato.")};
    };
    // Nothing is stored: a frame cut short is one the board does not transmit.
    auto cancelledAfter = [&](int block) -> std::optional<Stopped> {
        if (!scope.cancelled())
            return std::nullopt;
        return Stopped{operation, -1, block, StopCause::Cancelled,
            block == 0
                ? QStringLiteral("Test interrotto dall'operatore: inviata solo l'intestazione")
                : QStringLiteral("Test interrotto dall'operatore: ultimo blocco inviato %1")
                      .arg(block)};
    };

    QByteArray header;
    header.append(char(carrierKHz & 0xFF));
    header.append(char(length & 0xFF));
    header.append(char((length >> 8) & 0xFF));
    if (std::optional<Stopped> stopped = sendBlock(0, header))
        return *stopped;
    link.storePause();
    if (std::optional<Stopped> stopped = cancelledAfter(0))
        return *stopped;

    const QList<QByteArray> blocks = splitDataBlocks(frame);
    for (int k = 1; k <= blocks.size(); ++k) {
        if (k > 1) {
            if (std::optional<Stopped> stopped = cancelledAfter(k - 1))
                return *stopped;
        }
        if (std::optional<Stopped> stopped = sendBlock(k, blocks.at(k - 1)))
            return *stopped;
        scope.advance(k);
        link.storePause();
    }
    return Done{};
}
