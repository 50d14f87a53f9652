#include "commands/CommandCodec.h"

#include "protocol/MemoryArea.h"

#include <cmath>

namespace CommandCodec {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool isHexText(const QString &text)
{
    for (QChar c : text) {
        if (hexDigit(c) < 0)
            return false;
    }
    return true;
}

} // namespace

double parseTypedNumber(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    QString normalized; // sign, digits and at most one '.' for the C-locale conversion
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-')) {
        normalized += t.at(i);
        ++i;
    }
    bool separator = false;
    int digits = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            normalized += c;
            ++digits;
        } else if ((c == u'.' || c == u',') && !separator) {
            separator = true;
            normalized += u'.';
        } else {
            digits = 0;
            break;
        }
    }
    bool converted = false;
    double value = 0;
    if (digits > 0)
        value = normalized.toDouble(&converted);
    converted = converted && std::isfinite(value);
    if (ok)
        *ok = converted;
    return converted ? value : 0.0;
}

double nearestWhole(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

int hexToValue(QStringView text, int digits)
{
    if (digits < 1 || digits > 4 || text.size() < digits)
        return notHex;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            return notHex;
        value = value * 16 + d;
    }
    return value;
}

bool parseIndex(const QString &text, int *index)
{
    bool ok = false;
    const double value = parseTypedNumber(text, &ok);
    if (!ok || value <= 0 || value > lastIndex || nearestWhole(value) < firstIndex)
        return false;
    if (index)
        *index = int(nearestWhole(value));
    return true;
}

namespace {

bool repeatValid(const QString &text)
{
    bool ok = false;
    const double value = parseTypedNumber(text, &ok);
    return ok && (value == 0 || (value >= 10 && value <= 2500));
}

bool carrierValid(const QString &text)
{
    bool ok = false;
    const double value = parseTypedNumber(text, &ok);
    return ok && value > 0 && value <= 255 && nearestWhole(value) >= 1;
}

} // namespace

QString validateCommandFields(
    const QString &index, const QString &repeat, const QString &carrier, const QString &frame)
{
    if (!parseIndex(index, nullptr))
        return Message::indexError;
    if (!repeatValid(repeat))
        return Message::repeatError;
    return validateTestFields(carrier, frame);
}

QString validateTestFields(const QString &carrier, const QString &frame)
{
    if (!carrierValid(carrier))
        return Message::carrierError;
    if (!isHexText(frame))
        return Message::frameError;
    if (frameLengthOf(frame) > maxFrameLength)
        return Message::frameTooLong;
    return QString();
}

QString validateName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() > 0xFF)
            return Message::nameError;
    }
    return QString();
}

int indexValue(const QString &index)
{
    int value = 0;
    parseIndex(index, &value);
    return value;
}

int carrierValue(const QString &carrier)
{
    bool ok = false;
    return int(nearestWhole(parseTypedNumber(carrier, &ok)));
}

int repeatByte(double repeatMs)
{
    return int(nearestWhole(repeatMs / 10.0));
}

int frameLengthOf(const QString &frame)
{
    return int((frame.size() + 1) / 2);
}

QString normalizeFrameText(const QString &frame)
{
    return frame.size() % 2 ? frame + u'0' : frame;
}

QByteArray hexPairBytes(QStringView text, bool *ok)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int value = hexToValue(text.mid(i, 2), 2);
        if (value == notHex) {
            if (ok)
                *ok = false;
            return bytes;
        }
        bytes.append(char(value));
    }
    if (ok)
        *ok = true;
    return bytes;
}

QByteArray frameBytes(const QString &frame, bool *ok)
{
    return hexPairBytes(normalizeFrameText(frame), ok);
}

QByteArray encodeConfigFrame(const QString &name, double repeatMs, int carrierKHz, int length)
{
    QByteArray config = name.left(nameSize).toLatin1();
    config.append(nameSize - config.size(), '\0');
    config.append(char(repeatByte(repeatMs) & 0xFF));
    config.append(char(carrierKHz & 0xFF));
    config.append(char(length & 0xFF));
    config.append(char((length >> 8) & 0xFF));
    return config;
}

IrCommand decodeConfigFrame(const QByteArray &config)
{
    const ConfigFrame c = ConfigFrame::parse(config);
    IrCommand command;
    command.name = c.name;
    command.repeatMs = c.repeatUnits * 10;
    command.carrierKHz = c.carrierKHz;
    command.length = c.length;
    return command;
}

QList<QByteArray> splitDataBlocks(const QByteArray &frame)
{
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < frame.size(); at += blockSize) {
        QByteArray block = frame.mid(at, blockSize);
        block.append(blockSize - block.size(), '\0');
        blocks << block;
    }
    return blocks;
}

QString bytesToHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

Outcome<IrCommand> commandFromFields(const CommandFields &fields)
{
    QString error
        = validateCommandFields(fields.index, fields.repeat, fields.carrier, fields.frame);
    if (error.isEmpty())
        error = validateName(fields.name);
    // A header of length 0 is what an empty slot holds: an empty frame
    // would be "written" and stored as nothing.
    if (error.isEmpty() && fields.frame.isEmpty())
        error = Message::frameError;
    if (!error.isEmpty())
        return Stopped{QStringLiteral("write"), -1, -1, StopCause::InvalidInput, error};
    IrCommand command;
    command.index = indexValue(fields.index);
    command.name = fields.name;
    command.repeatMs = repeatByte(parseTypedNumber(fields.repeat, nullptr)) * 10;
    command.carrierKHz = carrierValue(fields.carrier);
    command.length = frameLengthOf(fields.frame);
    command.frame = frameBytes(fields.frame);
    return command;
}

std::optional<int> deleteIndexFromText(const QString &text)
{
    bool ok = false;
    const double typed = parseTypedNumber(text, &ok);
    if (!ok || typed != nearestWhole(typed))
        return std::nullopt;
    if ((typed >= firstIndex && typed <= lastIndex) || typed == MemoryArea::DeleteAll)
        return int(typed);
    return std::nullopt;
}

} // namespace CommandCodec
