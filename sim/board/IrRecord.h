#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

// One command as the board keeps it: the 19-byte config frame exactly as it was
// written (name 15 bytes NUL padded, repeat in 10 ms, carrier kHz, length low,
// length high) and the data frame in whole 64-byte blocks.
struct IrRecord
{
    static constexpr int ConfigSize = 19;
    static constexpr int NameSize = 15;
    static constexpr int BlockSize = 64;

    QByteArray config;
    QByteArray data;

    // A record whose data blocks are still zero, as a header write leaves it.
    static IrRecord fromConfig(const QByteArray &config);
    // Name cut to 15 bytes, repeat rounded to 10 ms, frame padded to whole blocks.
    static IrRecord make(
        const QString &name, int repeatMs, int carrierKHz, const QByteArray &frame);
    static QByteArray encodeConfig(const QString &name, int repeatMs, int carrierKHz, int length);
    static int blocksFor(int length) { return (length + BlockSize - 1) / BlockSize; }

    QString name() const;
    int repeatMs() const;
    int carrierKHz() const;
    int length() const;
    int blockCount() const { return blocksFor(length()); }
    // Block k of the data frame, k from 1.
    QByteArray block(int k) const;
    // The data frame without the padding of its last block.
    QByteArray frame() const { return data.left(length()); }
    QString describe() const;

    bool operator==(const IrRecord &) const = default;
};

} // namespace sim
