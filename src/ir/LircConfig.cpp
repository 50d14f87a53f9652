#include "ir/LircConfig.h"

#include "ir/DurationBuilder.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <climits>

namespace {

using Fail = IrResult<QList<LircRemote>>;

// Ten seconds: longer than any code or gap, short enough that a remote's
// durations added up stay far from overflowing.
constexpr quint64 maxDurationUs = 10000000;

QString lineError(int line, const QString &what)
{
    return QStringLiteral("lircd.conf, riga %1: %2").arg(line).arg(what);
}

// The words of a line up to a comment: a "#" where a word starts begins
// one, as LIRC reads it, so "#  0x178E" is never a button.
QStringList wordsOf(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    if (line.trimmed().startsWith(QLatin1Char('#')))
        return {};
    const QStringList all = line.split(blanks, Qt::SkipEmptyParts);
    QStringList words;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i].startsWith(QLatin1Char('#')))
            break;
        words.append(all[i]);
    }
    return words;
}

// LIRC writes numbers in decimal or, with 0x, in hexadecimal.
std::optional<quint64> number(const QString &word)
{
    bool ok = false;
    quint64 v = 0;
    if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = word.mid(2).toULongLong(&ok, 16);
    else
        v = word.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

const QSet<QString> &ignoredWords()
{
    // Receiving matters only: how LIRC matches what it hears, which driver it
    // uses, how it treats held buttons.
    static const QSet<QString> words{QStringLiteral("eps"), QStringLiteral("aeps"),
        QStringLiteral("duty_cycle"), QStringLiteral("ignore_mask"),
        QStringLiteral("min_code_repeat"), QStringLiteral("suppress_repeat"),
        QStringLiteral("manual_sort"), QStringLiteral("driver"), QStringLiteral("serial_mode"),
        QStringLiteral("baud"), QStringLiteral("repeat_gap"), QStringLiteral("toggle_mask")};
    return words;
}

} // namespace

namespace LircConfig {

IrResult<QList<LircRemote>> parse(const QString &text)
{
    QList<LircRemote> remotes;
    enum { Outside, InRemote, InCodes, InRaw, Skipping } where = Outside;
    LircRemote remote;
    int toggleBit = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        const QStringList w = wordsOf(lines[n]);
        if (w.isEmpty())
            continue;
        const QString key = w[0].toLower();
        // A remote this tool cannot read is left out whole, with why; the
        // others are read.
        auto fault = [&](const QString &why) {
            remote.fault = why;
            where = Skipping;
        };
        if (where == Skipping) {
            if (key == QLatin1String("end") && w.value(1).toLower() == QLatin1String("remote")) {
                remotes.append(remote);
                where = Outside;
            }
            continue;
        }
        auto values = [&](int count, QList<quint64> *out) -> QString {
            if (w.size() - 1 < count)
                return lineError(
                    lineNo, QStringLiteral("\"%1\" vuole %2 valori").arg(w[0]).arg(count));
            for (int i = 1; i <= count; ++i) {
                const auto v = number(w[i]);
                if (!v)
                    return lineError(lineNo, QStringLiteral("\"%1\" non è un numero").arg(w[i]));
                out->append(*v);
            }
            return {};
        };
        if (where == Outside) {
            if (key == QLatin1String("begin") && w.size() >= 2
                && w[1].toLower() == QLatin1String("remote")) {
                remote = LircRemote();
                remote.line = lineNo;
                toggleBit = 0;
                where = InRemote;
                continue;
            }
            return Fail::failure(lineError(lineNo,
                QStringLiteral("atteso \"begin remote\", "
                               "trovato \"%1\"")
                    .arg(w[0])));
        }
        if (where == InCodes || where == InRaw) {
            // "End" followed by a code is a button.
            const bool endButton = where == InCodes && w.size() == 2 && number(w[1]).has_value();
            if (key == QLatin1String("end") && !endButton) {
                const QString what = w.value(1).toLower();
                if ((where == InCodes && what == QLatin1String("codes"))
                    || (where == InRaw && what == QLatin1String("raw_codes"))) {
                    where = InRemote;
                    continue;
                }
                {
                    fault(lineError(lineNo,
                        QStringLiteral("\"%1\" fuori posto").arg(w.join(QLatin1Char(' ')))));
                    continue;
                }
            }
            if (where == InCodes) {
                if (w.size() < 2) {
                    fault(lineError(
                        lineNo, QStringLiteral("il tasto \"%1\" non ha codice").arg(w[0])));
                    continue;
                }
                if (w.size() > 2) {
                    fault(lineError(lineNo,
                        QStringLiteral("il tasto \"%1\" ha più codici: non gestito").arg(w[0])));
                    continue;
                }
                const auto code = number(w[1]);
                if (!code) {
                    fault(lineError(lineNo, QStringLiteral("\"%1\" non è un numero").arg(w[1])));
                    continue;
                }
                remote.buttons.append({w[0], *code, {}, lineNo});
                continue;
            }
            if (key == QLatin1String("name")) {
                if (w.size() < 2) {
                    fault(lineError(lineNo, QStringLiteral("tasto senza nome")));
                    continue;
                }
                remote.buttons.append({w[1], 0, {}, lineNo});
                continue;
            }
            if (remote.buttons.isEmpty()) {
                fault(lineError(lineNo, QStringLiteral("durate prima del nome di un tasto")));
                continue;
            }
            for (const QString &word : w) {
                const auto v = number(word);
                if (!v || *v == 0 || *v > maxDurationUs) {
                    fault(lineError(lineNo, QStringLiteral("durata \"%1\" non valida").arg(word)));
                    continue;
                }
                remote.buttons.last().durations.append(int(*v));
            }
            continue;
        }
        // In a remote.
        QList<quint64> v;
        QString error;
        if (key == QLatin1String("begin")) {
            const QString what = w.value(1).toLower();
            if (what == QLatin1String("codes")) {
                where = InCodes;
            } else if (what == QLatin1String("raw_codes")) {
                remote.encoding = LircRemote::Raw;
                where = InRaw;
            } else {
                {
                    fault(lineError(lineNo,
                        QStringLiteral("\"%1\" fuori posto").arg(w.join(QLatin1Char(' ')))));
                    continue;
                }
            }
            continue;
        }
        if (key == QLatin1String("end")) {
            if (w.value(1).toLower() != QLatin1String("remote")) {
                fault(lineError(
                    lineNo, QStringLiteral("\"%1\" fuori posto").arg(w.join(QLatin1Char(' ')))));
                continue;
            }
            const int all = remote.preDataBits + remote.bits + remote.postDataBits;
            if (all > 64) {
                fault(lineError(remote.line,
                    QStringLiteral("il telecomando \"%1\" ha %2 bit, più di 64")
                        .arg(remote.name)
                        .arg(all)));
                continue;
            }
            if (toggleBit > 0 && toggleBit <= all)
                remote.toggleMask = quint64(1) << (all - toggleBit);
            if (remote.encoding == LircRemote::Rc6 && remote.rc6Mask == 0 && toggleBit > 0
                && toggleBit <= all)
                remote.rc6Mask = quint64(1) << (all - toggleBit);
            // LIRC doubles the masked bits of any parametric remote that has
            // a mask, so such a remote is biphase whatever its flags.
            if (remote.rc6Mask != 0 && remote.encoding != LircRemote::Raw)
                remote.encoding = LircRemote::Rc6;
            remotes.append(remote);
            where = Outside;
            continue;
        }
        if (key == QLatin1String("name")) {
            remote.name = w.mid(1).join(QLatin1Char(' '));
            continue;
        }
        if (key == QLatin1String("flags")) {
            const QStringList flags
                = w.mid(1).join(QString()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
            for (const QString &f : flags) {
                const QString flag = f.toUpper();
                if (flag == QLatin1String("SPACE_ENC"))
                    remote.encoding = LircRemote::SpaceEnc;
                else if (flag == QLatin1String("RC5") || flag == QLatin1String("SHIFT_ENC"))
                    remote.encoding = LircRemote::ShiftEnc;
                else if (flag == QLatin1String("RC6"))
                    remote.encoding = LircRemote::Rc6;
                else if (flag == QLatin1String("RAW_CODES"))
                    remote.encoding = LircRemote::Raw;
                else if (flag == QLatin1String("CONST_LENGTH"))
                    remote.constLength = true;
                else if (flag == QLatin1String("REVERSE"))
                    remote.reverse = true;
                else if (flag == QLatin1String("NO_HEAD_REP")
                    || flag == QLatin1String("NO_FOOT_REP")
                    || flag == QLatin1String("REPEAT_HEADER"))
                    continue; // they change repeats only, which a press here does not hold
                else if (flag == QLatin1String("RCMM") || flag == QLatin1String("XMP")
                    || flag == QLatin1String("GRUNDIG") || flag == QLatin1String("BO")
                    || flag == QLatin1String("SERIAL") || flag == QLatin1String("SPACE_FIRST")
                    || flag == QLatin1String("GOLDSTAR")) {
                    fault(lineError(lineNo, QStringLiteral("codifica %1 non gestita").arg(f)));
                    continue;
                } else {
                    fault(lineError(lineNo, QStringLiteral("flag sconosciuto \"%1\"").arg(f)));
                    continue;
                }
            }
            continue;
        }
        struct Pair
        {
            const char *word;
            int *first, *second;
        };
        const Pair pairs[] = {{"header", &remote.headerPulse, &remote.headerSpace},
            {"one", &remote.onePulse, &remote.oneSpace},
            {"zero", &remote.zeroPulse, &remote.zeroSpace},
            {"pre", &remote.prePulse, &remote.preSpace},
            {"post", &remote.postPulse, &remote.postSpace},
            {"repeat", &remote.repeatPulse, &remote.repeatSpace}};
        bool done = false;
        for (const Pair &p : pairs) {
            if (key == QLatin1String(p.word)) {
                error = values(2, &v);
                if (error.isEmpty() && qMax(v[0], v[1]) > maxDurationUs)
                    error = lineError(
                        lineNo, QStringLiteral("durata %1 troppo grande").arg(qMax(v[0], v[1])));
                if (error.isEmpty()) {
                    *p.first = int(v[0]);
                    *p.second = int(v[1]);
                }
                done = true;
            }
        }
        struct Single
        {
            const char *word;
            int *value;
        };
        const Single singles[] = {{"bits", &remote.bits}, {"plead", &remote.plead},
            {"ptrail", &remote.ptrail}, {"pre_data_bits", &remote.preDataBits},
            {"post_data_bits", &remote.postDataBits}, {"gap", &remote.gap},
            {"frequency", &remote.frequency}, {"min_repeat", &remote.minRepeat},
            {"toggle_bit", &toggleBit}, {"repeat_bit", &toggleBit}};
        for (const Single &s : singles) {
            if (key == QLatin1String(s.word)) {
                error = values(1, &v);
                if (error.isEmpty()) {
                    if (v[0] > maxDurationUs)
                        error = lineError(
                            lineNo, QStringLiteral("valore %1 troppo grande").arg(w[1]));
                    else
                        *s.value = int(v[0]);
                }
                done = true;
            }
        }
        struct Wide
        {
            const char *word;
            quint64 *value;
        };
        const Wide wides[] = {{"pre_data", &remote.preData}, {"post_data", &remote.postData},
            {"toggle_bit_mask", &remote.toggleMask}, {"rc6_mask", &remote.rc6Mask}};
        for (const Wide &s : wides) {
            if (key == QLatin1String(s.word)) {
                error = values(1, &v);
                if (error.isEmpty())
                    *s.value = v[0];
                done = true;
            }
        }
        if (!error.isEmpty()) {
            fault(error);
            continue;
        }
        if (done || ignoredWords().contains(key))
            continue;
        if (key == QLatin1String("three") || key == QLatin1String("two")
            || key == QLatin1String("foot")) {
            // Written as "0 0" by LIRC's own tools when the remote has none.
            error = values(2, &v);
            if (!error.isEmpty()) {
                fault(error);
                continue;
            }
            if (v[0] == 0 && v[1] == 0)
                continue;
            {
                fault(lineError(lineNo, QStringLiteral("\"%1\" non gestito").arg(w[0])));
                continue;
            }
        }
        {
            fault(lineError(lineNo, QStringLiteral("parola sconosciuta \"%1\"").arg(w[0])));
            continue;
        }
    }
    if (where != Outside && where != Skipping)
        remote.fault = lineError(int(lines.size()),
            QStringLiteral("manca \"end %1\"")
                .arg(where == InRemote     ? QStringLiteral("remote")
                        : where == InCodes ? QStringLiteral("codes")
                                           : QStringLiteral("raw_codes")));
    if (where != Outside)
        remotes.append(remote);
    if (remotes.isEmpty())
        return Fail::failure(QStringLiteral("lircd.conf: nessun telecomando"));
    return remotes;
}

namespace {

// LIRC's send buffer, as irsimsend renders through it: a pulse joins a
// pulse, a space a space, a space before anything is dropped, and so is the
// space that ends the code. A zero-length pulse or space (a bit of the
// `logitech` remote is "one 0 833") ends nothing: LIRC then writes two pulses
// (or spaces) one after the other, which go out as pulse and space in turn,
// and drops an entry that would end the code in a space's place, still
// counting it.
class LircSendBuffer
{
public:
    void mark(int us)
    {
        if (m_pulse > 0) {
            m_pulse += us;
            return;
        }
        if (m_space > 0) {
            add(m_space);
            m_space = 0;
        }
        m_pulse = us;
    }
    void space(int us)
    {
        if (m_d.isEmpty() && m_pulse == 0)
            return;
        if (m_space > 0) {
            m_space += us;
            return;
        }
        if (m_pulse > 0) {
            add(m_pulse);
            m_pulse = 0;
        }
        m_space = us;
    }
    // Ends the code; what it sent, the entries dropped included.
    qint64 finish()
    {
        if (m_pulse > 0)
            add(m_pulse);
        m_pulse = m_space = 0;
        if (!m_d.isEmpty() && m_d.size() % 2 == 0)
            m_d.removeLast();
        return m_sum;
    }
    void gap(int us)
    {
        if (us > 0 && !m_d.isEmpty())
            m_d.append(us);
    }
    QList<int> take() { return std::move(m_d); }

private:
    void add(qint64 us)
    {
        m_d.append(int(qMin<qint64>(us, INT_MAX)));
        m_sum += us;
    }
    QList<int> m_d;
    qint64 m_pulse = 0, m_space = 0, m_sum = 0;
};

} // namespace

IrResult<IrSignal> buttonSignal(const LircRemote &r, const LircRemote::Button &button, bool toggled)
{
    using Fail = IrResult<IrSignal>;
    IrSignal signal;
    signal.carrierHz = r.frequency > 0 ? r.frequency : 38000;
    if (r.encoding == LircRemote::Raw) {
        DurationBuilder b;
        if (button.durations.isEmpty())
            return Fail::failure(QStringLiteral("%1: tasto senza durate").arg(button.name));
        for (qsizetype i = 0; i < button.durations.size(); ++i) {
            if (i % 2 == 0)
                b.mark(button.durations[i]);
            else
                b.space(button.durations[i]);
        }
        if (button.durations.size() % 2 == 1)
            b.space(r.gap);
        signal.durations = b.take();
        return signal;
    }
    if (r.bits <= 0 || (r.onePulse + r.oneSpace) == 0 || (r.zeroPulse + r.zeroSpace) == 0)
        return Fail::failure(
            QStringLiteral("%1: il telecomando non dice come si trasmette (bit, one, zero)")
                .arg(r.name));
    LircSendBuffer b;
    const int all = r.preDataBits + r.bits + r.postDataBits;
    quint64 word = r.preData;
    word = (r.bits >= 64 ? 0 : word << r.bits)
        | (button.code & (r.bits >= 64 ? ~0ull : (1ull << r.bits) - 1));
    word = (r.postDataBits >= 64 ? 0 : word << r.postDataBits) | r.postData;
    // The toggle bits go out as the press sets them, whatever the code says.
    word = (word & ~r.toggleMask) | (toggled ? r.toggleMask : 0);

    // One field of the code word: its bits from `top` (counted from the
    // word's least significant bit) down, reversed when the remote says so.
    auto sendField = [&](int top, int count) {
        for (int k = 0; k < count; ++k) {
            const int index = r.reverse ? top - count + 1 + k : top - k;
            const bool one = (word >> index) & 1;
            const int times = (r.encoding == LircRemote::Rc6 && ((r.rc6Mask >> index) & 1)) ? 2 : 1;
            if (r.encoding == LircRemote::SpaceEnc) {
                b.mark(one ? r.onePulse : r.zeroPulse);
                b.space(one ? r.oneSpace : r.zeroSpace);
            } else if (one) {
                b.space(times * r.oneSpace);
                b.mark(times * r.onePulse);
            } else {
                b.mark(times * r.zeroPulse);
                b.space(times * r.zeroSpace);
            }
        }
    };
    // The parts a remote has; LIRC sends none of zero length (a bit's may be).
    auto part = [&](int pulse, int space) {
        if (pulse > 0)
            b.mark(pulse);
        if (space > 0)
            b.space(space);
    };
    part(r.headerPulse, r.headerSpace);
    part(r.plead, 0);
    sendField(all - 1, r.preDataBits);
    part(r.prePulse, r.preSpace);
    sendField(all - 1 - r.preDataBits, r.bits);
    part(r.postPulse, r.postSpace);
    sendField(r.postDataBits - 1, r.postDataBits);
    part(r.ptrail, 0);
    // LIRC sends no space that would end the code: the gap follows the last
    // pulse.
    const qint64 sent = b.finish();
    b.gap(r.constLength ? int(qMax<qint64>(0, r.gap - sent)) : r.gap);
    signal.durations = b.take();
    if (signal.durations.isEmpty())
        return Fail::failure(QStringLiteral("%1: segnale vuoto").arg(button.name));
    return signal;
}

IrResult<QList<QPair<QString, IrSignal>>> buttons(
    const QString &text, QStringList *notes, QString *remoteName)
{
    using Result = IrResult<QList<QPair<QString, IrSignal>>>;
    const auto remotes = parse(text);
    if (!remotes)
        return Result::failure(remotes.error());
    QList<QPair<QString, IrSignal>> out;
    QStringList skipped;
    const bool several = remotes->size() > 1;
    if (!several && remoteName)
        *remoteName = remotes->first().name;
    for (const LircRemote &remote : remotes.value()) {
        if (!remote.fault.isEmpty()) {
            skipped.append(QStringLiteral("telecomando \"%1\" (riga %2) lasciato fuori: %3")
                               .arg(remote.name)
                               .arg(remote.line)
                               .arg(remote.fault));
            continue;
        }
        for (const auto &button : remote.buttons) {
            const auto signal = buttonSignal(remote, button);
            if (!signal) {
                skipped.append(
                    QStringLiteral("lircd.conf, riga %1: tasto \"%2\" lasciato fuori, %3")
                        .arg(button.line)
                        .arg(button.name, signal.error()));
                continue;
            }
            // Several remotes keep their names: REMOTE/BUTTON.
            out.append({several ? remote.name + QLatin1Char('/') + button.name : button.name,
                signal.value()});
        }
    }
    if (notes)
        notes->append(skipped);
    if (out.isEmpty())
        return Result::failure(skipped.isEmpty() ? QStringLiteral("lircd.conf: nessun tasto")
                                                 : skipped.join(QStringLiteral("; ")));
    return out;
}

namespace {

QString token(QString s)
{
    s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("_"));
    return s.isEmpty() ? QStringLiteral("_") : s;
}

QString rawRemote(const QString &remoteName, const QList<QPair<QString, IrSignal>> &buttons)
{
    int gap = 0;
    for (const auto &[name, signal] : buttons) {
        if (signal.durations.size() % 2 == 0 && !signal.durations.isEmpty()) {
            gap = signal.durations.last();
            break;
        }
    }
    const int carrier = buttons.isEmpty() ? 38000 : buttons.first().second.carrierHz;
    QString out;
    out += QStringLiteral("begin remote\n\n  name  %1\n  flags RAW_CODES\n  eps            30\n"
                          "  aeps          100\n  frequency    %2\n  gap          %3\n\n"
                          "      begin raw_codes\n")
               .arg(token(remoteName))
               .arg(carrier)
               .arg(gap > 0 ? gap : 100000);
    for (const auto &[name, signal] : buttons) {
        out += QStringLiteral("\n          name %1\n").arg(token(name));
        QList<int> d = signal.durations;
        if (d.size() % 2 == 0 && !d.isEmpty())
            d.removeLast();
        for (qsizetype i = 0; i < d.size(); i += 6) {
            QString line = QStringLiteral("           ");
            for (qsizetype k = i; k < qMin(i + 6, d.size()); ++k)
                line += QStringLiteral(" %1").arg(d[k], 7);
            out += line + QLatin1Char('\n');
        }
    }
    out += QStringLiteral("\n      end raw_codes\n\nend remote\n");
    return out;
}

} // namespace

QString writeRaw(const QString &remoteName, const QList<QPair<QString, IrSignal>> &buttons)
{
    // Buttons named REMOTE/BUTTON go back to their remotes, in order.
    bool grouped = !buttons.isEmpty();
    for (const auto &b : buttons)
        grouped = grouped && b.first.indexOf(QLatin1Char('/')) > 0;
    if (!grouped)
        return rawRemote(remoteName, buttons);
    QStringList order;
    QHash<QString, QList<QPair<QString, IrSignal>>> remotes;
    for (const auto &[name, signal] : buttons) {
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        const QString remote = name.left(slash);
        if (!remotes.contains(remote))
            order.append(remote);
        remotes[remote].append({name.mid(slash + 1), signal});
    }
    QStringList out;
    for (const QString &remote : order)
        out.append(rawRemote(remote, remotes.value(remote)));
    return out.join(QLatin1Char('\n'));
}

} // namespace LircConfig
