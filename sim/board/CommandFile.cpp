/*
 * Reads and writes the two command file formats as text. dump() walks the stored commands in index
 * order and writes each as an index, a config frame and one hex line per data block. parse() reads
 * that format with a small state machine: an index must come first, a config frame then holds a
 * pending record, and a data frame completes it. load() applies parsed records to a copy of the
 * store, so a failure leaves the caller's store untouched. parseSingle() reads the keyword and
 * value format of one command, then checks and decodes the frame it collected.
 */
#include "board/CommandFile.h"

#include <cctype>
#include <optional>

namespace sim::commandfile {

namespace {

const QByteArray IndexKey = "[INDEX]";
const QByteArray ConfigKey = "[CONFIG FRAME]";
const QByteArray DataKey = "[DATA FRAME]";
const QByteArray NameKey = "[NAME]";
const QByteArray RepeatKey = "[REPEAT]";
const QByteArray CarrierKey = "[CARRIER]";
const QByteArray LengthKey = "[LEN]";
const QByteArray FrameKey = "[FRAME]";

// True only for exactly `digits` hex characters, in either case, so a short, long or padded value
// fails.
bool isHex(const QByteArray &line, int digits)
{
    if (line.size() != digits)
        return false;
    for (char c : line)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

QByteArray hexLine(const QByteArray &bytes)
{
    // Uppercase hex with CR LF, the line ending the files use.
    return bytes.toHex().toUpper() + "\r\n";
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    // Splitting on LF alone, then dropping a trailing CR, reads CR LF and bare LF files alike; the
    // empty piece a final newline leaves is removed so it does not count as a line.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

QByteArray dump(const CommandStore &store)
{
    QByteArray out;
    for (int index : store.usedIndices()) {
        const IrRecord &r = *store.record(index);
        out += IndexKey + "\r\n";
        // Two uppercase digits with a leading zero: index 5 gives "05", index 128 gives "80".
        out += QByteArray::number(index, 16).rightJustified(2, '0').toUpper() + "\r\n";
        out += ConfigKey + "\r\n";
        out += hexLine(r.config);
        out += DataKey + "\r\n";
        // A record of length 130 has (130 + 63) / 64 = 3 blocks, so three lines follow its data
        // key.
        for (int k = 1; k <= r.blockCount(); ++k)
            out += hexLine(r.block(k));
    }
    return out;
}

bool parse(const QByteArray &text, QMap<int, IrRecord> *records, QString *error)
{
    const QList<QByteArray> lines = linesOf(text);
    // Zero means no [INDEX] since the last record; validIndex() rejects 0, so it never names a
    // real slot.
    int index = 0;
    std::optional<IrRecord> pending;
    // One past the line last read, which makes it the 1-based number of that line.
    qsizetype at = 0;
    auto fail = [&](qsizetype lineNo, const QString &what) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(what);
        return false;
    };
    auto next = [&](QByteArray *line) {
        if (at >= lines.size())
            return false;
        *line = lines.at(at++).trimmed();
        return true;
    };

    QMap<int, IrRecord> found;
    QByteArray line;
    while (next(&line)) {
        // Read after next(), so it is the 1-based number of this line; its value line is lineNo +
        // 1.
        const qsizetype lineNo = at;
        if (line.isEmpty())
            continue;
        if (line == IndexKey) {
            // A second [INDEX] after a config frame would drop the pending record, so it is an
            // error.
            if (pending)
                return fail(lineNo, QStringLiteral("command %1 has no data frame").arg(index));
            QByteArray value;
            if (!next(&value) || !isHex(value, 2))
                return fail(lineNo + 1, QStringLiteral("index must be two hex digits"));
            index = value.toInt(nullptr, 16);
            if (!CommandStore::validIndex(index))
                return fail(lineNo + 1, QStringLiteral("index %1 is outside 01-80").arg(index));
        } else if (line == ConfigKey) {
            if (index == 0)
                return fail(lineNo, QStringLiteral("config frame before any index"));
            if (pending)
                return fail(lineNo, QStringLiteral("command %1 has no data frame").arg(index));
            QByteArray value;
            if (!next(&value) || !isHex(value, 2 * IrRecord::ConfigSize))
                return fail(lineNo + 1, QStringLiteral("config frame must be 38 hex digits"));
            pending = IrRecord::fromConfig(QByteArray::fromHex(value));
        } else if (line == DataKey) {
            if (!pending)
                return fail(lineNo, QStringLiteral("data frame without a config frame"));
            // The config frame's length sets how many block lines are read; a length of 0 reads
            // none.
            for (int k = 1; k <= pending->blockCount(); ++k) {
                QByteArray value;
                // Taken before next() advances, so it numbers the block line about to be read.
                const qsizetype blockLine = at + 1;
                if (!next(&value) || !isHex(value, 2 * IrRecord::BlockSize))
                    return fail(blockLine,
                        QStringLiteral("data block %1 of command %2 must be 128 hex "
                                       "digits")
                            .arg(k)
                            .arg(index));
                pending->data.replace(
                    (k - 1) * IrRecord::BlockSize, IrRecord::BlockSize, QByteArray::fromHex(value));
            }
            // A zero-length record is read but not kept. An index named twice keeps the later
            // record, since QMap::insert replaces.
            if (pending->length() > 0)
                found.insert(index, *pending);
            pending.reset();
            // Reset so a further config frame needs its own [INDEX].
            index = 0;
        } else {
            return fail(lineNo,
                QStringLiteral("unexpected line \"%1\"").arg(QString::fromLatin1(line.left(40))));
        }
    }
    // A config frame at the end of the text without its data frame is an error, not a dropped
    // record.
    if (pending)
        return fail(at, QStringLiteral("command %1 has no data frame").arg(index));
    *records = found;
    return true;
}

bool load(const QByteArray &text, CommandStore &store, QString *error)
{
    QMap<int, IrRecord> records;
    if (!parse(text, &records, error))
        return false;
    // Works on a copy so a record that does not fit leaves the caller's store as it was.
    CommandStore updated = store;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        // store() refuses a used slot, so the old record goes first; its blocks become free and
        // the replacement may use them.
        updated.remove(it.key());
        if (updated.store(it.key(), it.value()) != CommandStore::Result::Stored) {
            if (error)
                *error = QStringLiteral("command %1 (%2 blocks) does not fit in the memory")
                             .arg(it.key())
                             .arg(it.value().blockCount());
            return false;
        }
    }
    store = updated;
    return true;
}

bool parseSingle(const QByteArray &text, SingleCommand *command, QString *error)
{
    const QList<QByteArray> lines = linesOf(text);
    auto fail = [error](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    SingleCommand found;
    std::optional<QByteArray> length;
    QByteArray hex;
    bool inFrame = false;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QByteArray line = lines.at(at).trimmed();
        // Once [FRAME] is seen, every later line, blank or keyword, is taken as frame text with
        // its spaces and tabs removed.
        if (inFrame) {
            hex += QByteArray(line).replace(' ', QByteArray()).replace('\t', QByteArray());
            continue;
        }
        if (line.isEmpty())
            continue;
        if (line == FrameKey) {
            inFrame = true;
            continue;
        }
        if (line != NameKey && line != RepeatKey && line != CarrierKey && line != LengthKey)
            return fail(QStringLiteral("line %1: unexpected line \"%2\"")
                            .arg(at + 1)
                            .arg(QString::fromLatin1(line.left(40))));
        // The next line is always consumed as the value, even when blank; at the end of the text
        // the value is empty.
        const QByteArray value = at + 1 < lines.size() ? lines.at(++at).trimmed() : QByteArray();
        if (line == NameKey) {
            found.name = QString::fromLatin1(value);
        } else if (line == CarrierKey && !value.isEmpty()) {
            bool ok = false;
            found.carrierKHz = value.toInt(&ok);
            if (!ok || found.carrierKHz < 1 || found.carrierKHz > 255)
                return fail(QStringLiteral("line %1: carrier must be 1-255 kHz").arg(at + 1));
        } else if (line == LengthKey && !value.isEmpty()) {
            length = value;
        }
    }
    // The first non-hex character is reported, such as the "G" in "0G".
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return fail(QStringLiteral("the frame holds \"%1\", not hex").arg(QLatin1Char(c)));
    // "12 3" gives "123": three digits cannot make whole bytes.
    if (hex.size() % 2 != 0)
        return fail(QStringLiteral("the frame has an odd number of hex digits"));
    found.frame = QByteArray::fromHex(hex);
    if (found.frame.isEmpty())
        return fail(QStringLiteral("no frame"));
    if (length) {
        bool ok = false;
        const int n = length->toInt(&ok);
        // [LEN] is a decimal byte count: "0A 0B 0C" with [LEN] 3 passes, with [LEN] 6 fails.
        if (!ok || n != found.frame.size())
            return fail(QStringLiteral("[LEN] says %1, the frame has %2 byte(s)")
                            .arg(QString::fromLatin1(*length))
                            .arg(found.frame.size()));
    }
    *command = found;
    return true;
}

} // namespace sim::commandfile
