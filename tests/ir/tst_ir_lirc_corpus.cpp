#include "TestMain.h"
#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"
#include "ir/LircConfig.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Every remote of LIRC's own collection, built here and by LIRC's irsimsend:
// the same durations, and the same again after the board's frame.
class TestIrLircCorpus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void corpusMatchesIrsimsend();

private:
    QString m_irsimsend;
};

namespace {

const QString remotesDir = QStringLiteral("/usr/share/lirc/remotes");

// The "begin remote" ... "end remote" blocks of a file, each alone.
QStringList remoteBlocks(const QString &text)
{
    QStringList blocks;
    QString current;
    bool in = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed().toLower().simplified();
        if (!in && t.startsWith(QLatin1String("begin remote")))
            in = true;
        if (in)
            current += line + QLatin1Char('\n');
        if (in && t.startsWith(QLatin1String("end remote"))) {
            blocks.append(current);
            current.clear();
            in = false;
        }
    }
    return blocks;
}

// simsend.out: "pulse N" and "space N" lines, a pulse first.
QList<int> readSimsend(const QString &path)
{
    QFile f(path);
    QList<int> d;
    if (!f.open(QIODevice::ReadOnly))
        return d;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QList<QByteArray> w = raw.simplified().split(' ');
        if (w.size() != 2)
            continue;
        const bool pulse = w[0] == "pulse";
        const int us = w[1].toInt();
        if (d.isEmpty() && !pulse)
            continue;
        if (!d.isEmpty() && (d.size() % 2 == 1) == pulse)
            d.last() += us;
        else
            d.append(us);
    }
    return d;
}

quint32 reverse8(quint32 v)
{
    quint32 r = 0;
    for (int i = 0; i < 8; ++i)
        r |= ((v >> i) & 1) << (7 - i);
    return r;
}

bool near(int value, int expected)
{
    return qAbs(value - expected) <= expected / 10 + 60;
}

// The code a remote's configuration implies for a button, where its timings
// are those of a protocol the decoder knows: NEC (a header of 9/4.5 ms and 32
// bits of 560/1690 us sent as LIRC sends them, most significant bit first),
// RC5 (889 us biphase, 13 bits after a lead mark), RC6 mode 0 (a 2.67/0.89 ms
// header and 21 bits, LIRC writing each bit inverted).
std::optional<IrCode> impliedCode(const LircRemote &r, const LircRemote::Button &b, bool toggled)
{
    const int all = r.preDataBits + r.bits + r.postDataBits;
    quint64 word = (r.preData << r.bits) | b.code;
    word = (word << r.postDataBits) | r.postData;
    word = (word & ~r.toggleMask) | (toggled ? r.toggleMask : 0);
    IrCode c;
    if (r.encoding == LircRemote::SpaceEnc && !r.reverse && all == 32 && near(r.headerPulse, 9000)
        && near(r.headerSpace, 4500) && near(r.oneSpace, 1690) && near(r.zeroSpace, 560)
        && r.ptrail > 0 && r.plead == 0 && r.prePulse == 0 && r.postPulse == 0) {
        const quint32 a0 = reverse8(quint32(word >> 24) & 0xFF),
                      a1 = reverse8(quint32(word >> 16) & 0xFF),
                      f = reverse8(quint32(word >> 8) & 0xFF), fn = reverse8(quint32(word) & 0xFF);
        // NEC when both bytes come with their complements; otherwise the two
        // 16-bit values as they are (NECext).
        const bool nec = a1 == (~a0 & 0xFF) && fn == (~f & 0xFF);
        c.protocol = nec ? QStringLiteral("NEC") : QStringLiteral("NECext");
        c.address = nec ? a0 : a0 | (a1 << 8);
        c.command = nec ? f : f | (fn << 8);
        return c;
    }
    if (r.encoding == LircRemote::ShiftEnc && all == 13 && near(r.plead, 889)
        && near(r.onePulse, 889) && r.headerPulse == 0 && r.ptrail == 0) {
        // The second start bit 0 is an extended command: RC5X, its low 6
        // bits.
        const bool extended = ((word >> 12) & 1) == 0;
        c.protocol = extended ? QStringLiteral("RC5X") : QStringLiteral("RC5");
        c.toggle = int((word >> 11) & 1);
        c.address = quint32(word >> 6) & 0x1F;
        c.command = quint32(word) & 0x3F;
        return c;
    }
    if (r.encoding == LircRemote::Rc6 && all == 21 && near(r.headerPulse, 2666)
        && near(r.headerSpace, 889) && ((word >> 17) & 0xF) == 0x7) {
        const quint64 inverted = ~word;
        c.protocol = QStringLiteral("RC6");
        c.toggle = int((inverted >> 16) & 1);
        c.address = quint32(inverted >> 8) & 0xFF;
        c.command = quint32(inverted) & 0xFF;
        return c;
    }
    return std::nullopt;
}

} // namespace

void TestIrLircCorpus::initTestCase()
{
    m_irsimsend = QStandardPaths::findExecutable(QStringLiteral("irsimsend"));
    if (m_irsimsend.isEmpty())
        QSKIP("irsimsend is not installed (Debian package lirc): no oracle to compare with");
    if (!QDir(remotesDir).exists())
        QSKIP("no remotes in /usr/share/lirc/remotes (Debian package lirc-compat-remotes)");
}

void TestIrLircCorpus::corpusMatchesIrsimsend()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QStringList cannot; // neither irsimsend nor this tool renders these
    QStringList rendered; // irsimsend renders these and this tool does not
    int remotes = 0, compared = 0, exact = 0, decodedChecked = 0;
    QMap<QString, int> decodedAs;
    QDirIterator it(
        remotesDir, {QStringLiteral("lircd.conf*")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    QVERIFY2(files.size() > 20, "the collection is there but holds almost nothing");
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(file.readAll());
        const QStringList blocks = remoteBlocks(text);
        for (int bi = 0; bi < blocks.size(); ++bi) {
            const QString where
                = QStringLiteral("%1#%2").arg(path.mid(remotesDir.size() + 1)).arg(bi + 1);
            // What irsimsend renders of the remote is the oracle; a remote it
            // renders is one this tool must hold too.
            // LIRC reads a line "  #  0x178E" among the codes as a button
            // named "#"; this tool reads it as the comment it is, so irsimsend
            // is given the remote without its comment lines.
            const QString conf = work.filePath(QStringLiteral("remote.conf"));
            {
                QFile out(conf);
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QStringList lines;
                for (const QString &line : blocks[bi].split(u'\n')) {
                    if (!line.trimmed().startsWith(u'#'))
                        lines.append(line);
                }
                out.write(lines.join(u'\n').toLatin1());
            }
            QFile::remove(work.filePath(QStringLiteral("simsend.out")));
            QProcess sim;
            sim.setWorkingDirectory(work.path());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CACHE_HOME"), work.path());
            sim.setProcessEnvironment(env);
            sim.start(m_irsimsend, {conf});
            QVERIFY(sim.waitForFinished(30000));
            const QList<int> oracle = sim.exitCode() == 0
                ? readSimsend(work.filePath(QStringLiteral("simsend.out")))
                : QList<int>();
            const auto parsed = LircConfig::parse(blocks[bi]);
            QString why = parsed ? parsed->first().fault : parsed.error();
            if (!why.isEmpty()) {
                (oracle.isEmpty() ? cannot : rendered)
                    .append(QStringLiteral("%1: %2").arg(where, why));
                continue;
            }
            const LircRemote &remote = parsed->first();
            if (remote.buttons.isEmpty())
                continue;
            QList<IrSignal> signals_;
            for (int i = 0; i < remote.buttons.size() && why.isEmpty(); ++i) {
                const auto s = LircConfig::buttonSignal(remote, remote.buttons[i], i % 2 == 0);
                if (!s)
                    why = s.error();
                else
                    signals_.append(*s);
            }
            if (!why.isEmpty()) {
                (oracle.isEmpty() ? cannot : rendered)
                    .append(QStringLiteral("%1: %2").arg(where, why));
                continue;
            }
            ++remotes;
            QVERIFY2(!oracle.isEmpty(),
                qPrintable(where + QStringLiteral(": irsimsend rendered nothing")));
            qsizetype at = 0;
            for (int i = 0; i < signals_.size(); ++i) {
                const QString button = QStringLiteral("%1 %2").arg(where, remote.buttons[i].name);
                const QList<int> &mine = signals_[i].durations;
                QVERIFY2(at + mine.size() <= oracle.size(),
                    qPrintable(button + QStringLiteral(": irsimsend sent less")));
                const QList<int> theirs = oracle.mid(at, mine.size());
                at += mine.size();
                qint64 tMine = 0, tTheirs = 0;
                for (qsizetype k = 0; k < mine.size(); ++k) {
                    tMine += mine[k];
                    tTheirs += theirs[k];
                    QVERIFY2(qAbs(mine[k] - theirs[k]) <= 50 && qAbs(tMine - tTheirs) <= 50,
                        qPrintable(QStringLiteral("%1: duration %2 is %3 us, irsimsend %4")
                                       .arg(button)
                                       .arg(k + 1)
                                       .arg(mine[k])
                                       .arg(theirs[k])));
                }
                exact += mine == theirs ? 1 : 0;
                ++compared;
                // Through the board's frame: every edge within half a sample
                // of irsimsend's, the last space lengthened only by the
                // silence that fills the last byte.
                const auto frame = IrFrame::fromSignal(signals_[i]);
                if (!frame) {
                    cannot.append(QStringLiteral("%1: %2").arg(button, frame.error()));
                    continue;
                }
                const IrSignal back = IrFrame::toSignal(*frame, signals_[i].carrierHz);
                QCOMPARE(back.durations.size(), theirs.size());
                qint64 tBack = 0;
                tTheirs = 0;
                for (qsizetype k = 0; k + 1 < theirs.size(); ++k) {
                    tBack += back.durations[k];
                    tTheirs += theirs[k];
                    QVERIFY2(qAbs(tBack - tTheirs) <= 25,
                        qPrintable(QStringLiteral("%1: edge %2 at %3 us in the frame, irsimsend "
                                                  "%4 us")
                                       .arg(button)
                                       .arg(k + 1)
                                       .arg(tBack)
                                       .arg(tTheirs)));
                }
                IrCode decoded = IrProtocols::decode(signals_[i]);
                decodedAs[decoded.known() ? decoded.protocol : QStringLiteral("sconosciuto")] += 1;
                decoded.parameters.clear();
                decoded.repeats = 0;
                if (const auto implied = impliedCode(remote, remote.buttons[i], i % 2 == 0)) {
                    QVERIFY2(decoded == *implied,
                        qPrintable(QStringLiteral("%1: decoded as \"%2\", the configuration says "
                                                  "\"%3\"")
                                       .arg(button, IrProtocols::describe(decoded),
                                           IrProtocols::describe(*implied))));
                    ++decodedChecked;
                }
            }
            QVERIFY2(at == oracle.size(),
                qPrintable(QStringLiteral("%1: irsimsend sent %2 durations more")
                               .arg(where)
                               .arg(oracle.size() - at)));
        }
    }
    qInfo("%d remotes, %d buttons compared with irsimsend (%d identical to the microsecond), "
          "%d decoded codes checked against their configuration",
        remotes, compared, exact, decodedChecked);
    for (auto i = decodedAs.cbegin(); i != decodedAs.cend(); ++i)
        qInfo("decoded as %s: %d buttons", qPrintable(i.key()), i.value());
    qInfo("rendered by neither (%lld):", qlonglong(cannot.size()));
    for (const QString &c : cannot)
        qInfo("  %s", qPrintable(c));
    QVERIFY2(rendered.isEmpty(),
        qPrintable(QStringLiteral("irsimsend renders these and this tool does not:\n  ")
            + rendered.join(QStringLiteral("\n  "))));
    QVERIFY(compared > 500);
}

TEVO7_TEST_GUILESS_MAIN(TestIrLircCorpus)
#include "tst_ir_lirc_corpus.moc"
