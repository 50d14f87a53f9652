#include "IrTransmission.h"

#include "BoardLink.h"
#include "BusyGuard.h"
#include "CommandCodec.h"
#include "CommandMemory.h"
#include "Prompt.h"

#include <cmath>

using namespace CommandCodec;

namespace {

constexpr int blockPauseMs = 100;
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

bool IrTransmission::sendAndWait(const QByteArray &data)
{
    BoardLink &link = m_memory.link();
    link.sendRequest(link.selectedAddress(), LengthFlag::Write, Function::Memory, data);
    return link.waitAnswer(BoardLink::defaultTimeoutMs, true);
}

bool IrTransmission::sendCommandMask(const QStringList &texts, bool hexMode)
{
    BusyGuard busy(m_memory.busy());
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
    return sendAndWait(data);
}

QStringList IrTransmission::toggleRegisterBase(const QStringList &texts, bool toHex)
{
    QStringList out;
    for (const QString &text : texts) {
        if (text.isEmpty() || text == QStringLiteral("0")) {
            out << text;
            continue;
        }
        if (toHex) {
            bool ok = false;
            const double typed = parseTypedNumber(text, &ok);
            if (!ok) {
                out << text;
                continue;
            }
            // The low 16 bits, as the four last digits of the number in hexadecimal.
            double low = std::fmod(nearestWhole(typed), double(registerLimit));
            if (low < 0)
                low += double(registerLimit);
            out << QStringLiteral("%1").arg(int(low), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            const qint64 value = registerHexValue(text);
            // 65536 is what the next send refuses.
            out << QString::number(value < 0 ? registerLimit : value);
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
    BusyGuard busy(m_memory.busy());
    int index = 0;
    if (!parseIndex(indexText, &index))
        return warn(Message::indexError);
    QByteArray data(1, MemoryArea::SendOne);
    data.append(char(index));
    return sendAndWait(data);
}

bool IrTransmission::testCommand(
    const QString &carrierText, QString &frameText, QString &lengthText)
{
    BusyGuard busy(m_memory.busy());
    const QString error = validateTestFields(carrierText, frameText);
    if (!error.isEmpty())
        return warn(error);

    BoardLink &link = m_memory.link();
    const int length = frameLengthOf(frameText);
    m_memory.setFrameLength(length);
    lengthText = QString::number(length);
    emit testFieldsChanged(lengthText, frameText);

    QByteArray header(1, MemoryArea::TestFrame);
    header.append('\0');
    header.append(char(carrierValue(carrierText)));
    header.append(char(length & 0xFF));
    header.append(char((length >> 8) & 0xFF));
    link.setRegisterWriteOk(false);
    sendAndWait(header);
    if (!link.registerWriteOk())
        return false;
    link.pause(blockPauseMs);

    const QString normalized = normalizeFrameText(frameText);
    if (normalized != frameText) {
        frameText = normalized;
        emit testFieldsChanged(lengthText, frameText);
    }
    const QList<QByteArray> blocks = splitDataBlocks(frameBytes(frameText));
    for (int k = 1; k <= blocks.size(); ++k) {
        QByteArray data(1, MemoryArea::TestFrame);
        data.append(char(k & 0xFF));
        data.append(blocks.at(k - 1));
        link.setRegisterWriteOk(false);
        sendAndWait(data);
        if (!link.registerWriteOk())
            return false;
        link.pause(blockPauseMs);
    }
    return true;
}
