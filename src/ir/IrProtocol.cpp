#include "ir/IrProtocol.h"

#include "ir/DurationBuilder.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <cstdlib>

namespace {

using Builder = DurationBuilder;

// A pulse-distance (or pulse-width) frame: header, bits each a mark and a
// space, a stop mark; then either a fixed gap or a gap up to the period.
struct PulseTiming
{
    int carrierHz;
    int headMark, headSpace;
    int zeroMark, zeroSpace, oneMark, oneSpace;
    int stopMark;
    int gap; // after the stop mark, when period is 0
    int period; // start to start
};

constexpr PulseTiming necTiming{38000, 9000, 4500, 563, 562, 563, 1687, 563, 0, 108000};
constexpr PulseTiming necRepeatTiming{38000, 9000, 2250, 0, 0, 0, 0, 563, 0, 108000};
constexpr PulseTiming jvcTiming{38000, 8400, 4200, 525, 525, 525, 1575, 525, 23625, 0};
constexpr PulseTiming samsungTiming{38000, 4400, 4400, 550, 550, 550, 1650, 550, 0, 108000};
constexpr PulseTiming panasonicTiming{37000, 3456, 1728, 432, 432, 432, 1296, 432, 74736, 0};
constexpr PulseTiming sharpTiming{38000, 0, 0, 264, 792, 264, 1848, 264, 43560, 0};
constexpr PulseTiming sonyTiming{40000, 2400, 600, 600, 600, 1200, 600, 0, 0, 45000};

constexpr int rc5Unit = 889;
constexpr int rc5Period = 113778;
constexpr int rc6Unit = 444;
constexpr int rc6Period = 107000;

struct Bits
{
    QList<bool> bits;
    void lsb(quint64 value, int count)
    {
        for (int i = 0; i < count; ++i)
            bits.append((value >> i) & 1);
    }
    void msb(quint64 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bits.append((value >> i) & 1);
    }
};

void pulseFrame(Builder &b, const PulseTiming &t, const QList<bool> &bits)
{
    const qint64 start = b.total();
    if (t.headMark) {
        b.mark(t.headMark);
        b.space(t.headSpace);
    }
    for (bool bit : bits) {
        b.mark(bit ? t.oneMark : t.zeroMark);
        b.space(bit ? t.oneSpace : t.zeroSpace);
    }
    if (t.stopMark)
        b.mark(t.stopMark);
    if (t.period)
        b.space(int(qMax<qint64>(t.period - (b.total() - start), t.zeroSpace)));
    else
        b.space(t.gap);
}

// One half-bit level after another, each `unit` long.
void biphase(Builder &b, bool firstHalfMark, int unit)
{
    if (firstHalfMark) {
        b.mark(unit);
        b.space(unit);
    } else {
        b.space(unit);
        b.mark(unit);
    }
}

// The frame of a code without the gap after it, and the gap, as sent.
struct Frame
{
    int carrierHz = 0;
    QList<int> durations; // ends on a space: the gap
};

quint32 mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Sharp's second frame carries the command inverted and the check bits
// swapped; `inverted` asks for it.
Frame frameOf(const IrCode &c, bool inverted = false)
{
    Builder b;
    Bits bits;
    int carrier = 38000;
    switch (c.protocol) {
    case IrProtocol::Nec:
    case IrProtocol::NecExt: {
        if (c.repeatCodeOnly) {
            pulseFrame(b, necRepeatTiming, {});
            break;
        }
        if (c.protocol == IrProtocol::Nec)
            bits.lsb(c.address | ((~c.address & 0xFF) << 8), 16);
        else
            bits.lsb(c.address, 16);
        bits.lsb(c.command > 0xFF ? c.command : c.command | ((~c.command & 0xFF) << 8), 16);
        pulseFrame(b, necTiming, bits.bits);
        break;
    }
    case IrProtocol::Samsung32: {
        const quint32 address = c.address > 0xFF ? c.address : c.address | (c.address << 8);
        bits.lsb(address, 16);
        bits.lsb(c.command > 0xFF ? c.command : c.command | ((~c.command & 0xFF) << 8), 16);
        pulseFrame(b, samsungTiming, bits.bits);
        break;
    }
    case IrProtocol::Jvc:
        bits.lsb(c.address, 8);
        bits.lsb(c.command, 8);
        pulseFrame(b, jvcTiming, bits.bits);
        break;
    case IrProtocol::Panasonic:
        carrier = 37000;
        bits.lsb(0x2002, 16);
        bits.lsb(c.address, 16);
        bits.lsb(c.command, 8);
        bits.lsb((c.address ^ (c.address >> 8) ^ c.command) & 0xFF, 8);
        pulseFrame(b, panasonicTiming, bits.bits);
        break;
    case IrProtocol::Kaseikyo:
        carrier = 37000;
        bits.lsb(c.address, 16);
        bits.lsb(c.command, 32);
        pulseFrame(b, panasonicTiming, bits.bits);
        break;
    case IrProtocol::Sharp:
        bits.lsb(c.address, 5);
        bits.lsb(inverted ? ~c.command & 0xFF : c.command, 8);
        bits.lsb(inverted ? 2 : 1, 2);
        pulseFrame(b, sharpTiming, bits.bits);
        break;
    case IrProtocol::Sirc12:
    case IrProtocol::Sirc15:
    case IrProtocol::Sirc20:
        carrier = 40000;
        bits.lsb(c.command, 7);
        if (c.protocol == IrProtocol::Sirc15) {
            bits.lsb(c.address, 8);
        } else {
            bits.lsb(c.address, 5);
            if (c.protocol == IrProtocol::Sirc20)
                bits.lsb(c.address >> 8, 8);
        }
        pulseFrame(b, sonyTiming, bits.bits);
        break;
    case IrProtocol::Rc5: {
        carrier = 36000;
        bits.msb(1, 1);
        bits.msb(c.command & 0x40 ? 0 : 1, 1);
        bits.msb(c.toggle > 0 ? 1 : 0, 1);
        bits.msb(c.address, 5);
        bits.msb(c.command, 6);
        for (bool bit : bits.bits)
            biphase(b, !bit, rc5Unit); // a 1 is a space then a mark
        b.space(int(rc5Period - b.total()));
        break;
    }
    case IrProtocol::Rc6: {
        carrier = 36000;
        b.mark(6 * rc6Unit);
        b.space(2 * rc6Unit);
        biphase(b, true, rc6Unit); // start bit
        for (int i = 0; i < 3; ++i)
            biphase(b, false, rc6Unit); // mode 0
        biphase(b, c.toggle > 0, 2 * rc6Unit);
        bits.msb(c.address, 8);
        bits.msb(c.command, 8);
        for (bool bit : bits.bits)
            biphase(b, bit, rc6Unit); // a 1 is a mark then a space
        b.space(int(rc6Period - b.total()));
        break;
    }
    case IrProtocol::Unknown:
        break;
    }
    return Frame{carrier, b.take()};
}

// How far a received duration may be from the one sent: the receiver moves
// each edge by up to about 50 us and stretches marks (shrinking spaces) by up
// to about 200 us; timings themselves differ by a few per cent between
// remotes. A mark's start moves only by the jitter and the timing's spread.
int durationTolerance(int expected)
{
    return 300 + expected / 25;
}
int edgeTolerance(qint64 sinceStart)
{
    return 150 + int(sinceStart / 25);
}

// The frame `received` (without its gap) against what `code` sends: same
// count, each duration close enough and, for biphase codes, each mark's start
// (from the first) too.
bool sameFrame(const int *received, int count, const IrCode &code, bool inverted = false)
{
    const QList<int> sent = frameOf(code, inverted).durations;
    if (sent.size() - 1 != count)
        return false;
    // Where each bit is its own mark and space, a remote whose clock runs a
    // little off still reads right; in a biphase code the edges themselves
    // carry the bits.
    const bool biphase = code.protocol == IrProtocol::Rc5 || code.protocol == IrProtocol::Rc6;
    qint64 tSent = 0, tReceived = 0;
    for (int i = 0; i < count; ++i) {
        if (std::abs(received[i] - sent[i]) > durationTolerance(sent[i]))
            return false;
        if (biphase && i % 2 == 0 && std::abs(tReceived - tSent) > edgeTolerance(tSent))
            return false;
        tSent += sent[i];
        tReceived += received[i];
    }
    return true;
}

// Bits of a pulse frame told apart by each bit's mark-to-mark period, which
// a receiver's stretching leaves alone; the last bit of a frame with no stop
// mark by its mark.
quint64 readPulseBits(const int *d, int count, const PulseTiming &t, int nbits)
{
    int i = t.headMark ? 2 : 0;
    const int zeroPeriod = t.zeroMark + t.zeroSpace, onePeriod = t.oneMark + t.oneSpace;
    quint64 value = 0;
    for (int bit = 0; bit < nbits && i < count; ++bit, i += 2) {
        bool one;
        if (i + 1 < count)
            one = 2 * (qint64(d[i]) + d[i + 1]) > zeroPeriod + onePeriod;
        else
            one = 2 * qint64(d[i]) > t.zeroMark + t.oneMark;
        if (one)
            value |= quint64(1) << bit;
    }
    return value;
}

int pulseCount(const PulseTiming &t, int nbits)
{
    return (t.headMark ? 2 : 0) + 2 * nbits + (t.stopMark ? 1 : -1);
}

// The levels of a biphase frame's half-bits, two by two: every bit changes
// level at its middle, so a bit is told by whether a mark starts there. Mark
// starts are the edges a receiver moves least (it stretches marks, so their
// ends wander by up to a couple of hundred us, nearly half an RC6 unit).
// Each is placed on the frame's grid by its mark-to-mark period, measured
// against a unit refined on the frame itself (another remote's clock may run
// a few per cent off). What this reads is only a candidate: the caller checks
// the whole frame against what the code it found sends. Half-bit lengths and
// the first half's start are in units from the first mark's start.
QList<bool> halfBitLevels(
    const int *d, int count, int nominalUnit, int firstHalfStart, const QList<int> &halfUnits)
{
    QSet<qint64> starts;
    double unit = nominalUnit;
    for (int pass = 0; pass < 2; ++pass) {
        starts = {0};
        qint64 place = 0, span = 0;
        for (int i = 0; i + 2 < count; i += 2) {
            const qint64 period = qint64(d[i]) + d[i + 1];
            span += period;
            place += qMax<qint64>(2, std::llround(double(period) / unit));
            starts.insert(place);
        }
        if (place > 0)
            unit = double(span) / double(place);
    }
    QList<bool> levels;
    levels.reserve(halfUnits.size());
    qint64 t = firstHalfStart;
    for (qsizetype h = 0; h + 1 < halfUnits.size(); h += 2) {
        const qint64 middle = t + halfUnits[h];
        const bool risesInTheMiddle = starts.contains(middle);
        levels.append(!risesInTheMiddle);
        levels.append(risesInTheMiddle);
        t = middle + halfUnits[h + 1];
    }
    return levels;
}

std::optional<IrCode> decodeFrame(const int *d, int count, bool *sharpInverted)
{
    IrCode c;
    auto pulse = [&](const PulseTiming &t, int nbits) -> std::optional<quint64> {
        if (count != pulseCount(t, nbits))
            return std::nullopt;
        return readPulseBits(d, count, t, nbits);
    };
    // RC5: the first half of the first bit is silence before the signal.
    if (count >= 13 && count <= 27) {
        const QList<bool> half = halfBitLevels(d, count, rc5Unit, -1, QList<int>(28, 1));
        quint32 value = 0;
        bool biphaseOk = true;
        for (int bit = 0; bit < 14 && biphaseOk; ++bit) {
            biphaseOk = half[2 * bit] != half[2 * bit + 1];
            value = (value << 1) | (half[2 * bit + 1] ? 1 : 0);
        }
        if (biphaseOk && (value >> 13) == 1) {
            c.protocol = IrProtocol::Rc5;
            c.toggle = (value >> 11) & 1;
            c.address = (value >> 6) & 0x1F;
            c.command = (value & 0x3F) | (((value >> 12) & 1) ? 0 : 0x40);
            if (sameFrame(d, count, c))
                return c;
        }
    }
    // RC6 mode 0: the leader, then a start bit, three mode bits, the double
    // length toggle bit and sixteen bits.
    if (count >= 5 && count <= 45 && d[0] > 4 * rc6Unit) {
        QList<int> lengths(8, 1);
        lengths.append({2, 2});
        lengths.append(QList<int>(32, 1));
        const QList<bool> half = halfBitLevels(d, count, rc6Unit, 8, lengths);
        quint32 value = 0;
        bool biphaseOk = true;
        for (int bit = 0; bit < 21 && biphaseOk; ++bit) {
            biphaseOk = half[2 * bit] != half[2 * bit + 1];
            value = (value << 1) | (half[2 * bit] ? 1 : 0);
        }
        if (biphaseOk && (value >> 17) == 0x8) { // start 1, mode 000
            c.protocol = IrProtocol::Rc6;
            c.toggle = (value >> 16) & 1;
            c.address = (value >> 8) & 0xFF;
            c.command = value & 0xFF;
            if (sameFrame(d, count, c))
                return c;
        }
    }
    // NEC repeat code
    c = IrCode();
    c.protocol = IrProtocol::Nec;
    c.repeatCodeOnly = true;
    if (count == 3 && sameFrame(d, count, c)) {
        return c;
    }
    c.repeatCodeOnly = false;
    if (auto v = pulse(necTiming, 32)) {
        const quint32 a0 = *v & 0xFF, a1 = (*v >> 8) & 0xFF, f = (*v >> 16) & 0xFF,
                      fn = (*v >> 24) & 0xFF;
        c.protocol = (a1 == (~a0 & 0xFF)) ? IrProtocol::Nec : IrProtocol::NecExt;
        c.address = c.protocol == IrProtocol::Nec ? a0 : a0 | (a1 << 8);
        c.command = (fn == (~f & 0xFF)) ? f : f | (fn << 8);
        if (sameFrame(d, count, c))
            return c;
    }
    if (auto v = pulse(samsungTiming, 32)) {
        const quint32 a0 = *v & 0xFF, a1 = (*v >> 8) & 0xFF, f = (*v >> 16) & 0xFF,
                      fn = (*v >> 24) & 0xFF;
        c.protocol = IrProtocol::Samsung32;
        c.address = a0 == a1 ? a0 : a0 | (a1 << 8);
        c.command = (fn == (~f & 0xFF)) ? f : f | (fn << 8);
        if (sameFrame(d, count, c))
            return c;
    }
    if (auto v = pulse(jvcTiming, 16)) {
        c.protocol = IrProtocol::Jvc;
        c.address = *v & 0xFF;
        c.command = (*v >> 8) & 0xFF;
        if (sameFrame(d, count, c))
            return c;
    }
    if (auto v = pulse(panasonicTiming, 48)) {
        const quint64 x = *v;
        auto byte = [x](int n) { return quint32((x >> (8 * n)) & 0xFF); };
        if (byte(0) == 0x02 && byte(1) == 0x20 && byte(5) == (byte(2) ^ byte(3) ^ byte(4))) {
            c.protocol = IrProtocol::Panasonic;
            c.address = byte(2) | (byte(3) << 8);
            c.command = byte(4);
        } else {
            c.protocol = IrProtocol::Kaseikyo;
            c.address = quint32(x & 0xFFFF);
            c.command = quint32(x >> 16);
        }
        if (sameFrame(d, count, c))
            return c;
    }
    for (auto [protocol, nbits] : {std::pair{IrProtocol::Sirc12, 12},
             std::pair{IrProtocol::Sirc15, 15}, std::pair{IrProtocol::Sirc20, 20}}) {
        if (auto v = pulse(sonyTiming, nbits)) {
            c.protocol = protocol;
            c.command = *v & 0x7F;
            if (protocol == IrProtocol::Sirc15)
                c.address = (*v >> 7) & 0xFF;
            else
                c.address = ((*v >> 7) & 0x1F)
                    | (protocol == IrProtocol::Sirc20 ? ((*v >> 12) & 0xFF) << 8 : 0);
            if (sameFrame(d, count, c))
                return c;
        }
    }
    if (auto v = pulse(sharpTiming, 15)) {
        c.protocol = IrProtocol::Sharp;
        c.address = *v & 0x1F;
        const quint32 f = (*v >> 5) & 0xFF, check = (*v >> 13) & 3;
        const bool inverted = check == 2;
        c.command = inverted ? ~f & 0xFF : f;
        if ((check == 1 || inverted) && sameFrame(d, count, c, inverted)) {
            *sharpInverted = inverted;
            return c;
        }
    }
    return std::nullopt;
}

// A frame ends at a space long enough that no protocol here has one inside a
// frame.
constexpr int frameGapUs = 7000;

IrCode analyse(const int *d, int count)
{
    IrCode c;
    if (count == 0)
        return c;
    int smallest = d[0];
    for (int i = 0; i < count; ++i)
        smallest = qMin(smallest, d[i]);
    // The unit: the mean of the durations close to the shortest.
    qint64 sum = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (qint64(d[i]) * 2 <= qint64(smallest) * 3) {
            sum += d[i];
            ++n;
        }
    }
    c.unitUs = int(sum / qMax(1, n));
    int first = 0;
    if (count >= 2 && d[0] > 3 * qint64(c.unitUs) && d[0] > 1500) {
        c.headerMarkUs = d[0];
        c.headerSpaceUs = d[1];
        first = 2;
    }
    c.bits = (count - first) / 2;
    return c;
}

} // namespace

namespace IrProtocols {

QString name(IrProtocol protocol)
{
    switch (protocol) {
    case IrProtocol::Nec:
        return QStringLiteral("NEC");
    case IrProtocol::NecExt:
        return QStringLiteral("NECext");
    case IrProtocol::Rc5:
        return QStringLiteral("RC5");
    case IrProtocol::Rc6:
        return QStringLiteral("RC6");
    case IrProtocol::Sirc12:
        return QStringLiteral("SIRC");
    case IrProtocol::Sirc15:
        return QStringLiteral("SIRC15");
    case IrProtocol::Sirc20:
        return QStringLiteral("SIRC20");
    case IrProtocol::Jvc:
        return QStringLiteral("JVC");
    case IrProtocol::Samsung32:
        return QStringLiteral("Samsung32");
    case IrProtocol::Panasonic:
        return QStringLiteral("Panasonic");
    case IrProtocol::Kaseikyo:
        return QStringLiteral("Kaseikyo");
    case IrProtocol::Sharp:
        return QStringLiteral("Sharp");
    case IrProtocol::Unknown:
        break;
    }
    return QStringLiteral("sconosciuto");
}

QList<IrProtocol> all()
{
    return {IrProtocol::Nec, IrProtocol::NecExt, IrProtocol::Rc5, IrProtocol::Rc6,
        IrProtocol::Sirc12, IrProtocol::Sirc15, IrProtocol::Sirc20, IrProtocol::Jvc,
        IrProtocol::Samsung32, IrProtocol::Panasonic, IrProtocol::Kaseikyo, IrProtocol::Sharp};
}

std::optional<IrProtocol> fromName(const QString &text)
{
    QString key = text.toLower();
    key.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    if (key == QLatin1String("nec1") || key == QLatin1String("necstd"))
        return IrProtocol::Nec;
    if (key == QLatin1String("necx") || key == QLatin1String("nec1ext")
        || key == QLatin1String("necextended"))
        return IrProtocol::NecExt;
    if (key == QLatin1String("sony12") || key == QLatin1String("sirc12"))
        return IrProtocol::Sirc12;
    if (key == QLatin1String("sony15"))
        return IrProtocol::Sirc15;
    if (key == QLatin1String("sony20"))
        return IrProtocol::Sirc20;
    if (key == QLatin1String("rc60") || key == QLatin1String("rc6mode0"))
        return IrProtocol::Rc6;
    if (key == QLatin1String("samsung"))
        return IrProtocol::Samsung32;
    for (IrProtocol p : all()) {
        if (name(p).toLower() == key)
            return p;
    }
    return std::nullopt;
}

IrResult<IrSignal> encode(
    IrProtocol protocol, quint32 address, quint32 command, int repeats, int toggle)
{
    int addressBits = 8, commandBits = 8;
    switch (protocol) {
    case IrProtocol::NecExt:
    case IrProtocol::Samsung32:
        addressBits = 16;
        commandBits = 16;
        break;
    case IrProtocol::Nec:
        commandBits = 16;
        break;
    case IrProtocol::Rc5:
        addressBits = 5;
        commandBits = 7;
        break;
    case IrProtocol::Sirc12:
        addressBits = 5;
        commandBits = 7;
        break;
    case IrProtocol::Sirc15:
        commandBits = 7;
        break;
    case IrProtocol::Sirc20:
        addressBits = 16;
        commandBits = 7;
        if ((address & 0xE0) != 0)
            return IrResult<IrSignal>::failure(
                QStringLiteral("Indirizzo 0x%1 non valido per SIRC20: dispositivo di 5 bit, "
                               "estensione negli 8 bit alti")
                    .arg(address, 0, 16));
        break;
    case IrProtocol::Panasonic:
        addressBits = 16;
        break;
    case IrProtocol::Kaseikyo:
        addressBits = 16;
        commandBits = 32;
        break;
    case IrProtocol::Sharp:
        addressBits = 5;
        break;
    case IrProtocol::Unknown:
        return IrResult<IrSignal>::failure(QStringLiteral("Protocollo sconosciuto"));
    default:
        break;
    }
    if (address > mask(addressBits))
        return IrResult<IrSignal>::failure(
            QStringLiteral("Indirizzo 0x%1 troppo grande per %2 (massimo 0x%3)")
                .arg(QString::number(address, 16), name(protocol),
                    QString::number(mask(addressBits), 16)));
    if (command > mask(commandBits))
        return IrResult<IrSignal>::failure(
            QStringLiteral("Comando 0x%1 troppo grande per %2 (massimo 0x%3)")
                .arg(QString::number(command, 16), name(protocol),
                    QString::number(mask(commandBits), 16)));
    if (repeats < 0)
        return IrResult<IrSignal>::failure(QStringLiteral("Ripetizioni negative: %1").arg(repeats));
    IrCode code;
    code.protocol = protocol;
    code.address = address;
    code.command = command;
    code.toggle = toggle;
    IrSignal signal;
    const Frame first = frameOf(code);
    signal.carrierHz = first.carrierHz;
    signal.durations = first.durations;
    if (protocol == IrProtocol::Sharp)
        signal.durations.append(frameOf(code, true).durations);
    for (int r = 0; r < repeats; ++r) {
        if (protocol == IrProtocol::Nec || protocol == IrProtocol::NecExt) {
            IrCode repeat = code;
            repeat.repeatCodeOnly = true;
            signal.durations.append(frameOf(repeat).durations);
        } else {
            signal.durations.append(first.durations);
            if (protocol == IrProtocol::Sharp)
                signal.durations.append(frameOf(code, true).durations);
        }
    }
    return signal;
}

IrCode decode(const IrSignal &signal)
{
    // Nothing follows a signal's last space: however short the frame or the
    // capture cut it (a frame's last byte filled with silence), it is the
    // silence after the code, as long as any gap.
    QList<int> d = signal.durations;
    if (!d.isEmpty() && d.size() % 2 == 0 && d.last() < frameGapUs)
        d.last() = frameGapUs;
    std::optional<IrCode> found;
    IrCode firstFrame;
    bool analysed = false;
    for (qsizetype start = 0; start < d.size();) {
        qsizetype end = start;
        while (end < d.size() && !(end % 2 == 1 && d[end] >= frameGapUs))
            ++end;
        const int count = int(end - start);
        bool inverted = false;
        const auto code = decodeFrame(d.constData() + start, count, &inverted);
        if (!found && code) {
            found = code;
        } else if (found && code) {
            const bool sameCommand = code->protocol == found->protocol
                && code->address == found->address && code->command == found->command;
            const bool necRepeat = code->repeatCodeOnly
                && (found->protocol == IrProtocol::Nec || found->protocol == IrProtocol::NecExt);
            if ((sameCommand && !inverted) || necRepeat)
                ++found->repeats;
        } else if (!found && !analysed && count > 0) {
            firstFrame = analyse(d.constData() + start, count);
            analysed = true;
        }
        start = end + 1;
    }
    if (found)
        return *found;
    return firstFrame;
}

QString describe(const IrCode &code)
{
    if (code.protocol == IrProtocol::Unknown) {
        QString text = QStringLiteral("sconosciuto  unità %1 us").arg(code.unitUs);
        if (code.headerMarkUs)
            text += QStringLiteral("  intestazione %1/%2 us")
                        .arg(code.headerMarkUs)
                        .arg(code.headerSpaceUs);
        return text + QStringLiteral("  %1 bit").arg(code.bits);
    }
    if (code.repeatCodeOnly)
        return QStringLiteral("%1  ripetizione").arg(name(code.protocol));
    auto hex = [](quint32 v) {
        return QString::number(v, 16).toUpper().rightJustified(v > 0xFFFF ? 8
                : v > 0xFF                                                ? 4
                                                                          : 2,
            QLatin1Char('0'));
    };
    QString text = QStringLiteral("%1  indirizzo 0x%2  comando 0x%3")
                       .arg(name(code.protocol), hex(code.address), hex(code.command));
    if (code.toggle >= 0)
        text += QStringLiteral("  toggle %1").arg(code.toggle);
    return text;
}

std::optional<quint32> codeNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qulonglong value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? t.mid(2).toULongLong(&ok, 16)
        : t.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

} // namespace IrProtocols
