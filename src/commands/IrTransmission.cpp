#include "IrTransmission.h"

#include "BoardLink.h"
#include "Busy.h"
#include "CommandCodec.h"
#include "CommandMemory.h"
#include "LinkIndicators.h"
#include "OperationProgress.h"
#include "Prompt.h"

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

} // namespace

IrTransmission::IrTransmission(CommandMemory &memory, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
{ }

bool IrTransmission::warn(const QString &message)
{
    m_memory.link().prompt().message(message, MessageIcon::Exclamation, warningTitle);
    return false;
}

bool IrTransmission::send(const QByteArray &data)
{
    return bool(m_memory.exchange(LengthFlag::Write, data, AnswerSize::acknowledgement));
}

bool IrTransmission::sendCommandMask(const QStringList &texts, bool hexMode)
{
    BusyScope busy(m_memory.busy());
    QByteArray data(1, MemoryArea::CommandMask);
    for (int row = 0; row < registerCount; ++row) {
        const QString text = texts.value(row);
        double value = 0;
        if (hexMode) {
            value = double(registerHexValue(text));
            if (value < 0)
                return warn(QStringLiteral("Register Error. Immettere un valore esadecimale"));
        } else {
            bool ok = false;
            const double typed = parseTypedNumber(text, &ok);
            if (!ok)
                return warn(QStringLiteral("Register Error. Immettere un valore numerico"));
            value = nearestWhole(typed);
        }
        if (value < 0 || value > 0xFFFF)
            return warn(QStringLiteral(
                "Register Error. Immettere un valore compreso tra 0 e 65535 (0xFFFF)"));
        const int word = int(value);
        data.append(char(word & 0xFF));
        data.append(char(word >> 8));
    }
    return send(data);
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

bool IrTransmission::sendOneCommand(const QString &indexText)
{
    BusyScope busy(m_memory.busy());
    int index = 0;
    if (!parseIndex(indexText, &index))
        return warn(Message::indexError);
    QByteArray data(1, MemoryArea::SendOne);
    data.append(char(index));
    return send(data);
}

bool IrTransmission::testCommand(
    const QString &carrierText, QString &frameText, QString &lengthText)
{
    BusyScope busy(m_memory.busy());
    const QString error = validateTestFields(carrierText, frameText);
    if (!error.isEmpty())
        return warn(error);

    BoardLink &link = m_memory.link();
    const int length = frameLengthOf(frameText);
    m_memory.setFrameLength(length);
    lengthText = QString::number(length);
    emit testFieldsChanged(lengthText, frameText);
    ProgressScope progress(m_memory.progress(), m_memory.busy(), QStringLiteral("Test comando IR"),
        (length + blockSize - 1) / blockSize);

    // The board refuses a test block by not acknowledging it; the test stops
    // there and one message says at which block.
    auto sendBlock = [&](int block, const QByteArray &bytes) {
        QByteArray data(1, MemoryArea::TestFrame);
        data.append(char(block & 0xFF));
        data.append(bytes);
        m_memory.setRegisterWriteOk(false);
        const WaitOutcome outcome
            = m_memory.exchange(LengthFlag::Write, data, AnswerSize::acknowledgement, false);
        if (m_memory.registerWriteOk())
            return true;
        const QString where = block == 0
            ? QStringLiteral("Test interrotto all'intestazione")
            : QStringLiteral("Test interrotto al blocco %1").arg(block);
        progress.close();
        link.prompt().message(outcome.kind() == WaitOutcome::PortClosed
                ? stoppedMessage(where, outcome)
                : where + QStringLiteral(": la scheda non ha confermato."));
        return false;
    };
    // Nothing is stored: a frame cut short is one the board does not transmit.
    auto cancelledAfter = [&](int block) {
        if (!progress.cancelled())
            return false;
        progress.close();
        link.indicators().setStatus(block == 0
                ? QStringLiteral("Test interrotto dall'operatore: inviata solo l'intestazione")
                : QStringLiteral("Test interrotto dall'operatore: ultimo blocco inviato %1")
                      .arg(block));
        return true;
    };

    QByteArray header;
    header.append(char(carrierValue(carrierText)));
    header.append(char(length & 0xFF));
    header.append(char((length >> 8) & 0xFF));
    if (!sendBlock(0, header))
        return false;
    link.storePause();
    if (cancelledAfter(0))
        return false;

    const QString normalized = normalizeFrameText(frameText);
    if (normalized != frameText) {
        frameText = normalized;
        emit testFieldsChanged(lengthText, frameText);
    }
    const QList<QByteArray> blocks = splitDataBlocks(frameBytes(frameText));
    for (int k = 1; k <= blocks.size(); ++k) {
        if (k > 1 && cancelledAfter(k - 1))
            return false;
        if (!sendBlock(k, blocks.at(k - 1)))
            return false;
        progress.advance(k);
        link.storePause();
    }
    return true;
}
