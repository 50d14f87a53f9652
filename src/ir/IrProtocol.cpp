#include "ir/IrProtocol.h"

#include "ir/IrProtocolTable.h"
#include "ir/Irp.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace {

// A table entry parsed once: its protocol, and the expressions that take its
// parameters to the address and command and back.
struct Compiled
{
    QString name;
    Irp::Protocol irp;
    int address = -1, command = -1;
    QList<QPair<int, int>> set;
    int addressName = -1, commandName = -1, toggle = -1;
    bool dittos = false; // a repeat part without fields: a repeat code
    QString error; // the entry does not parse
};

bool repeatHasFields(const Irp::Protocol &p, const QList<Irp::Item> &items)
{
    for (const Irp::Item &it : items) {
        if (it.kind == Irp::Item::Bits)
            return true;
        if (it.kind == Irp::Item::Stream && repeatHasFields(p, p.streams[it.stream].items))
            return true;
    }
    return false;
}

Compiled compile(const IrProtocolEntry &e)
{
    Compiled c;
    c.name = QString::fromLatin1(e.name);
    auto parsed = Irp::parse(QString::fromLatin1(e.irp));
    if (!parsed) {
        c.error = parsed.error();
        return c;
    }
    c.irp = parsed.value();
    QString error
        = Irp::addExpression(c.irp, QString::fromLatin1(e.address ? e.address : "D"), &c.address);
    if (error.isEmpty())
        error = Irp::addExpression(
            c.irp, QString::fromLatin1(e.command ? e.command : "F"), &c.command);
    if (error.isEmpty())
        error = Irp::addAssignments(
            c.irp, QString::fromLatin1(e.set ? e.set : "D=ADDRESS,F=COMMAND"), &c.set);
    c.error = error;
    c.addressName = c.irp.nameIndex(QStringLiteral("ADDRESS"));
    c.commandName = c.irp.nameIndex(QStringLiteral("COMMAND"));
    for (const Irp::Parameter &par : c.irp.parameters) {
        if (c.irp.names[par.name] == QLatin1String("T"))
            c.toggle = par.name;
    }
    if (c.irp.repeatItem >= 0) {
        const Irp::Stream &repeat = c.irp.streams[c.irp.streams[0].items[c.irp.repeatItem].stream];
        c.dittos = !repeatHasFields(c.irp, repeat.items);
    }
    return c;
}

const QList<Compiled> &compiled()
{
    static const QList<Compiled> table = [] {
        QList<Compiled> out;
        for (const IrProtocolEntry &e : irProtocolTable())
            out.append(compile(e));
        return out;
    }();
    return table;
}

const Compiled *find(const QString &name)
{
    for (const Compiled &c : compiled()) {
        if (c.name == name && c.error.isEmpty())
            return &c;
    }
    return nullptr;
}

QString keyOf(const QString &text)
{
    QString key = text.toLower();
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]"));
    key.remove(separators);
    return key;
}

// The address and command a decoded frame shows, with its parameters.
IrCode codeOf(const Compiled &c, const Irp::Values &v)
{
    IrCode code;
    code.protocol = c.name;
    code.address = quint32(Irp::evaluate(c.irp, c.address, v));
    code.command = quint32(Irp::evaluate(c.irp, c.command, v));
    for (const Irp::Parameter &par : c.irp.parameters)
        code.parameters.append({c.irp.names[par.name], v.v[par.name]});
    if (c.toggle >= 0)
        code.toggle = int(v.v[c.toggle]);
    return code;
}

// Only the parameters of a decoded code, as rendering starts from them.
Irp::Values parametersOf(const Compiled &c, const Irp::Values &v)
{
    Irp::Values out(int(c.irp.names.size()));
    for (const Irp::Parameter &par : c.irp.parameters) {
        out.v[par.name] = v.v[par.name];
        out.set[par.name] = true;
    }
    return out;
}

// A frame ends at a space long enough that no protocol here has one inside a
// frame; the analysis of an unknown signal looks at the first.
constexpr int frameGapUs = 7000;

// How much a carrier a per cent off weighs against timings a per cent off.
constexpr double carrierWeight = 0.3;

IrCode analyse(const QList<int> &all)
{
    IrCode c;
    int count = 0;
    while (count < all.size() && !(count % 2 == 1 && all[count] >= frameGapUs))
        ++count;
    if (count == 0)
        return c;
    const int *d = all.constData();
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

// Repeats of `part` following at `at`, each as the protocol sends it.
int countRepeats(const Compiled &c, const QList<int> &d, int at, Irp::Values values)
{
    int repeats = 0;
    while (at < d.size()) {
        const auto m = Irp::match(c.irp, Irp::Part::Repeat, d, at, &values);
        if (!m || m->count == 0)
            break;
        ++repeats;
        at += m->count;
        values = m->values;
    }
    return repeats;
}

} // namespace

namespace IrProtocols {

QStringList names()
{
    QStringList out;
    for (const Compiled &c : compiled())
        out.append(c.name);
    return out;
}

QStringList tableErrors()
{
    QStringList out;
    for (const Compiled &c : compiled()) {
        if (!c.error.isEmpty())
            out.append(c.name + QStringLiteral(": ") + c.error);
    }
    return out;
}

std::optional<IrProtocolInfo> info(const QString &name)
{
    for (qsizetype i = 0; i < compiled().size(); ++i) {
        const Compiled &c = compiled()[i];
        if (c.name != name)
            continue;
        const IrProtocolEntry &e = irProtocolTable()[i];
        IrProtocolInfo out{c.name, QString::fromLatin1(e.irp),
            QString::fromLatin1(e.address ? e.address : "D"),
            QString::fromLatin1(e.command ? e.command : "F"), {}};
        for (const Irp::Parameter &par : c.irp.parameters)
            out.parameters.append(QStringLiteral("%1:%2..%3")
                                      .arg(c.irp.names.value(par.name))
                                      .arg(par.min)
                                      .arg(par.max));
        return out;
    }
    return std::nullopt;
}

std::optional<QString> fromName(const QString &text)
{
    static const QHash<QString, QString> others{{QStringLiteral("nec1"), QStringLiteral("NEC")},
        {QStringLiteral("necstd"), QStringLiteral("NEC")},
        {QStringLiteral("necx"), QStringLiteral("NECext")},
        {QStringLiteral("nec1ext"), QStringLiteral("NECext")},
        {QStringLiteral("necextended"), QStringLiteral("NECext")},
        {QStringLiteral("sony12"), QStringLiteral("SIRC")},
        {QStringLiteral("sirc12"), QStringLiteral("SIRC")},
        {QStringLiteral("sony15"), QStringLiteral("SIRC15")},
        {QStringLiteral("sony20"), QStringLiteral("SIRC20")},
        {QStringLiteral("rc60"), QStringLiteral("RC6")},
        {QStringLiteral("rc6mode0"), QStringLiteral("RC6")},
        {QStringLiteral("mce"), QStringLiteral("RC6-6-32")},
        {QStringLiteral("samsung"), QStringLiteral("Samsung32")},
        {QStringLiteral("rcmm"), QStringLiteral("RC-MM")},
        {QStringLiteral("dishnetwork"), QStringLiteral("Dish")}};
    const QString key = keyOf(text);
    if (others.contains(key))
        return others.value(key);
    for (const Compiled &c : compiled()) {
        if (keyOf(c.name) == key && c.error.isEmpty())
            return c.name;
    }
    return std::nullopt;
}

IrResult<IrSignal> encode(
    const QString &protocol, quint32 address, quint32 command, int repeats, int toggle)
{
    using Fail = IrResult<IrSignal>;
    const Compiled *c = find(protocol);
    if (!c)
        return Fail::failure(QStringLiteral("Protocollo \"%1\" sconosciuto").arg(protocol));
    if (repeats < 0)
        return Fail::failure(QStringLiteral("Ripetizioni negative: %1").arg(repeats));
    Irp::Values v(int(c->irp.names.size()));
    v.v[c->addressName] = address;
    v.v[c->commandName] = command;
    v.set[c->addressName] = v.set[c->commandName] = true;
    for (const auto &[name, expr] : c->set) {
        v.v[name] = Irp::evaluate(c->irp, expr, v);
        v.set[name] = true;
    }
    for (const Irp::Parameter &par : c->irp.parameters) {
        if (!v.set[par.name]) {
            v.v[par.name] = par.name == c->toggle ? toggle
                : par.defaultValue >= 0           ? Irp::evaluate(c->irp, par.defaultValue, v)
                                                  : par.min;
            v.set[par.name] = true;
        }
        const qint64 value = v.v[par.name];
        if (value < par.min || value > par.max)
            return Fail::failure(
                QStringLiteral("%1: %2 = %3 fuori dal campo %4..%5 (indirizzo 0x%6, comando 0x%7)")
                    .arg(c->name, c->irp.names[par.name])
                    .arg(value)
                    .arg(par.min)
                    .arg(par.max)
                    .arg(address, 0, 16)
                    .arg(command, 0, 16));
    }
    // What does not come back is more than the protocol carries.
    const Irp::Values params = parametersOf(*c, v);
    if (quint32(Irp::evaluate(c->irp, c->address, params)) != address)
        return Fail::failure(
            QStringLiteral("Indirizzo 0x%1 non valido per %2").arg(address, 0, 16).arg(c->name));
    if (quint32(Irp::evaluate(c->irp, c->command, params)) != command)
        return Fail::failure(
            QStringLiteral("Comando 0x%1 non valido per %2").arg(command, 0, 16).arg(c->name));
    Irp::Values rendering = params;
    IrSignal signal;
    signal.carrierHz = int(std::lround(c->irp.carrierHz));
    signal.durations = Irp::render(c->irp, Irp::Part::First, rendering);
    for (int r = 0; r < repeats; ++r) {
        QList<int> more = Irp::render(c->irp, Irp::Part::Repeat, rendering);
        // A frame that ends on a mark joins the next one's first mark only
        // through a gap; both start with a mark.
        if (signal.durations.size() % 2 == 1 && !more.isEmpty())
            signal.durations.append(1);
        signal.durations.append(more);
    }
    return signal;
}

IrCode decode(const IrSignal &signal, const QStringList &among)
{
    const QList<int> &d = signal.durations;
    const Compiled *best = nullptr;
    std::optional<Irp::Match> bestMatch;
    for (const Compiled &c : compiled()) {
        if (!c.error.isEmpty() || (!among.isEmpty() && !among.contains(c.name)))
            continue;
        auto m = Irp::match(
            c.irp, Irp::Part::First, d, 0, nullptr, bestMatch ? bestMatch->error + 0.05 : 1e9);
        // The one that fits best, its carrier too where the signal's is
        // known (protocols alike but for a few per cent of timing, as NEC and
        // Pioneer, differ in it); on a tie the table's order.
        if (m)
            m->error
                += carrierWeight * std::fabs(signal.carrierHz - c.irp.carrierHz) / c.irp.carrierHz;
        if (m && (!bestMatch || m->error < bestMatch->error - 1e-9)) {
            best = &c;
            bestMatch = m;
        }
    }
    if (best) {
        IrCode code = codeOf(*best, bestMatch->values);
        code.repeats = countRepeats(*best, d, bestMatch->count, bestMatch->values);
        return code;
    }
    // A repeat code on its own says which protocol sent it, not what.
    for (const Compiled &c : compiled()) {
        if (!c.error.isEmpty() || !c.dittos || (!among.isEmpty() && !among.contains(c.name)))
            continue;
        auto m = Irp::match(c.irp, Irp::Part::Repeat, d, 0, nullptr);
        if (m) {
            IrCode code;
            code.protocol = c.name;
            code.repeatCodeOnly = true;
            code.repeats = countRepeats(c, d, m->count, m->values);
            return code;
        }
    }
    return analyse(d);
}

QString describe(const IrCode &code)
{
    if (!code.known()) {
        QString text = QStringLiteral("sconosciuto  unità %1 us").arg(code.unitUs);
        if (code.headerMarkUs)
            text += QStringLiteral("  intestazione %1/%2 us")
                        .arg(code.headerMarkUs)
                        .arg(code.headerSpaceUs);
        return text + QStringLiteral("  %1 bit").arg(code.bits);
    }
    if (code.repeatCodeOnly)
        return QStringLiteral("%1  ripetizione").arg(code.protocol);
    auto hex = [](quint32 v) {
        return QString::number(v, 16).toUpper().rightJustified(v > 0xFFFF ? 8
                : v > 0xFF                                                ? 4
                                                                          : 2,
            QLatin1Char('0'));
    };
    QString text = QStringLiteral("%1  indirizzo 0x%2  comando 0x%3")
                       .arg(code.protocol, hex(code.address), hex(code.command));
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
