// Random bytes as an Intel HEX file through the loader. The first byte picks
// the part (bits 0 to 2: the processors' ends, and two the processor table
// never gives, the image's last byte and the largest int, for the bounds) and
// how the rest becomes the file: as it is; with the checksums of its record
// lines put right (bit 3); or, bit 4, read as records (type, address high,
// address low, count, data) written out as record lines with their
// checksums, so that mutations reach every address. Besides crashes and
// sanitizer reports it stops on a byte written outside the image (guard areas
// around it), on a load that failed and still reported success or the other
// way round, on a message other than the plain reading of the file below
// gives, on an image other than that reading gives, and on keep-alive calls
// out of pattern.
#include "upgrade/HexImage.h"

#include <QBuffer>
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

const std::array<HexTarget, 8> targets{{
    {QStringLiteral("PIC18F4520"), 0x7FFF, 0x7FFF},
    {QStringLiteral("PIC18F8527"), 0xBFFF, 0xBFFF},
    {QStringLiteral("PIC18F8622"), 0xFFFF, 0xFFFF},
    {QStringLiteral("PIC18F8627"), 0x17FFF, 0x17FFF},
    {QStringLiteral("PIC18F8722"), 0x1EFFF, 0x1FFFF},
    {QStringLiteral("PIC18F14K22"), 0x3FFF, 0x3FFF},
    {QStringLiteral("image"), 0x20000, INT_MAX},
    {QStringLiteral("int"), INT_MAX, INT_MAX},
}};

constexpr size_t guard = 4096;
constexpr quint8 canary = 0xA5;

struct Expected
{
    bool loaded = true;
    QString message; // when not loaded
    int linesRead = 0; // lines that did not fail
    std::vector<quint8> image;
};

// The file read the plain way, line by line, to compare the loader with.
Expected readPlainly(const QByteArray &file, const HexTarget &target)
{
    const QString readError = QStringLiteral("Errore di lettura file");
    Expected out;
    out.image.assign(firmwareImageSize, 0x00);
    const qint64 last = std::min<qint64>(target.imageEndAddress, firmwareImageSize - 1);
    std::fill_n(out.image.begin(), last + 1, 0xFF);
    std::array<quint8, 101> record{}; // a short line leaves earlier bytes in place
    qint64 base = 0;
    bool segmented = false;
    bool data = false;
    bool application = false;
    std::optional<qint64> beyond;
    const auto fail = [&out](const QString &message) {
        out.loaded = false;
        out.message = message;
        return out;
    };

    QList<QByteArray> lines = file.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith(':')) {
            ++out.linesRead;
            continue;
        }
        const QByteArray digits = line.mid(1);
        const bool allDigits = std::all_of(digits.begin(), digits.end(),
            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        const QByteArray bytes = QByteArray::fromHex(digits);
        if (!allDigits || digits.size() % 2 != 0 || bytes.isEmpty() || bytes.size() > 101
            || bytes.size() < quint8(bytes[0]) + 5)
            return fail(readError);
        std::copy(bytes.begin(), bytes.end(), record.begin());
        const int count = record[0];
        int sum = 0;
        for (int i = 0; i < count + 5; ++i)
            sum += record[i];
        if (sum % 256 != 0)
            return fail(readError);
        ++out.linesRead;
        const qint64 field = (record[1] << 8) | record[2];
        const int type = record[3];
        if (type == 1 || type == 3 || type == 5)
            continue;
        if (type == 2 || type == 4) {
            if (count != 2)
                return fail(readError);
            const qint64 word = (record[4] << 8) | record[5];
            segmented = type == 2;
            if (segmented) {
                base = word * 16;
                continue;
            }
            if (record[4] & 0x80)
                return fail(readError);
            base = word * 65536 + field;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const qint64 address = base + (segmented ? (field + i) % 65536 : field + i);
            data = true;
            if (address > 0x1FFFFF)
                continue;
            if (address > target.memoryEndAddress) {
                beyond = std::min(address, beyond.value_or(address));
                continue;
            }
            if (address > last)
                continue;
            out.image[size_t(address)] = record[size_t(4 + i)];
            application = application || address >= 0x800;
        }
    }
    if (!data)
        return fail(readError);
    if (beyond)
        return fail(hexBeyondMemoryText(target.partName, *beyond));
    if (!application)
        return fail(hexNothingToWriteText(target.partName, target.imageEndAddress));
    return out;
}

// Writes the checksum of every record line whose count and the bytes it
// covers are hexadecimal digits.
void putChecksumsRight(QByteArray &file)
{
    const auto byteAt = [&file](qsizetype at) {
        const QByteArray pair = file.mid(at, 2);
        const bool digits = pair.size() == 2 && std::isxdigit(static_cast<unsigned char>(pair[0]))
            && std::isxdigit(static_cast<unsigned char>(pair[1]));
        return digits ? int(quint8(QByteArray::fromHex(pair)[0])) : -1;
    };
    qsizetype from = 0;
    while (from < file.size()) {
        qsizetype to = file.indexOf('\n', from);
        if (to < 0)
            to = file.size();
        const int count = file[from] == ':' ? byteAt(from + 1) : -1;
        if (count >= 0 && from + 2 * count + 10 < to) {
            int sum = 0;
            for (int i = 0; i < count + 4 && sum >= 0; ++i) {
                const int value = byteAt(from + 1 + 2 * i);
                sum = value < 0 ? -1 : sum + value;
            }
            if (sum >= 0)
                file.replace(from + 1 + 2 * (count + 4), 2,
                    QByteArray(1, char((256 - sum % 256) % 256)).toHex().toUpper());
        }
        from = to + 1;
    }
}

QByteArray writeRecords(const uint8_t *data, size_t size)
{
    QByteArray file;
    for (size_t at = 0; at + 4 <= size;) {
        const size_t count = std::min<size_t>(data[at + 3], size - at - 4);
        QByteArray record;
        record.append(char(count)).append(char(data[at + 1])).append(char(data[at + 2]));
        record.append(char(data[at]));
        record.append(reinterpret_cast<const char *>(data + at + 4), qsizetype(count));
        int sum = 0;
        for (char c : record)
            sum += quint8(c);
        record.append(char((256 - sum % 256) % 256));
        file += ':' + record.toHex().toUpper() + "\r\n";
        at += 4 + count;
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const HexTarget &target = targets[data[0] % targets.size()];
    QByteArray file = data[0] & 0x10
        ? writeRecords(data + 1, size - 1)
        : QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 0x08)
        putChecksumsRight(file);

    static std::vector<quint8> memory(guard + firmwareImageSize + guard);
    std::fill(memory.begin(), memory.end(), canary);
    const FirmwareImageView image(memory.data() + guard, firmwareImageSize);
    std::fill(image.begin(), image.end(), 0x00);

    QBuffer buffer;
    buffer.setData(file);
    QString calls;
    const Outcome<Done> outcome = loadHexImage(
        buffer, target, image, [&calls](bool reset) { calls += reset ? QChar('R') : QChar('.'); });
    const bool loaded = outcome.ok();

    for (size_t i = 0; i < guard; ++i) {
        if (memory[i] != canary || memory[guard + firmwareImageSize + i] != canary)
            std::abort();
    }
    if (!loaded && outcome.stopped().message.isEmpty())
        std::abort();

    const Expected expected = readPlainly(file, target);
    if (loaded != expected.loaded)
        std::abort();
    if (!loaded && outcome.stopped().message != expected.message)
        std::abort();
    if (calls != QStringLiteral("R") + QString(expected.linesRead, QChar('.')))
        std::abort();
    if (loaded && !std::equal(image.begin(), image.end(), expected.image.begin()))
        std::abort();
    return 0;
}
