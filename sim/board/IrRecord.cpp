/*
 * Builds and reads the 19-byte config frame of a command and keeps its data frame as zero-padded
 * 64-byte blocks. Every field getter reads bytes straight from the config frame, so a record's
 * name, repeat, carrier and length are whatever those bytes say. The data size follows the length
 * field through blockCount().
 */
#include "board/IrRecord.h"

#include <algorithm>

namespace sim {

namespace {
quint8 configByte(const QByteArray &config, int i)
{
    // A byte past the end reads as 0, so a short config frame gives zero fields.
    return i < config.size() ? quint8(config.at(i)) : 0;
}
} // namespace

IrRecord IrRecord::fromConfig(const QByteArray &config)
{
    IrRecord r;
    r.config = config.left(ConfigSize);
    // Truncated or NUL-padded to exactly 19 bytes.
    r.config.append(QByteArray(ConfigSize - r.config.size(), '\0'));
    r.data = QByteArray(r.blockCount() * BlockSize, '\0');
    return r;
}

QByteArray IrRecord::encodeConfig(const QString &name, int repeatMs, int carrierKHz, int length)
{
    QByteArray c = name.toLatin1().left(NameSize);
    c.append(QByteArray(NameSize - c.size(), '\0'));
    // Rounded to the nearest 10 ms and clamped to one byte: 125 ms is stored as 13 and reads back
    // as 130 ms; 2550 ms is the most it can hold.
    c.append(char(std::clamp((repeatMs + 5) / 10, 0, 255)));
    c.append(char(std::clamp(carrierKHz, 0, 255)));
    // Low byte first: a length of 300 (0x012C) is stored as 2C 01.
    c.append(char(length & 0xFF));
    c.append(char((length >> 8) & 0xFF));
    return c;
}

IrRecord IrRecord::make(const QString &name, int repeatMs, int carrierKHz, const QByteArray &frame)
{
    IrRecord r = fromConfig(encodeConfig(name, repeatMs, carrierKHz, int(frame.size())));
    r.data.replace(0, frame.size(), frame);
    return r;
}

QString IrRecord::name() const
{
    const QByteArray raw = config.left(NameSize);
    // The name ends at the first NUL; a name filling all 15 bytes has none.
    const qsizetype end = raw.indexOf('\0');
    return QString::fromLatin1(end < 0 ? raw : raw.left(end));
}

int IrRecord::repeatMs() const
{
    return configByte(config, 15) * 10;
}

int IrRecord::carrierKHz() const
{
    return configByte(config, 16);
}

int IrRecord::length() const
{
    return configByte(config, 17) | (configByte(config, 18) << 8);
}

QByteArray IrRecord::block(int k) const
{
    if (k < 1 || k > blockCount())
        return {};
    return data.mid((k - 1) * BlockSize, BlockSize);
}

QString IrRecord::describe() const
{
    const QString repeat
        = repeatMs() ? QStringLiteral("every %1 ms").arg(repeatMs()) : QStringLiteral("no repeat");
    return QStringLiteral("\"%1\" %2 kHz, %3, %4 bytes")
        .arg(name())
        .arg(carrierKHz())
        .arg(repeat)
        .arg(length());
}

} // namespace sim
