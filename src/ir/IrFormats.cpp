#include "ir/IrFormats.h"

#include "ir/DurationBuilder.h"
#include "ir/IrProtocol.h"
#include "ir/LircConfig.h"

#include <QRegularExpression>
#include <cctype>
#include <cmath>

namespace {

// One Pronto time unit per unit of the frequency word.
constexpr double prontoClockUs = 0.241246;

const QRegularExpression &blanks()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// Durations as they come, a space before the first mark dropped and
// neighbours of one kind joined.
class Collect
{
public:
    void add(bool mark, int us)
    {
        if (mark)
            m_b.mark(us);
        else
            m_b.space(us);
    }
    QList<int> take() { return m_b.take(); }

private:
    DurationBuilder m_b;
};

IrResult<IrSignal> fromCode(const char *protocol, quint32 address, quint32 command, int carrier)
{
    auto signal = IrProtocols::encode(QString::fromLatin1(protocol), address, command);
    if (signal && carrier > 0)
        signal.value().carrierHz = carrier;
    return signal;
}

// The protocols a Flipper file names, each the table's protocol of that name,
// with the widths a Flipper allows its address and command, the bits of the
// command it sends (RC5X takes 7, sends the low 6), the carrier it sends them
// on and how many frames at the least (Sony's three, Pioneer's two).
struct FlipperProtocol
{
    const char *name;
    int addressBits, commandBits, sentCommandBits;
    int carrierHz;
    int frames;
};
constexpr FlipperProtocol flipperProtocols[] = {{"NEC", 8, 8, 8, 38000, 1},
    {"NECext", 16, 16, 16, 38000, 1}, {"NEC42", 13, 8, 8, 38000, 1},
    {"NEC42ext", 26, 16, 16, 38000, 1}, {"Samsung32", 8, 8, 8, 38000, 1},
    {"RC5", 5, 6, 6, 36000, 1}, {"RC5X", 5, 7, 6, 36000, 1}, {"RC6", 8, 8, 8, 36000, 1},
    {"SIRC", 5, 7, 7, 40000, 3}, {"SIRC15", 8, 7, 7, 40000, 3}, {"SIRC20", 13, 7, 7, 40000, 3},
    {"Kaseikyo", 26, 10, 10, 38000, 1}, {"RCA", 4, 8, 8, 38000, 1}, {"Pioneer", 8, 8, 8, 40000, 2}};

const FlipperProtocol *flipperProtocol(const QString &name)
{
    for (const FlipperProtocol &f : flipperProtocols) {
        if (name == QLatin1String(f.name))
            return &f;
    }
    return nullptr;
}

bool fits(quint32 value, int bits)
{
    return bits >= 32 || value < (1u << bits);
}

QString fourBytes(quint32 v)
{
    QStringList bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(
            QStringLiteral("%1").arg((v >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    return bytes.join(QLatin1Char(' '));
}

} // namespace

namespace IrFormats {

QString name(IrFormat format)
{
    switch (format) {
    case IrFormat::Pronto:
        return QStringLiteral("pronto");
    case IrFormat::Mode2:
        return QStringLiteral("mode2");
    case IrFormat::Raw:
        return QStringLiteral("raw");
    case IrFormat::Lirc:
        return QStringLiteral("lirc");
    case IrFormat::Flipper:
        return QStringLiteral("flipper");
    }
    return {};
}

std::optional<IrFormat> fromName(const QString &text)
{
    for (IrFormat f :
        {IrFormat::Pronto, IrFormat::Mode2, IrFormat::Raw, IrFormat::Lirc, IrFormat::Flipper}) {
        if (name(f) == text.trimmed().toLower())
            return f;
    }
    return std::nullopt;
}

// The text without the comment and blank lines a Flipper file may start with.
static QString withoutLeadingComments(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(at, end - at).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            break;
        at = end + 1;
    }
    return text.mid(at);
}

std::optional<IrFormat> detect(const QString &text)
{
    const QString t = text.trimmed();
    if (withoutLeadingComments(t).startsWith(QLatin1String("Filetype:")))
        return IrFormat::Flipper;
    static const QRegularExpression lirc(QStringLiteral("^\\s*begin\\s+remote"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    if (lirc.match(t).hasMatch())
        return IrFormat::Lirc;
    static const QRegularExpression mode2(
        QStringLiteral("^\\s*(pulse|space)\\s+\\d"), QRegularExpression::MultilineOption);
    if (mode2.match(t).hasMatch())
        return IrFormat::Mode2;
    static const QRegularExpression pronto(
        QStringLiteral("^(0000|0100|5000|6000|900a)(\\s+[0-9a-f]{4})+$"),
        QRegularExpression::CaseInsensitiveOption);
    if (pronto.match(t.section(QLatin1Char('\n'), 0, 0).trimmed()).hasMatch())
        return IrFormat::Pronto;
    static const QRegularExpression raw(QStringLiteral("^[+-]?\\d+([\\s,]+[+-]?\\d+)*$"));
    if (raw.match(t).hasMatch())
        return IrFormat::Raw;
    return std::nullopt;
}

// Only the digits themselves: Qt's number reading would also take a sign.
static bool hexDigits(const QString &text, qsizetype count)
{
    if (text.size() != count)
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
            return false;
    }
    return true;
}

IrResult<IrSignal> readPronto(const QString &text)
{
    using Fail = IrResult<IrSignal>;
    const QStringList words = text.trimmed().split(blanks(), Qt::SkipEmptyParts);
    QList<int> w;
    for (int i = 0; i < words.size(); ++i) {
        bool ok = false;
        const int v = words[i].toInt(&ok, 16);
        if (!hexDigits(words[i], 4) || !ok)
            return Fail::failure(
                QStringLiteral("Pronto: parola %1 \"%2\" non è di 4 cifre esadecimali")
                    .arg(i + 1)
                    .arg(words[i]));
        w.append(v);
    }
    if (w.size() < 4)
        return Fail::failure(
            QStringLiteral("Pronto: servono almeno 4 parole, ce ne sono %1").arg(w.size()));
    if (w[1] == 0)
        return Fail::failure(QStringLiteral("Pronto: parola 2, frequenza 0000"));
    const int carrier = int(std::lround(1e6 / (w[1] * prontoClockUs)));
    switch (w[0]) {
    case 0x0000:
    case 0x0100: { // learned, modulated or not: word 2 gives the time unit alike
        const int expected = 4 + 2 * (w[2] + w[3]);
        if (w.size() != expected)
            return Fail::failure(QStringLiteral("Pronto: le parole 3 e 4 dicono %1 coppie, "
                                                "quindi %2 parole; ce ne sono %3")
                                     .arg(w[2] + w[3])
                                     .arg(expected)
                                     .arg(w.size()));
        if (w[2] + w[3] == 0)
            return Fail::failure(QStringLiteral("Pronto: nessuna durata"));
        const double unit = w[1] * prontoClockUs;
        Collect c;
        for (int i = 4; i < w.size(); ++i) {
            if (w[i] == 0)
                return Fail::failure(QStringLiteral("Pronto: parola %1, durata 0000").arg(i + 1));
            c.add(i % 2 == 0, int(std::lround(w[i] * unit)));
        }
        return IrSignal{carrier, c.take()};
    }
    case 0x5000:
    case 0x6000:
    case 0x900A: {
        if (w.size() != 6)
            return Fail::failure(QStringLiteral("Pronto %1: attese 6 parole, ce ne sono %2")
                                     .arg(words[0])
                                     .arg(w.size()));
        if (w[0] == 0x900A) {
            const quint32 a0 = quint32(w[4]) >> 8, a1 = quint32(w[4]) & 0xFF;
            const quint32 f = quint32(w[5]) >> 8, fn = quint32(w[5]) & 0xFF;
            if (fn != (~f & 0xFF))
                return Fail::failure(QStringLiteral(
                    "Pronto 900A: parola 6 \"%1\", il secondo byte non è il complemento del primo")
                                         .arg(words[5]));
            const bool ext = a1 != (~a0 & 0xFF);
            return fromCode(ext ? "NECext" : "NEC", ext ? a0 | (a1 << 8) : a0,
                ext ? f | (fn << 8) : f, carrier);
        }
        // An RC5 command above 63 is extended: RC5X, its low 6 bits.
        const bool extended = w[0] == 0x5000 && w[5] > 0x3F;
        auto signal = fromCode(w[0] == 0x6000 ? "RC6"
                : extended                    ? "RC5X"
                                              : "RC5",
            quint32(w[4]), extended ? quint32(w[5]) - 0x40 : quint32(w[5]), carrier);
        if (!signal)
            return Fail::failure(QStringLiteral("Pronto %1: %2").arg(words[0], signal.error()));
        return signal;
    }
    default:
        return Fail::failure(QStringLiteral("Pronto: parola 1 \"%1\": formato non gestito (0000, "
                                            "0100, 5000, 6000, 900A)")
                                 .arg(words[0]));
    }
}

IrResult<QString> writePronto(const IrSignal &signal)
{
    const int code
        = qBound(1, int(std::lround(1e6 / (qMax(1, signal.carrierHz) * prontoClockUs))), 0xFFFF);
    const double unit = code * prontoClockUs;
    // Edges rounded on the time since the start, as for the board's frame, so
    // the units never drift from the signal.
    QList<int> units;
    qint64 t = 0, done = 0;
    for (int d : signal.durations) {
        t += d;
        const qint64 edge = std::llround(t / unit);
        const qint64 length = qMax<qint64>(1, edge - done);
        if (length > 0xFFFF)
            return IrResult<QString>::failure(
                QStringLiteral("Pronto: la durata %1 (%2 us) supera le 65535 unità che una parola "
                               "conta")
                    .arg(units.size() + 1)
                    .arg(d));
        units.append(int(length));
        done += length;
    }
    if (units.size() % 2 == 1)
        units.append(1);
    if (units.size() / 2 > 0xFFFF)
        return IrResult<QString>::failure(
            QStringLiteral("Pronto: %1 coppie di durate, una parola ne conta al massimo 65535")
                .arg(units.size() / 2));
    QStringList words{QStringLiteral("0000"),
        QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')),
        QStringLiteral("%1").arg(units.size() / 2, 4, 16, QLatin1Char('0')),
        QStringLiteral("0000")};
    for (int u : units)
        words.append(QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0')));
    return words.join(QLatin1Char(' ')).toUpper();
}

// Durations of a recording, split into presses at the gaps between them.
static QList<IrSignal> presses(const QList<int> &durations, int carrierHz)
{
    QList<IrSignal> out;
    IrSignal current{carrierHz, {}};
    for (qsizetype i = 0; i < durations.size(); ++i) {
        const int d = durations[i];
        if (i % 2 == 1 && d >= IrFormats::pressGapUs) {
            out.append(current);
            current.durations.clear();
            continue;
        }
        current.durations.append(d);
    }
    if (!current.durations.isEmpty())
        out.append(current);
    return out;
}

IrResult<QList<IrSignal>> readRaw(const QString &text, int carrierHz)
{
    using Fail = IrResult<QList<IrSignal>>;
    Collect c;
    if (detect(text) == IrFormat::Mode2) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            const QStringList w = lines[n].trimmed().split(blanks(), Qt::SkipEmptyParts);
            if (w.isEmpty() || w[0].startsWith(QLatin1Char('#')))
                continue;
            // mode2 reports a receiver's time-out and carrier too.
            if (w[0] == QLatin1String("timeout") || w[0] == QLatin1String("frequency"))
                continue;
            bool ok = false;
            const qint64 v = w.value(1).toLongLong(&ok);
            if (w.size() != 2 || (w[0] != QLatin1String("pulse") && w[0] != QLatin1String("space")))
                return Fail::failure(QStringLiteral("mode2, riga %1: \"%2\" non è \"pulse N\" o "
                                                    "\"space N\"")
                                         .arg(n + 1)
                                         .arg(lines[n].trimmed()));
            if (!ok || v <= 0 || v > 100000000)
                return Fail::failure(QStringLiteral("mode2, riga %1: durata \"%2\" non valida")
                                         .arg(n + 1)
                                         .arg(w[1]));
            c.add(w[0] == QLatin1String("pulse"), int(v));
        }
    } else {
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        const QStringList words = text.trimmed().split(separators, Qt::SkipEmptyParts);
        bool mark = true;
        for (int i = 0; i < words.size(); ++i) {
            const QString &word = words[i];
            bool ok = false;
            const qint64 v = word.toLongLong(&ok);
            const bool signedWord
                = word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('-'));
            const bool isMark = signedWord ? word.startsWith(QLatin1Char('+')) : mark;
            if (!ok || v == 0 || (!signedWord && v < 0) || qAbs(v) > 100000000)
                return Fail::failure(QStringLiteral("Durate: parola %1 \"%2\" non è una durata "
                                                    "valida")
                                         .arg(i + 1)
                                         .arg(word));
            c.add(isMark, int(qAbs(v)));
            mark = !isMark;
        }
    }
    const QList<IrSignal> out = presses(c.take(), carrierHz);
    if (out.isEmpty())
        return Fail::failure(QStringLiteral("Durate: nessun impulso"));
    return out;
}

QString writeMode2(const IrSignal &signal)
{
    QString out;
    for (qsizetype i = 0; i < signal.durations.size(); ++i)
        out += QStringLiteral("%1 %2\n")
                   .arg(i % 2 == 0 ? QStringLiteral("pulse") : QStringLiteral("space"))
                   .arg(signal.durations[i]);
    return out;
}

QString writeSigned(const IrSignal &signal)
{
    QStringList words;
    for (qsizetype i = 0; i < signal.durations.size(); ++i)
        words.append(QStringLiteral("%1%2").arg(i % 2 == 0 ? '+' : '-').arg(signal.durations[i]));
    return words.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

IrResult<QList<IrButton>> readFlipper(const QString &text, QStringList *notes)
{
    using Fail = IrResult<QList<IrButton>>;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The header's two lines, comments and blank lines allowed around them
    // as a Flipper allows them.
    int n = 0;
    auto header = [&](const char *key, const QStringList &allowed) -> QString {
        while (n < lines.size()
            && (lines[n].trimmed().isEmpty() || lines[n].trimmed().startsWith(QLatin1Char('#'))))
            ++n;
        const QString line = lines.value(n).trimmed();
        const QString prefix = QLatin1String(key) + QLatin1Char(':');
        if (!line.startsWith(prefix) || !allowed.contains(line.mid(prefix.size()).trimmed()))
            return QStringLiteral("Flipper, riga %1: atteso \"%2 %3\", trovato \"%4\"")
                .arg(n + 1)
                .arg(prefix, allowed.first(), line);
        ++n;
        return {};
    };
    QString error = header(
        "Filetype", {QStringLiteral("IR signals file"), QStringLiteral("IR library file")});
    if (error.isEmpty())
        error = header("Version", {QStringLiteral("1")});
    if (!error.isEmpty())
        return Fail::failure(error);

    QList<IrButton> out;
    QStringList skipped;
    struct Entry
    {
        QString name, type, protocol, address, command, frequency, data, fault;
        int line = 0;
    } entry;
    bool open = false;
    auto finish = [&]() -> QString {
        if (!open)
            return {};
        open = false;
        if (!entry.fault.isEmpty())
            return entry.fault;
        if (entry.type == QLatin1String("raw")) {
            bool ok = false;
            const int carrier = entry.frequency.toInt(&ok);
            // Above 10 MHz: no IR carrier, and more than a lircd.conf holds.
            if (!ok || carrier <= 0 || carrier > 10000000)
                return QStringLiteral("frequenza \"%1\" non valida").arg(entry.frequency);
            const QStringList values = entry.data.split(blanks(), Qt::SkipEmptyParts);
            if (values.isEmpty())
                return QStringLiteral("nessuna durata");
            QList<int> d;
            for (int i = 0; i < values.size(); ++i) {
                const qint64 v = values[i].toLongLong(&ok);
                if (!ok || v <= 0 || v > 100000000)
                    return QStringLiteral("durata %1 \"%2\" non valida").arg(i + 1).arg(values[i]);
                d.append(int(v));
            }
            out.append({entry.name, IrSignal{carrier, d}});
            return {};
        }
        if (entry.type != QLatin1String("parsed"))
            return QStringLiteral("tipo \"%1\" sconosciuto").arg(entry.type);
        const FlipperProtocol *protocol = flipperProtocol(entry.protocol);
        if (!protocol)
            return QStringLiteral("protocollo \"%1\" non gestito").arg(entry.protocol);
        auto bytes = [](const QString &text, bool *ok) {
            const QStringList b = text.split(blanks(), Qt::SkipEmptyParts);
            quint32 v = 0;
            *ok = b.size() == 4;
            for (int i = 0; i < b.size() && *ok; ++i) {
                const uint x = b[i].toUInt(ok, 16);
                *ok = *ok && hexDigits(b[i], 2);
                v |= x << (8 * i);
            }
            return v;
        };
        bool okA = false, okC = false;
        const quint32 address = bytes(entry.address, &okA), command = bytes(entry.command, &okC);
        if (!okA)
            return QStringLiteral("indirizzo \"%1\" non di 4 byte esadecimali").arg(entry.address);
        if (!okC)
            return QStringLiteral("comando \"%1\" non di 4 byte esadecimali").arg(entry.command);
        // A Flipper takes no value wider than its protocol's.
        if (!fits(address, protocol->addressBits))
            return QStringLiteral("indirizzo 0x%1 oltre i %2 bit di %3")
                .arg(address, 0, 16)
                .arg(protocol->addressBits)
                .arg(entry.protocol);
        if (!fits(command, protocol->commandBits))
            return QStringLiteral("comando 0x%1 oltre i %2 bit di %3")
                .arg(command, 0, 16)
                .arg(protocol->commandBits)
                .arg(entry.protocol);
        auto signal = IrProtocols::encode(entry.protocol, address,
            command & ((1u << protocol->sentCommandBits) - 1), protocol->frames - 1);
        if (!signal)
            return signal.error();
        signal.value().carrierHz = protocol->carrierHz;
        out.append({entry.name, signal.value()});
        return {};
    };
    auto close = [&] {
        const int line = entry.line;
        const QString name = entry.name;
        const QString fault = finish();
        if (!fault.isEmpty())
            skipped.append(QStringLiteral("Flipper, riga %1, segnale \"%2\": lasciato fuori, %3")
                               .arg(line)
                               .arg(name, fault));
    };
    for (; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? QString() : line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("name")) {
            close();
            entry = Entry();
            entry.name = value;
            entry.line = n + 1;
            open = true;
            continue;
        }
        if (!open) {
            skipped.append(
                QStringLiteral("Flipper, riga %1: \"%2\" prima di un \"name:\", ignorata")
                    .arg(n + 1)
                    .arg(line));
            continue;
        }
        if (colon < 0 && entry.fault.isEmpty())
            entry.fault
                = QStringLiteral("riga %1 \"%2\" non è \"chiave: valore\"").arg(n + 1).arg(line);
        else if (key == QLatin1String("type"))
            entry.type = value;
        else if (key == QLatin1String("protocol"))
            entry.protocol = value;
        else if (key == QLatin1String("address"))
            entry.address = value;
        else if (key == QLatin1String("command"))
            entry.command = value;
        else if (key == QLatin1String("frequency"))
            entry.frequency = value;
        else if (key == QLatin1String("data"))
            entry.data += QLatin1Char(' ') + value;
        else if (key != QLatin1String("duty_cycle") && entry.fault.isEmpty())
            entry.fault = QStringLiteral("riga %1, chiave \"%2\" sconosciuta").arg(n + 1).arg(key);
    }
    close();
    if (notes)
        notes->append(skipped);
    if (out.isEmpty())
        return Fail::failure(skipped.isEmpty()
                ? QStringLiteral("Flipper: nessun segnale")
                : QStringLiteral("Flipper: nessun segnale leggibile; ")
                    + skipped.join(QStringLiteral("; ")));
    return out;
}

QString writeFlipper(const QList<IrButton> &buttons, bool parsed)
{
    QStringList flipperNames;
    for (const FlipperProtocol &f : flipperProtocols)
        flipperNames.append(QLatin1String(f.name));
    QString out = QStringLiteral("Filetype: IR signals file\nVersion: 1\n");
    for (const auto &[name, signal] : buttons) {
        out += QStringLiteral("# \nname: %1\n").arg(name.isEmpty() ? QStringLiteral("_") : name);
        if (parsed) {
            // Parsed where a Flipper has the protocol and sends this very code.
            const IrCode code = IrProtocols::decode(signal, flipperNames);
            const FlipperProtocol *f
                = code.known() && !code.repeatCodeOnly ? flipperProtocol(code.protocol) : nullptr;
            if (f && fits(code.address, f->addressBits) && fits(code.command, f->commandBits)) {
                out += QStringLiteral("type: parsed\nprotocol: %1\naddress: %2\ncommand: %3\n")
                           .arg(code.protocol, fourBytes(code.address), fourBytes(code.command));
                continue;
            }
        }
        QStringList values;
        for (int d : signal.durations)
            values.append(QString::number(d));
        out += QStringLiteral("type: raw\nfrequency: %1\nduty_cycle: 0.330000\ndata: %2\n")
                   .arg(signal.carrierHz)
                   .arg(values.join(QLatin1Char(' ')));
    }
    return out;
}

// Signals of a format that names none: "Pronto", or "Pronto_1", "Pronto_2"...
static void numbered(QList<IrButton> &buttons)
{
    if (buttons.size() < 2)
        return;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        buttons[i].first += QStringLiteral("_%1").arg(i + 1);
}

IrResult<QList<IrButton>> read(
    const QString &text, std::optional<IrFormat> format, IrReadInfo *info)
{
    using Result = IrResult<QList<IrButton>>;
    if (!format)
        format = detect(text);
    if (!format)
        return Result::failure(QStringLiteral(
            "Formato non riconosciuto: né Pronto, né mode2, né durate, né lircd.conf, né Flipper"));
    switch (*format) {
    case IrFormat::Pronto: {
        // One code a line.
        QList<IrButton> out;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            const QString line = lines[n].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const auto s = readPronto(line);
            if (!s) {
                if (info)
                    info->notes.append(QStringLiteral("Pronto, riga %1: lasciata fuori, %2")
                                           .arg(n + 1)
                                           .arg(s.error()));
                else
                    return Result::failure(QStringLiteral("riga %1: %2").arg(n + 1).arg(s.error()));
                continue;
            }
            out.append({QStringLiteral("Pronto"), *s});
        }
        numbered(out);
        if (out.isEmpty())
            return Result::failure(info && !info->notes.isEmpty()
                    ? info->notes.join(QStringLiteral("; "))
                    : QStringLiteral("Pronto: nessun codice"));
        return out;
    }
    case IrFormat::Mode2:
    case IrFormat::Raw: {
        const auto s = readRaw(text);
        if (!s)
            return Result::failure(s.error());
        QList<IrButton> out;
        for (const IrSignal &signal : *s)
            out.append({QStringLiteral("Raw"), signal});
        numbered(out);
        return out;
    }
    case IrFormat::Lirc:
        return LircConfig::buttons(
            text, info ? &info->notes : nullptr, info ? &info->remote : nullptr);
    case IrFormat::Flipper:
        return readFlipper(text, info ? &info->notes : nullptr);
    }
    return Result::failure(QStringLiteral("Formato non gestito"));
}

IrResult<QString> write(IrFormat format, const QList<IrButton> &buttons, const QString &remote)
{
    using Result = IrResult<QString>;
    if (buttons.isEmpty())
        return Result::failure(QStringLiteral("Nessun segnale da scrivere"));
    const bool single = format == IrFormat::Mode2 || format == IrFormat::Raw;
    if (single && buttons.size() > 1)
        return Result::failure(QStringLiteral("%1 contiene un solo segnale, ce ne sono %2: "
                                              "sceglierne uno")
                                   .arg(name(format))
                                   .arg(buttons.size()));
    switch (format) {
    case IrFormat::Pronto: {
        QString out;
        for (const IrButton &b : buttons) {
            const auto code = writePronto(b.second);
            if (!code)
                return Result::failure(b.first.isEmpty()
                        ? code.error()
                        : b.first + QStringLiteral(": ") + code.error());
            out += *code + QLatin1Char('\n');
        }
        return out;
    }
    case IrFormat::Mode2:
        return writeMode2(buttons.first().second);
    case IrFormat::Raw:
        return writeSigned(buttons.first().second);
    case IrFormat::Lirc:
        return LircConfig::writeRaw(remote.isEmpty() ? QStringLiteral("tevo7") : remote, buttons);
    case IrFormat::Flipper:
        return writeFlipper(buttons);
    }
    return Result::failure(QStringLiteral("Formato non gestito"));
}

} // namespace IrFormats
