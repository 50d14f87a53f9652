// The receiver instrument's console commands: captures it sends as if it had
// heard a command, and the shape they go out in.

#include "board/CommandFile.h"
#include "console/ConsoleCommands.h"
#include "receiver/IrWaveform.h"
#include "receiver/Qmr4.h"

#include <QFile>
#include <QRegularExpression>

namespace sim {

namespace {

using C = ConsoleCommands;

// 6 trailer bytes plus the idle fill plus one run: the shortest long packet carries a single run.
constexpr int MinLongBytes = capture::TrailerSize + 2;
// The largest packet has 59993 runs, so its N of 59994 still fits the two count bytes.
constexpr int MaxLongBytes = 60000;
// 3000 bytes leaves 2993 one-sample runs, held in 375 frame bytes.
constexpr int DefaultLongBytes = 3000;

std::optional<QByteArray> hexWord(const QString &word)
{
    // At least one whole pair with no separators, in any case; an empty word or an odd number of
    // digits is refused.
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!hex.match(word).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(word.toLatin1());
}

// A frame of one-sample marks and spaces whose capture packet is `bytes`
// long: as many runs as that leaves room for, the last one a mark.
QByteArray alternatingFrame(int bytes)
{
    // The bytes left after the trailer and the idle fill are the runs. The levels alternate, so
    // each sample is a run of its own, and a leading space sample counts as a run too. For
    // example, 8 gives 1 run and the frame 80; 10 gives 3 runs, samples 1 0 1, and the frame A0.
    const int runs = bytes - capture::TrailerSize - 1;
    QByteArray frame((runs + 7) / 8, '\0');
    for (int i = 0; i < runs; ++i) {
        // Counted back from the last sample, which is a mark.
        if ((runs - 1 - i) % 2 == 0)
            frame[i / 8] = char(quint8(frame[i / 8]) | (0x80 >> (i % 8)));
    }
    return frame;
}

// "split 4 20 twice noise 55AA declared +2", in any order; nothing when a
// word is out of place.
std::optional<CaptureShape> shapeOf(const QStringList &words)
{
    CaptureShape shape;
    // "plain" counts only on its own; next to other words it is refused below.
    if (words.size() == 1 && words[0].toLower() == QLatin1String("plain"))
        return shape;
    // An empty list skips the loop and gives the plain shape; the console shows the current shape
    // before it gets here.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString word = words[i].toLower();
        const QString next = words.value(i + 1);
        if (word == QLatin1String("split") && i + 2 < words.size()) {
            // Pieces start at 2 because a single piece is the plain case.
            const std::optional<int> pieces = C::number(next, 2, CaptureShape::MaxPieces);
            const std::optional<int> gap = C::number(words[i + 2], 0, CaptureShape::MaxGapMs);
            if (!pieces || !gap)
                return std::nullopt;
            shape.pieces = *pieces;
            shape.gapMs = *gap;
            i += 2;
        } else if (word == QLatin1String("twice")) {
            shape.copies = 2;
        } else if (word == QLatin1String("copies") && i + 1 < words.size()) {
            const std::optional<int> copies = C::number(next, 1, CaptureShape::MaxCopies);
            if (!copies)
                return std::nullopt;
            shape.copies = *copies;
            ++i;
        } else if (word == QLatin1String("noise") && i + 1 < words.size()) {
            const std::optional<QByteArray> noise = hexWord(next);
            if (!noise)
                return std::nullopt;
            shape.noise = *noise;
            ++i;
        } else if (word == QLatin1String("declared") && i + 1 < words.size()
            && (next.startsWith(QLatin1Char('+')) || next.startsWith(QLatin1Char('-')))) {
            // Reached only with an explicit sign, so an unsigned count is refused; "+0" gives an
            // offset of 0.
            const std::optional<int> offset = C::number(
                next, -CaptureShape::MaxDeclaredOffset, CaptureShape::MaxDeclaredOffset);
            if (!offset)
                return std::nullopt;
            shape.declaredOffset = *offset;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return shape;
}

} // namespace

void Qmr4::declareCommands(ConsoleCommands &commands)
{
    const QString usage = QStringLiteral(
        "usage: capture hex HEX [KHZ] | file PATH | nec ADDR CMD | rc5 ADDR CMD | sony CMD ADDR | "
        "long [BYTES] | shape ...");
    const QString shapeUsage = QStringLiteral(
        "usage: capture shape plain | [split PIECES GAPMS] [twice|copies N] [noise HEX] "
        "[declared +N|-N]");
    commands.add({QStringLiteral("capture")},
        {{QStringLiteral("capture hex HEX [KHZ]"),
             QStringLiteral("send the capture packet of a frame of 50 us samples, one word of")},
            {{}, QStringLiteral("hex pairs, at KHZ (default 38), as if just heard")},
            {QStringLiteral("capture file PATH"),
                QStringLiteral("the same for the frame and carrier of a single-command file")},
            {QStringLiteral("capture nec ADDR CMD"), QStringLiteral("a NEC command, 38 kHz")},
            {QStringLiteral("capture rc5 ADDR CMD"),
                QStringLiteral("an RC5 command (address 0-31, command 0-63), 36 kHz")},
            {QStringLiteral("capture sony CMD ADDR"),
                QStringLiteral("a 12-bit Sony command (command 0-127, address 0-31), 40 kHz")},
            {QStringLiteral("capture long [BYTES]"),
                QStringLiteral("a packet of BYTES (default %1) of one-sample runs: over-long")
                    .arg(DefaultLongBytes)},
            {QStringLiteral("capture shape [SHAPE...]"),
                QStringLiteral("how every capture goes out from now on: plain (one packet")},
            {{}, QStringLiteral("whole), split PIECES GAPMS, twice or copies N (packets in one")},
            {{}, QStringLiteral("write), noise HEX (bytes before it), declared +N|-N (the")},
            {{}, QStringLiteral("declared run count off by N)")}},
        [this, usage, shapeUsage](const QStringList &args) {
            const QString what = args.value(0).toLower();
            const QStringList rest = args.mid(1);
            QByteArray frame;
            int carrier = capture::DefaultCarrierKHz;
            QString source;
            // The count is of the captures kept: at most CaptureLimit, and reset by clearCaptures.
            if (what.isEmpty())
                return QStringLiteral("%1 capture(s) sent; shape %2")
                    .arg(m_captures.size())
                    .arg(m_shape.describe());
            if (what == QLatin1String("shape")) {
                if (rest.isEmpty())
                    return QStringLiteral("capture shape %1").arg(m_shape.describe());
                const std::optional<CaptureShape> shape = shapeOf(rest);
                // A refused shape leaves the current one as it was.
                if (!shape)
                    return shapeUsage;
                m_shape = *shape;
                return QStringLiteral("capture shape %1").arg(m_shape.describe());
            }
            if (what == QLatin1String("hex")) {
                // Takes one or two words; the carrier word is read only when there are two.
                const std::optional<QByteArray> hex
                    = rest.size() == 1 || rest.size() == 2 ? hexWord(rest[0]) : std::nullopt;
                const std::optional<int> khz
                    = rest.size() == 2 ? C::number(rest[1], 1, 255) : std::optional<int>(carrier);
                if (!hex || !khz)
                    return QStringLiteral("usage: capture hex HEX [KHZ] (hex pairs, 1-255 kHz)");
                frame = *hex;
                carrier = *khz;
            } else if (what == QLatin1String("file")) {
                if (rest.size() != 1)
                    return QStringLiteral("usage: capture file PATH");
                QFile file(rest[0]);
                if (!file.open(QIODevice::ReadOnly))
                    return QStringLiteral("cannot read %1: %2").arg(rest[0], file.errorString());
                commandfile::SingleCommand command;
                QString error;
                // A file that fails to parse sends nothing.
                if (!commandfile::parseSingle(file.readAll(), &command, &error))
                    return QStringLiteral("%1: %2; nothing sent").arg(rest[0], error);
                // Both the frame and the carrier come from the file, and its name goes into the
                // reply.
                frame = command.frame;
                carrier = command.carrierKHz;
                source = command.name;
            } else if (what == QLatin1String("nec") || what == QLatin1String("rc5")
                || what == QLatin1String("sony")) {
                // Each protocol's own ranges; the first number is the address
                // except for Sony, whose order follows its bits.
                const bool nec = what == QLatin1String("nec");
                const bool rc5 = what == QLatin1String("rc5");
                // For Sony the first number is the command (0-127) and the second the address
                // (0-31), in the argument order sony12 takes.
                const int firstMax = nec ? 255 : rc5 ? 31 : 127;
                const int secondMax = nec ? 255 : rc5 ? 63 : 31;
                const std::optional<int> first
                    = rest.size() == 2 ? C::number(rest[0], 0, firstMax) : std::nullopt;
                const std::optional<int> second
                    = rest.size() == 2 ? C::number(rest[1], 0, secondMax) : std::nullopt;
                if (!first || !second)
                    return QStringLiteral("usage: capture %1 (0-%2) (0-%3)")
                        .arg(nec      ? QStringLiteral("nec ADDR CMD")
                                : rc5 ? QStringLiteral("rc5 ADDR CMD")
                                      : QStringLiteral("sony CMD ADDR"))
                        .arg(firstMax)
                        .arg(secondMax);
                if (nec) {
                    // Both numbers were checked against the protocol's range, so the quint8 casts
                    // lose nothing.
                    frame = IrWaveform::nec(quint8(*first), quint8(*second));
                    carrier = 38;
                } else if (rc5) {
                    // The toggle bit is always sent as 0 from the console.
                    frame = IrWaveform::rc5(quint8(*first), quint8(*second), false);
                    carrier = 36;
                } else {
                    frame = IrWaveform::sony12(quint8(*first), quint8(*second));
                    carrier = 40;
                }
            } else if (what == QLatin1String("long")) {
                // No word gives the default length, one word is range-checked, and more than one
                // is refused.
                const std::optional<int> bytes = rest.isEmpty()
                    ? std::optional<int>(DefaultLongBytes)
                    : rest.size() == 1 ? C::number(rest[0], MinLongBytes, MaxLongBytes)
                                       : std::nullopt;
                if (!bytes)
                    return QStringLiteral("usage: capture long [BYTES] (%1-%2)")
                        .arg(MinLongBytes)
                        .arg(MaxLongBytes);
                frame = alternatingFrame(*bytes);
            } else {
                return usage;
            }
            // Sent in the current shape, with no delay.
            capture(frame, carrier);
            // m_captures.last() is the capture just stored, so the size reported counts noise and
            // copies as they went on the line.
            return QStringLiteral("capture sent%1: %2 byte(s), %3 kHz, shape %4")
                .arg(source.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(source))
                .arg(m_captures.last().size())
                .arg(carrier)
                .arg(m_shape.describe());
        });
}

} // namespace sim
