#include "ir/Irp.h"

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cmath>

namespace Irp {

namespace {

// A long gap ends a frame; receivers and captures shorten or lengthen it
// freely, so it is only checked for being there.
constexpr double longGapUs = 5000;

class Parser
{
public:
    explicit Parser(const QString &text)
        : m_t(text)
    {
        m_p.text = text;
    }
    Parser(const QString &text, Protocol protocol)
        : m_t(text)
        , m_p(std::move(protocol))
    { }

    // "N=expr,N=expr..." in the names of a parsed protocol.
    IrResult<Protocol> assignments(QList<QPair<int, int>> *out)
    {
        do {
            const int name = nameOf(identifier());
            expect(u'=');
            out->append({name, expression()});
        } while (m_error.isEmpty() && accept(u','));
        return finish();
    }
    IrResult<Protocol> oneExpression(int *out)
    {
        *out = expression();
        return finish();
    }

    IrResult<Protocol> run()
    {
        generalSpec();
        if (m_error.isEmpty())
            m_p.bitspecs.append(BitSpec()); // the top one, filled below
        if (m_error.isEmpty() && peek() == u'<')
            m_p.bitspecs[0] = bitspec();
        if (m_error.isEmpty() && m_p.bitspecs[0].symbols.isEmpty())
            fail(QStringLiteral("manca la specifica dei bit <...>"));
        if (m_error.isEmpty()) {
            m_p.streams.append(Stream());
            Stream top = stream();
            top.bitspec = 0;
            m_p.streams[0] = top;
        }
        while (m_error.isEmpty() && peek() == u'{')
            definitions();
        if (m_error.isEmpty() && peek() == u'[')
            parameters();
        skip();
        if (m_error.isEmpty() && m_i < m_t.size())
            fail(QStringLiteral("testo in più"));
        if (m_error.isEmpty())
            split();
        if (!m_error.isEmpty())
            return IrResult<Protocol>::failure(m_error);
        return m_p;
    }

private:
    void skip()
    {
        while (m_i < m_t.size() && (m_t[m_i].isSpace() || m_t[m_i] == u'\\'))
            ++m_i;
    }
    QChar peek()
    {
        skip();
        return m_i < m_t.size() ? m_t[m_i] : QChar();
    }
    bool accept(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    void expect(QChar c)
    {
        if (!accept(c))
            fail(QStringLiteral("atteso '%1'").arg(c));
    }
    void fail(const QString &what)
    {
        if (!m_error.isEmpty())
            return;
        const QString near = m_t.mid(m_i, 12);
        m_error = QStringLiteral("IRP, carattere %1: %2%3")
                      .arg(m_i + 1)
                      .arg(what,
                          near.isEmpty() ? QStringLiteral(" (fine del testo)")
                                         : QStringLiteral(" in \"%1\"").arg(near));
    }
    bool atNumber()
    {
        const QChar c = peek();
        return c.isDigit() || c == u'.';
    }
    double number()
    {
        skip();
        const qsizetype start = m_i;
        if (m_t.mid(m_i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
            m_i += 2;
            while (m_i < m_t.size() && std::isxdigit(m_t[m_i].toLatin1()))
                ++m_i;
            bool ok = false;
            const qulonglong v = m_t.mid(start + 2, m_i - start - 2).toULongLong(&ok, 16);
            if (!ok)
                fail(QStringLiteral("numero esadecimale non valido"));
            return double(v);
        }
        // "0..255" is a range, not a decimal point.
        while (m_i < m_t.size()
            && (m_t[m_i].isDigit()
                || (m_t[m_i] == u'.' && m_i + 1 < m_t.size() && m_t[m_i + 1].isDigit())))
            ++m_i;
        bool ok = false;
        const double v = m_t.mid(start, m_i - start).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v > 1e15) {
            m_i = start;
            fail(QStringLiteral("atteso un numero"));
            return 0;
        }
        return v;
    }
    QString identifier()
    {
        skip();
        const qsizetype start = m_i;
        while (m_i < m_t.size()
            && (m_t[m_i].isLetter() || m_t[m_i] == u'_' || (m_i > start && m_t[m_i].isDigit())))
            ++m_i;
        if (m_i == start)
            fail(QStringLiteral("atteso un nome"));
        return m_t.mid(start, m_i - start);
    }
    int nameOf(const QString &name)
    {
        int i = m_p.nameIndex(name);
        if (i < 0) {
            if (m_p.names.size() >= maxNames) {
                fail(QStringLiteral("troppi nomi"));
                return 0;
            }
            m_p.names.append(name);
            m_p.definitions.append(-1);
            i = int(m_p.names.size()) - 1;
        }
        return i;
    }

    void generalSpec()
    {
        expect(u'{');
        double unit = 1;
        bool unitInPeriods = false;
        while (m_error.isEmpty() && !accept(u'}')) {
            if (peek().isLetter()) {
                const QString word = identifier();
                if (word == QLatin1String("msb"))
                    m_p.msb = true;
                else if (word == QLatin1String("lsb"))
                    m_p.msb = false;
                else
                    fail(QStringLiteral("parola \"%1\" sconosciuta").arg(word));
            } else {
                const double v = number();
                if (accept(u'k')) {
                    m_p.carrierHz = v * 1000;
                } else if (accept(u'p')) {
                    unit = v;
                    unitInPeriods = true;
                } else {
                    accept(u'u');
                    unit = v;
                }
            }
            if (peek() != u'}')
                expect(u',');
        }
        if (m_p.carrierHz < 1000 || m_p.carrierHz > 1e6)
            fail(QStringLiteral("portante fuori campo"));
        m_p.unitUs = unitInPeriods ? unit * 1e6 / m_p.carrierHz : unit;
        if (m_p.unitUs <= 0 || m_p.unitUs > 1e6)
            fail(QStringLiteral("unità fuori campo"));
    }

    // A duration in units, or with u, m or p.
    double duration()
    {
        const double v = number();
        double us = v * m_p.unitUs;
        if (accept(u'u'))
            us = v;
        else if (accept(u'm'))
            us = v * 1000;
        else if (accept(u'p'))
            us = v * 1e6 / m_p.carrierHz;
        if (us > 1e7)
            fail(QStringLiteral("durata troppo lunga"));
        return us;
    }

    BitSpec bitspec()
    {
        BitSpec coding;
        expect(u'<');
        do {
            QList<double> symbol;
            do {
                const bool gap = accept(u'-');
                const double us = duration();
                symbol.append(gap ? -us : us);
            } while (m_error.isEmpty() && accept(u','));
            coding.symbols.append(symbol);
        } while (m_error.isEmpty() && accept(u'|'));
        expect(u'>');
        const qsizetype n = coding.symbols.size();
        if (n < 2 || (n & (n - 1)) != 0 || n > 16)
            fail(QStringLiteral("la specifica dei bit vuole 2, 4, 8 o 16 simboli"));
        coding.bitsPerSymbol = int(std::countr_zero(quint32(n)));
        return coding;
    }

    Stream stream()
    {
        Stream s;
        if (++m_depth > 16) {
            fail(QStringLiteral("annidamento troppo profondo"));
            return s;
        }
        expect(u'(');
        while (m_error.isEmpty() && !accept(u')')) {
            s.items.append(item());
            if (peek() != u')')
                expect(u',');
        }
        if (accept(u'*')) {
            s.repeat = Stream::Star;
        } else if (accept(u'+')) {
            s.repeat = Stream::Plus;
        } else if (atNumber()) {
            s.repeat = Stream::Count;
            const double n = number();
            if (n < 1 || n > 64 || n != std::floor(n))
                fail(QStringLiteral("ripetizioni fuori campo"));
            s.count = int(n);
        }
        --m_depth;
        return s;
    }

    int addStream(const Stream &s)
    {
        m_p.streams.append(s);
        return int(m_p.streams.size()) - 1;
    }

    Item item()
    {
        Item it;
        const QChar c = peek();
        if (c == u'-' || c == u'^') {
            ++m_i;
            it.kind = c == u'-' ? Item::Gap : Item::Extent;
            it.us = duration();
            return it;
        }
        if (c == u'<') {
            BitSpec coding = bitspec();
            m_p.bitspecs.append(coding);
            Stream s = stream();
            s.bitspec = int(m_p.bitspecs.size()) - 1;
            it.kind = Item::Stream;
            it.stream = addStream(s);
            return it;
        }
        if (c == u'(' && !parenthesisedField()) {
            it.kind = Item::Stream;
            it.stream = addStream(stream());
            return it;
        }
        if (c.isLetter()) {
            const qsizetype at = m_i;
            const QString name = identifier();
            if (peek() == u'=' && m_t.mid(m_i, 2) != QLatin1String("==")) {
                ++m_i;
                it.kind = Item::Assign;
                it.name = nameOf(name);
                it.value = expression();
                return it;
            }
            m_i = at;
        } else if (atNumber()) {
            const qsizetype at = m_i;
            const double us = duration();
            if (peek() != u':') {
                it.kind = Item::Flash;
                it.us = us;
                return it;
            }
            m_i = at;
        }
        // A bit field.
        it.kind = Item::Bits;
        it.complement = accept(u'~');
        const qsizetype at = m_i;
        it.value = primary();
        if (m_p.exprs.value(it.value).op == Expr::Name)
            it.name = int(m_p.exprs[it.value].value);
        if (m_i == at)
            return it;
        expect(u':');
        const bool reversed = accept(u'-');
        it.width = primary();
        if (reversed) {
            Expr e;
            e.op = Expr::Negate;
            e.a = it.width;
            it.width = add(e);
        }
        if (accept(u':'))
            it.offset = primary();
        return it;
    }

    // "(D^S^F):8" is a field, "(16,-8)" a stream.
    bool parenthesisedField()
    {
        int depth = 0;
        for (qsizetype j = m_i; j < m_t.size(); ++j) {
            if (m_t[j] == u'(')
                ++depth;
            else if (m_t[j] == u')' && --depth == 0) {
                qsizetype k = j + 1;
                while (k < m_t.size() && m_t[k].isSpace())
                    ++k;
                return k < m_t.size() && m_t[k] == u':';
            }
        }
        return false;
    }

    void definitions()
    {
        expect(u'{');
        while (m_error.isEmpty() && !accept(u'}')) {
            const int name = nameOf(identifier());
            expect(u'=');
            m_p.definitions[name] = expression();
            if (peek() != u'}')
                expect(u',');
        }
    }

    void parameters()
    {
        expect(u'[');
        while (m_error.isEmpty() && !accept(u']')) {
            Parameter par;
            par.name = nameOf(identifier());
            par.memory = accept(u'@');
            expect(u':');
            par.min = qint64(number());
            expect(u'.');
            expect(u'.');
            par.max = qint64(number());
            if (accept(u'='))
                par.defaultValue = expression();
            if (par.min > par.max)
                fail(QStringLiteral("campo di valori vuoto"));
            m_p.parameters.append(par);
            if (peek() != u']')
                expect(u',');
        }
    }

    int add(const Expr &e)
    {
        m_p.exprs.append(e);
        return int(m_p.exprs.size()) - 1;
    }
    int binary(Expr::Op op, int a, int b)
    {
        Expr e;
        e.op = op;
        e.a = a;
        e.b = b;
        return add(e);
    }

    int expression()
    {
        if (++m_depth > 64) {
            fail(QStringLiteral("espressione troppo profonda"));
            return add(Expr());
        }
        const int e = logicalOr();
        --m_depth;
        return e;
    }
    int logicalOr()
    {
        int a = logicalAnd();
        while (m_error.isEmpty() && m_t.mid(m_i, 2) == QLatin1String("||")) {
            m_i += 2;
            a = binary(Expr::LogicalOr, a, logicalAnd());
        }
        return a;
    }
    int logicalAnd()
    {
        int a = bitOr();
        while (m_error.isEmpty() && peek() == u'&' && m_t.mid(m_i, 2) == QLatin1String("&&")) {
            m_i += 2;
            a = binary(Expr::LogicalAnd, a, bitOr());
        }
        return a;
    }
    int bitOr()
    {
        int a = bitXor();
        while (m_error.isEmpty() && peek() == u'|' && m_t.mid(m_i, 2) != QLatin1String("||")) {
            ++m_i;
            a = binary(Expr::Or, a, bitXor());
        }
        return a;
    }
    int bitXor()
    {
        int a = bitAnd();
        while (m_error.isEmpty() && accept(u'^'))
            a = binary(Expr::Xor, a, bitAnd());
        return a;
    }
    int bitAnd()
    {
        int a = equality();
        while (m_error.isEmpty() && peek() == u'&' && m_t.mid(m_i, 2) != QLatin1String("&&")) {
            ++m_i;
            a = binary(Expr::And, a, equality());
        }
        return a;
    }
    int equality()
    {
        int a = comparison();
        while (m_error.isEmpty()) {
            skip();
            const QString two = m_t.mid(m_i, 2);
            if (two != QLatin1String("==") && two != QLatin1String("!="))
                break;
            m_i += 2;
            a = binary(two == QLatin1String("==") ? Expr::Eq : Expr::Ne, a, comparison());
        }
        return a;
    }
    int comparison()
    {
        int a = shift();
        while (m_error.isEmpty()) {
            skip();
            const QString two = m_t.mid(m_i, 2);
            Expr::Op op;
            if (two == QLatin1String("<=") || two == QLatin1String(">=")) {
                op = two[0] == u'<' ? Expr::Le : Expr::Ge;
                m_i += 2;
            } else if ((peek() == u'<' || peek() == u'>') && two != QLatin1String("<<")
                && two != QLatin1String(">>")) {
                op = peek() == u'<' ? Expr::Lt : Expr::Gt;
                ++m_i;
            } else {
                break;
            }
            a = binary(op, a, shift());
        }
        return a;
    }
    int shift()
    {
        int a = sum();
        while (m_error.isEmpty()) {
            skip();
            const QString two = m_t.mid(m_i, 2);
            if (two != QLatin1String("<<") && two != QLatin1String(">>"))
                break;
            m_i += 2;
            a = binary(two == QLatin1String("<<") ? Expr::Shl : Expr::Shr, a, sum());
        }
        return a;
    }
    int sum()
    {
        int a = product();
        while (m_error.isEmpty() && (peek() == u'+' || peek() == u'-')) {
            const bool plus = m_t[m_i++] == u'+';
            a = binary(plus ? Expr::Add : Expr::Sub, a, product());
        }
        return a;
    }
    int product()
    {
        int a = power();
        while (m_error.isEmpty()) {
            const QChar c = peek();
            if (c == u'*' && m_t.mid(m_i, 2) == QLatin1String("**"))
                break;
            if (c != u'*' && c != u'/' && c != u'%')
                break;
            ++m_i;
            a = binary(c == u'*' ? Expr::Mul : c == u'/' ? Expr::Div : Expr::Mod, a, power());
        }
        return a;
    }
    int power()
    {
        const int a = unary();
        if (m_error.isEmpty() && peek() == u'*' && m_t.mid(m_i, 2) == QLatin1String("**")) {
            m_i += 2;
            return binary(Expr::Pow, a, power());
        }
        return a;
    }
    int unary()
    {
        const QChar c = peek();
        Expr::Op op;
        if (c == u'-')
            op = Expr::Negate;
        else if (c == u'~')
            op = Expr::Complement;
        else if (c == u'!')
            op = Expr::Not;
        else if (c == u'#')
            op = Expr::BitCount;
        else
            return field();
        ++m_i;
        Expr e;
        e.op = op;
        e.a = unary();
        return add(e);
    }
    // A primary, or a bit field of it: a:w, a:w:o, a::o.
    int field()
    {
        const int a = primary();
        if (m_error.isEmpty() && peek() == u':') {
            ++m_i;
            Expr e;
            e.a = a;
            if (accept(u':')) {
                e.op = Expr::Rest;
                e.c = primary();
            } else {
                e.op = Expr::Field;
                e.b = primary();
                if (accept(u':'))
                    e.c = primary();
            }
            return add(e);
        }
        return a;
    }
    int primary()
    {
        const QChar c = peek();
        Expr e;
        if (c == u'(') {
            ++m_i;
            const int inner = expression();
            expect(u')');
            return inner;
        }
        if (c.isLetter()) {
            e.op = Expr::Name;
            e.value = nameOf(identifier());
            return add(e);
        }
        if (atNumber()) {
            const double v = number();
            if (v != std::floor(v))
                fail(QStringLiteral("atteso un numero intero"));
            e.op = Expr::Number;
            e.value = qint64(v);
            return add(e);
        }
        fail(QStringLiteral("atteso un valore"));
        return add(e);
    }

    IrResult<Protocol> finish()
    {
        skip();
        if (m_error.isEmpty() && m_i < m_t.size())
            fail(QStringLiteral("testo in più"));
        if (!m_error.isEmpty())
            return IrResult<Protocol>::failure(m_error);
        return m_p;
    }

    // The top stream as intro, repeat part and ending.
    void split()
    {
        const Stream &top = m_p.streams[0];
        if (top.repeat == Stream::Star || top.repeat == Stream::Plus) {
            m_p.repeatWhole = true;
            m_p.introEnd = 0;
            return;
        }
        m_p.introEnd = int(top.items.size());
        for (qsizetype i = 0; i < top.items.size(); ++i) {
            const Item &it = top.items[i];
            if (it.kind == Item::Stream
                && (m_p.streams[it.stream].repeat == Stream::Star
                    || m_p.streams[it.stream].repeat == Stream::Plus)) {
                m_p.introEnd = int(i);
                m_p.repeatItem = int(i);
                return;
            }
        }
    }

    const QString &m_t;
    qsizetype m_i = 0;
    int m_depth = 0;
    Protocol m_p;
    QString m_error;
};

qint64 mask(qint64 width)
{
    return width >= 63 ? -1 : width <= 0 ? 0 : (qint64(1) << width) - 1;
}

quint64 reverseBits(quint64 value, int width)
{
    quint64 out = 0;
    for (int b = 0; b < width; ++b)
        out |= ((value >> b) & 1) << (width - 1 - b);
    return out;
}

// Durations as they go out, neighbours of one kind joined and silence before
// the first mark dropped; edges rounded on the time since the start so no
// rounding adds up.
class Out
{
public:
    static constexpr qsizetype maxDurations = 1 << 20;
    Out() { m_d.reserve(160); }

    void add(double signedUs)
    {
        const bool mark = signedUs > 0;
        const double us = std::fabs(signedUs);
        if (us <= 0 || m_d.size() >= maxDurations)
            return;
        if (m_d.isEmpty() && !mark)
            return;
        if (!m_d.isEmpty() && (m_d.size() % 2 == 1) == mark)
            m_d.last() += us;
        else
            m_d.append(us);
        total += us;
    }
    QList<int> take() const
    {
        QList<int> out;
        out.reserve(m_d.size() + 1);
        double t = 0;
        qint64 done = 0;
        for (double d : m_d) {
            t += d;
            const qint64 edge = std::llround(t);
            out.append(int(qBound<qint64>(qint64(1), edge - done, qint64(100000000))));
            done += out.last();
        }
        return out;
    }
    double total = 0;

private:
    QList<double> m_d;
};

// What one rendering or reading may do at most: a text that is no
// protocol's (streams repeated inside repeats) ends there.
constexpr int stepBudget = 1 << 20;

struct Renderer
{
    const Protocol &p;
    Values &v;
    Out out;
    int steps = stepBudget;

    quint64 pending = 0; // bits waiting for a symbol of several bits
    int pendingBits = 0;

    void symbol(const BitSpec &coding, int value)
    {
        for (double d : coding.symbols[value])
            out.add(d);
    }

    void bits(const Item &it, int bitspec)
    {
        const BitSpec &coding = p.bitspecs[bitspec];
        qint64 value = evaluate(p, it.value, v);
        if (it.complement)
            value = ~value;
        qint64 width = evaluate(p, it.width, v);
        const bool reversed = width < 0;
        width = qMin<qint64>(qAbs(width), 63);
        const qint64 offset
            = it.offset >= 0 ? qBound<qint64>(qint64(0), evaluate(p, it.offset, v), qint64(63)) : 0;
        const quint64 field = quint64(value >> offset) & quint64(mask(width));
        const bool msb = p.msb != reversed;
        const int k = coding.bitsPerSymbol;
        // Fields run together: a symbol of several bits may take the end of
        // one and the start of the next, most significant first.
        const quint64 ordered = msb ? field : reverseBits(field, int(width));
        if (k == 1) {
            for (int b = int(width) - 1; b >= 0; --b)
                symbol(coding, int((ordered >> b) & 1));
            return;
        }
        pending = (pending << width) | ordered;
        pendingBits += int(width);
        while (pendingBits >= k) {
            pendingBits -= k;
            symbol(coding, int((pending >> pendingBits) & ((1u << k) - 1)));
        }
    }

    void items(const QList<Item> &list, int from, int to, int bitspec)
    {
        double extentStart = out.total;
        for (int i = from; i < to && --steps > 0; ++i) {
            const Item &it = list[i];
            switch (it.kind) {
            case Item::Flash:
                out.add(it.us);
                break;
            case Item::Gap:
                out.add(-it.us);
                break;
            case Item::Extent:
                out.add(-qMax(0.0, it.us - (out.total - extentStart)));
                extentStart = out.total;
                break;
            case Item::Bits:
                bits(it, bitspec);
                break;
            case Item::Assign:
                v.v[it.name] = evaluate(p, it.value, v);
                v.set[it.name] = true;
                break;
            case Item::Stream:
                stream(it.stream, bitspec);
                break;
            }
        }
    }

    void stream(int s, int bitspec)
    {
        const Stream &st = p.streams[s];
        const int coding = st.bitspec >= 0 ? st.bitspec : bitspec;
        const int times = st.repeat == Stream::Count ? st.count : 1;
        for (int t = 0; t < times && steps > 0; ++t)
            items(st.items, 0, int(st.items.size()), coding);
    }
};

bool hasDurations(const Protocol &p, const QList<Item> &list, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const Item &it = list[i];
        if (it.kind == Item::Flash || it.kind == Item::Bits || it.kind == Item::Extent
            || it.kind == Item::Gap)
            return true;
        if (it.kind == Item::Stream) {
            const Stream &s = p.streams[it.stream];
            if (hasDurations(p, s.items, 0, int(s.items.size())))
                return true;
        }
    }
    return false;
}

// How far a received duration may be from the one sent: a receiver moves
// each edge by up to about 50 us and stretches marks (shrinking spaces) by up
// to about 200 us; timings differ by a few per cent between remotes.
double tolerance(double us)
{
    return 250 + us / 25;
}

// Reads the received durations as the protocol's elements go by. Where the
// protocol's bit coding lets neighbours of one kind join (biphase), an element
// may take only part of a received duration.
struct Reader
{
    const QList<int> *list;
    bool joins = false;
    double unit = 0; // the shortest element a neighbour may add
    int i = 0;
    double used = 0;
    double nominal = 0; // what the protocol sent so far
    double error = 0;

    // `open`: a gap the protocol's next gap joins, so a longer received gap
    // is taken in part.
    bool take(double signedUs, bool open = false)
    {
        const QList<int> &d = *list;
        const bool mark = signedUs > 0;
        const double us = std::fabs(signedUs);
        if (us <= 0)
            return true;
        nominal += us;
        if (i >= d.size())
            return !mark; // the signal ends in the gap
        const bool atMark = i % 2 == 0;
        if (atMark != mark)
            return !mark && i == 0 && used == 0; // silence before the first mark
        const double rest = d[i] - used;
        // The signal's last space, shorter than the protocol's: the capture
        // ended there.
        if (!mark && i == d.size() - 1 && rest < us) {
            ++i;
            used = 0;
            return true;
        }
        if (!mark && us >= longGapUs) {
            if (rest < 0.4 * us && i != d.size() - 1)
                return false;
            ++i;
            used = 0;
            return true;
        }
        const double tol = tolerance(us);
        if (open && !mark && rest > us + tol) {
            used += us;
            return true;
        }
        // Whole, or joined with what comes next: whichever is nearer.
        if (!joins || std::fabs(rest - us) <= std::fabs(rest - (us + unit))) {
            if (std::fabs(rest - us) > tol)
                return false;
            error += std::fabs(rest - us);
            ++i;
            used = 0;
            return true;
        }
        used += us;
        return true;
    }
};

bool closesOnGap(const BitSpec &coding)
{
    for (const auto &symbol : coding.symbols) {
        if (symbol.isEmpty() || symbol.last() > 0)
            return false;
    }
    return true;
}

bool joinsNeighbours(const Protocol &p)
{
    for (const BitSpec &coding : p.bitspecs) {
        for (const auto &a : coding.symbols) {
            for (const auto &b : coding.symbols) {
                if (!a.isEmpty() && !b.isEmpty() && (a.last() > 0) == (b.first() > 0))
                    return true;
            }
        }
    }
    return false;
}

double shortestElement(const Protocol &p)
{
    double unit = 0;
    for (const BitSpec &coding : p.bitspecs) {
        for (const auto &symbol : coding.symbols) {
            for (double e : symbol)
                unit = unit == 0 ? std::fabs(e) : qMin(unit, std::fabs(e));
        }
    }
    return unit;
}

// A receiver stretches marks and shrinks the spaces after them, but leaves
// where marks start (the period of a mark and its space) alone but for
// jitter. Where a biphase code's period is two or four half-bits, the mark
// is one or two of them, however stretched.
QList<int> onGrid(const Protocol &p, QList<int> d)
{
    const double unit = p.unit;
    if (unit <= 0)
        return d;
    // A period of four units is two and two only where every half-bit is
    // one unit: RC6's double-length toggle makes it a one and a three too.
    bool pure = true;
    for (const BitSpec &coding : p.bitspecs) {
        for (const auto &symbol : coding.symbols) {
            for (double e : symbol)
                pure = pure && std::fabs(std::fabs(e) - unit) <= 1;
        }
    }
    // One receiver stretches every mark by about as much: that much (the
    // median of how far each mark is from a whole number of units) goes back
    // to the spaces.
    QList<double> offsets;
    for (qsizetype i = 0; i + 1 < d.size(); i += 2) {
        const double units = qMax(1.0, std::round(d[i] / unit));
        offsets.append(d[i] - units * unit);
    }
    if (offsets.size() >= 3) {
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        const int stretch = int(std::lround(offsets[offsets.size() / 2]));
        for (qsizetype i = 0; i + 1 < d.size(); i += 2) {
            if (d[i] - stretch > 0 && d[i + 1] + stretch > 0) {
                d[i] -= stretch;
                d[i + 1] += stretch;
            }
        }
    }
    for (qsizetype i = 0; i + 1 < d.size(); i += 2) {
        const double period = double(d[i]) + d[i + 1];
        if (d[i + 1] >= longGapUs || i + 2 == d.size())
            continue; // a gap, or the capture's end, is no period
        const qint64 halves = std::llround(period / unit);
        if (halves != 2 && !(halves == 4 && pure))
            continue;
        const int mark = int(std::lround(unit * double(halves / 2)));
        d[i + 1] = int(period) - mark;
        d[i] = mark;
    }
    return d;
}

struct Matcher
{
    const Protocol &p;
    Values &v;
    Reader &r;
    std::array<qint64, maxNames> known{}; // bits of each name already read
    int steps = stepBudget;
    // Fields whose bits the parameters make (checksums, complements, a value
    // sent twice): what was read, to hold against what they make.
    struct Check
    {
        const Item *item;
        qint64 width, offset;
        quint64 read;
    };
    QList<Check> checks{};

    quint64 carry = 0; // symbol bits not yet taken by a field
    int carryBits = 0;

    // The symbol that fits best where the reader stands, or -1. `join`: the
    // gap that follows joins a symbol's closing gap (its length, or below 0
    // for an extent, whose length is the rest).
    // Symbols read so far, and for symbols of several bits the runner-up and
    // how much worse it fitted: where checks fail, a symbol a jittered edge
    // moved to its neighbour is read again as the runner-up.
    int symbolCount = 0;
    int forcedAt = -1, forcedTo = -1;
    struct RunnerUp
    {
        int at, alternative;
        double margin;
    };
    QList<RunnerUp> runnersUp{};

    int symbol(const BitSpec &coding, double join = 0)
    {
        const int index = symbolCount++;
        int best = -1, second = -1;
        double bestScore = 0, secondScore = 0;
        Reader bestReader = r, secondReader = r;
        for (qsizetype alt = 0; alt < coding.symbols.size(); ++alt) {
            Reader trial = r;
            const double before = trial.error;
            double expected = 0, received = 0;
            bool ok = true;
            const QList<double> &elements = coding.symbols[alt];
            for (qsizetype e = 0; e < elements.size(); ++e) {
                double d = elements[e];
                const bool closing = e == elements.size() - 1 && d < 0 && join != 0;
                if (closing && join > 0)
                    d -= join;
                const int at = trial.i;
                const double used = trial.used;
                if (!trial.take(d, closing && join < 0)) {
                    ok = false;
                    break;
                }
                expected += std::fabs(d);
                received += at < trial.list->size() && trial.i != at ? (*trial.list)[at] - used
                                                                     : std::fabs(d);
            }
            if (!ok)
                continue;
            // A bit's whole period is what a receiver's stretching leaves
            // alone; the durations themselves decide a tie.
            const double score = std::fabs(received - expected) + 0.25 * (trial.error - before);
            if (best < 0 || score < bestScore) {
                second = best;
                secondScore = bestScore;
                secondReader = bestReader;
                best = int(alt);
                bestScore = score;
                bestReader = trial;
            } else if (second < 0 || score < secondScore) {
                second = int(alt);
                secondScore = score;
                secondReader = trial;
            }
        }
        if (index == forcedAt && second >= 0 && second == forcedTo) {
            r = secondReader;
            return second;
        }
        if (coding.bitsPerSymbol > 1 && second >= 0 && runnersUp.size() < 64)
            runnersUp.append({index, second, secondScore - bestScore});
        if (best >= 0)
            r = bestReader;
        return best;
    }

    bool bits(const Item &it, int bitspec, double join)
    {
        const BitSpec &coding = p.bitspecs[bitspec];
        qint64 width = evaluate(p, it.width, v);
        const bool reversed = width < 0;
        width = qMin<qint64>(qAbs(width), 63);
        const qint64 offset
            = it.offset >= 0 ? qBound<qint64>(qint64(0), evaluate(p, it.offset, v), qint64(63)) : 0;
        const int k = coding.bitsPerSymbol;
        while (carryBits < width) {
            const int s = symbol(coding, carryBits + k >= width ? join : 0);
            if (s < 0)
                return false;
            carry = (carry << k) | quint64(s);
            carryBits += k;
        }
        carryBits -= int(width);
        quint64 field = (carry >> carryBits) & quint64(mask(width));
        if (p.msb == reversed)
            field = reverseBits(field, int(width));
        const qint64 m = mask(width) << offset;
        if (it.name >= 0 && p.definitions[it.name] < 0 && (known[it.name] & m) != m) {
            const qint64 value = (it.complement ? ~qint64(field) : qint64(field)) << offset;
            const qint64 fresh = m & ~known[it.name];
            v.v[it.name] = (v.v[it.name] & ~fresh) | (value & fresh);
            known[it.name] |= m;
            v.set[it.name] = true;
        } else if (checks.size() < 256) {
            checks.append({&it, width, offset, field});
        }
        return true;
    }

    bool items(const QList<Item> &list, int from, int to, int bitspec)
    {
        double extentStart = r.nominal;
        for (int i = from; i < to; ++i) {
            if (--steps <= 0)
                return false;
            const Item &it = list[i];
            bool ok = true;
            switch (it.kind) {
            case Item::Flash:
                ok = r.take(it.us);
                break;
            case Item::Gap:
                ok = r.take(-it.us);
                break;
            case Item::Extent:
                ok = r.take(-qMax(longGapUs, it.us - (r.nominal - extentStart)));
                extentStart = r.nominal;
                break;
            case Item::Bits: {
                // The field's closing gap and a gap right after it are one.
                double join = 0;
                const Item *next
                    = i + 1 < to && closesOnGap(p.bitspecs[bitspec]) ? &list[i + 1] : nullptr;
                if (next && next->kind == Item::Gap) {
                    join = next->us;
                    r.nominal += next->us;
                    ++i;
                } else if (next && next->kind == Item::Extent) {
                    join = -1;
                }
                ok = bits(it, bitspec, join);
                break;
            }
            case Item::Assign:
                if (!known[it.name]) {
                    v.v[it.name] = evaluate(p, it.value, v);
                    v.set[it.name] = true;
                }
                break;
            case Item::Stream: {
                const Stream &st = p.streams[it.stream];
                const int coding = st.bitspec >= 0 ? st.bitspec : bitspec;
                const int times = st.repeat == Stream::Count ? st.count : 1;
                for (int t = 0; t < times && ok; ++t)
                    ok = items(st.items, 0, int(st.items.size()), coding);
                break;
            }
            }
            if (!ok)
                return false;
        }
        return true;
    }
};

// Runs `part` of the protocol through `visit(items, from, to, bitspec)`.
template <class Visit> bool walk(const Protocol &p, Part part, Visit visit)
{
    const Stream &top = p.streams[0];
    const int all = int(top.items.size());
    if (p.repeatWhole)
        return visit(top.items, 0, all, 0);
    if (p.repeatItem < 0)
        return part == Part::First && visit(top.items, 0, all, 0);
    const Stream &repeat = p.streams[top.items[p.repeatItem].stream];
    const int coding = repeat.bitspec >= 0 ? repeat.bitspec : 0;
    const int repeatAll = int(repeat.items.size());
    if (part == Part::Repeat)
        return visit(repeat.items, 0, repeatAll, coding);
    if (!visit(top.items, 0, p.introEnd, 0))
        return false;
    if (repeat.repeat == Stream::Plus || !hasDurations(p, top.items, 0, p.introEnd))
        return visit(repeat.items, 0, repeatAll, coding);
    return true;
}

} // namespace

IrResult<Protocol> parse(const QString &text)
{
    auto parsed = Parser(text).run();
    if (!parsed)
        return parsed;
    Protocol &p = parsed.value();
    Values values(int(p.names.size()));
    for (const Parameter &par : p.parameters) {
        values.v[par.name] = par.min;
        values.set[par.name] = true;
    }
    const qsizetype first = render(p, Part::First, values).size();
    p.window = int(qMin<qsizetype>(2 * first + 32, 4096));
    p.joins = joinsNeighbours(p);
    p.unit = shortestElement(p);
    return parsed;
}

QString addExpression(Protocol &p, const QString &text, int *expr)
{
    auto r = Parser(text, p).oneExpression(expr);
    if (!r)
        return r.error();
    p = std::move(r.value());
    return {};
}

QString addAssignments(Protocol &p, const QString &text, QList<QPair<int, int>> *out)
{
    auto r = Parser(text, p).assignments(out);
    if (!r)
        return r.error();
    p = std::move(r.value());
    return {};
}

qint64 evaluate(const Protocol &p, int index, const Values &values)
{
    if (index < 0 || index >= p.exprs.size())
        return 0;
    const Expr &e = p.exprs[index];
    auto a = [&] { return evaluate(p, e.a, values); };
    auto b = [&] { return evaluate(p, e.b, values); };
    auto shiftBy = [](qint64 s) { return int(qBound<qint64>(qint64(0), s, qint64(63))); };
    switch (e.op) {
    case Expr::Number:
        return e.value;
    case Expr::Name: {
        const int n = int(e.value);
        if (n >= 0 && n < maxNames && values.set[n])
            return values.v[n];
        // A definition refers to names, never back to itself through them
        // in the table; a fuzzed text may, so the depth is bounded.
        static thread_local int depth = 0;
        if (p.definitions.value(n, -1) < 0 || depth > 32)
            return 0;
        ++depth;
        const qint64 v = evaluate(p, p.definitions[n], values);
        --depth;
        return v;
    }
    case Expr::Negate:
        return qint64(0ull - quint64(a()));
    case Expr::Complement:
        return ~a();
    case Expr::Not:
        return a() == 0;
    case Expr::BitCount:
        return std::popcount(quint64(a()));
    case Expr::Add:
        return qint64(quint64(a()) + quint64(b()));
    case Expr::Sub:
        return qint64(quint64(a()) - quint64(b()));
    case Expr::Mul:
        return qint64(quint64(a()) * quint64(b()));
    case Expr::Div: {
        const qint64 d = b();
        return d == 0 || (d == -1) ? 0 : a() / d;
    }
    case Expr::Mod: {
        const qint64 d = b();
        return d == 0 || d == -1 ? 0 : a() % d;
    }
    case Expr::Pow: {
        const qint64 base = a();
        qint64 n = qBound<qint64>(qint64(0), b(), qint64(64));
        quint64 r = 1;
        while (n-- > 0)
            r *= quint64(base);
        return qint64(r);
    }
    case Expr::Shl:
        return qint64(quint64(a()) << shiftBy(b()));
    case Expr::Shr:
        return a() >> shiftBy(b());
    case Expr::And:
        return a() & b();
    case Expr::Or:
        return a() | b();
    case Expr::Xor:
        return a() ^ b();
    case Expr::Eq:
        return a() == b();
    case Expr::Ne:
        return a() != b();
    case Expr::Lt:
        return a() < b();
    case Expr::Le:
        return a() <= b();
    case Expr::Gt:
        return a() > b();
    case Expr::Ge:
        return a() >= b();
    case Expr::LogicalAnd:
        return a() && b();
    case Expr::LogicalOr:
        return a() || b();
    case Expr::Conditional:
        return a() ? b() : evaluate(p, e.c, values);
    case Expr::Field:
        return (a() >> (e.c >= 0 ? shiftBy(evaluate(p, e.c, values)) : 0)) & mask(b());
    case Expr::Rest:
        return a() >> shiftBy(evaluate(p, e.c, values));
    }
    return 0;
}

QList<int> render(const Protocol &p, Part part, Values &values)
{
    Renderer r{p, values, {}};
    walk(p, part, [&](const QList<Item> &list, int from, int to, int coding) {
        r.items(list, from, to, coding);
        return true;
    });
    return r.out.take();
}

std::optional<Match> match(
    const Protocol &p, Part part, const QList<int> &d, int start, const Values *given, double worse)
{
    const qsizetype n = p.names.size();
    Values values = given ? *given : Values(int(n));
    if (!given) {
        // Read the bits the protocol's fields carry; where the checks fail,
        // read again with one symbol its runner-up, the likeliest first.
        const QList<int> window = d.mid(start, p.window);
        const QList<int> rest = p.joins ? onGrid(p, window) : window;
        auto read = [&](int forcedAt, int forcedTo, QList<Matcher::RunnerUp> *runnersUp,
                        bool *giveUp) -> std::optional<Values> {
            Values found{int(n)};
            Reader reader{&rest, p.joins, p.unit};
            Matcher m{p, found, reader};
            m.forcedAt = forcedAt;
            m.forcedTo = forcedTo;
            if (!walk(p, part, [&](const QList<Item> &list, int from, int to, int coding) {
                    return m.items(list, from, to, coding);
                })) {
                *giveUp = true;
                return std::nullopt;
            }
            if (runnersUp)
                *runnersUp = m.runnersUp;
            if (reader.nominal > 0 && reader.error / reader.nominal > worse) {
                *giveUp = true;
                return std::nullopt;
            }
            // Only the parameters stand: what the frame carries is rebuilt
            // from them below and compared whole.
            Values params{int(n)};
            for (const Parameter &par : p.parameters) {
                if (m.known[par.name] == 0 && !found.set[par.name]) {
                    params.v[par.name]
                        = par.defaultValue >= 0 ? evaluate(p, par.defaultValue, params) : par.min;
                } else {
                    params.v[par.name] = found.v[par.name];
                }
                params.set[par.name] = true;
            }
            for (const Parameter &par : p.parameters) {
                if (params.v[par.name] < par.min || params.v[par.name] > par.max)
                    return std::nullopt;
            }
            // Every checksum, complement and repeated value read as the
            // parameters make it, bit for bit: a timing within tolerance is
            // not enough where symbols lie close (XMP's are 136 us apart).
            Values checking = params;
            for (int name = 0; name < int(n); ++name) {
                if (!checking.set[name] && found.set[name]) {
                    checking.v[name] = found.v[name];
                    checking.set[name] = true;
                }
            }
            for (const Matcher::Check &c : m.checks) {
                qint64 value = evaluate(p, c.item->value, checking);
                if (c.item->complement)
                    value = ~value;
                if ((quint64(value >> c.offset) & quint64(mask(c.width))) != c.read)
                    return std::nullopt;
            }
            return params;
        };
        QList<Matcher::RunnerUp> runnersUp;
        bool giveUp = false;
        std::optional<Values> params = read(-1, -1, &runnersUp, &giveUp);
        if (!params && !giveUp) {
            std::sort(runnersUp.begin(), runnersUp.end(),
                [](const Matcher::RunnerUp &a, const Matcher::RunnerUp &b) {
                    return a.margin < b.margin;
                });
            for (qsizetype t = 0; t < qMin<qsizetype>(runnersUp.size(), 6) && !params; ++t) {
                bool ignored = false;
                params = read(runnersUp[t].at, runnersUp[t].alternative, nullptr, &ignored);
            }
        }
        if (!params)
            return std::nullopt;
        values = *params;
    }
    Values rendering = values;
    const QList<int> expected = render(p, part, rendering);
    if (expected.isEmpty())
        return std::nullopt;
    double off = 0, sent = 0, header = 0;
    int count = 0;
    for (qsizetype k = 0; k < expected.size(); ++k) {
        const qsizetype at = start + k;
        const double e = expected[k];
        const bool gap = k % 2 == 1;
        if (at >= d.size()) {
            if (gap && k == expected.size() - 1)
                break; // the signal ends in the gap
            return std::nullopt;
        }
        const double r = d[at];
        ++count;
        if (gap && at == d.size() - 1 && (r < e || k == expected.size() - 1))
            continue; // the capture ended in this gap
        if (gap && e >= longGapUs) {
            if (r < 0.4 * e && at != d.size() - 1)
                return std::nullopt;
            continue;
        }
        if (std::fabs(r - e) > tolerance(e))
            return std::nullopt;
        off += std::fabs(r - e);
        sent += e;
        // Long marks and spaces (headers) a receiver barely changes in
        // proportion: they tell protocols alike but for their timing apart.
        if (e >= 2000)
            header += std::fabs(r - e) / e;
    }
    // The values as rendering left them carry on into the repeats.
    return Match{rendering, count, (sent > 0 ? off / sent : 0) + header};
}

} // namespace Irp
