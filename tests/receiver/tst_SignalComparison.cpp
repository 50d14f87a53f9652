// The verdict on a capture against its reference: NEC signals bent the ways
// a receiver bends them, and the tolerances as the operator types them.
#include "TestMain.h"
#include "platform/fakes/MemorySettingsStore.h"
#include "receiver/SignalComparison.h"

#include <QTest>

namespace {

IrSignal nec(quint32 address, quint32 command)
{
    const IrResult<IrSignal> s = IrProtocols::encode(QStringLiteral("NEC"), address, command);
    Q_ASSERT(s.ok());
    return s.value();
}

// Marks longer by `us`, the spaces after them shorter by as much.
IrSignal stretched(IrSignal s, int us)
{
    for (qsizetype i = 0; i < s.durations.size(); ++i)
        s.durations[i] += i % 2 == 0 ? us : -us;
    return s;
}

// Every duration scaled, as a receiver with a slow timebase sees it.
IrSignal scaled(IrSignal s, double factor)
{
    for (int &d : s.durations)
        d = int(d * factor + 0.5);
    return s;
}

// The mark that starts at edge 2k+1 (k from 0) missing: its space before and
// the space after it become one.
IrSignal withoutMark(IrSignal s, int markIndex)
{
    const qsizetype i = 2 * markIndex;
    s.durations[i - 1] += s.durations.at(i) + s.durations.at(i + 1);
    s.durations.remove(i, 2);
    return s;
}

IrSignal withCarrier(IrSignal s, int hz)
{
    s.carrierHz = hz;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(IrSignal)

class tst_SignalComparison : public QObject
{
    Q_OBJECT
private slots:
    void edgeTimesLeaveOutTheLastSilence();
    void verdict_data();
    void verdict();
    void stretchedMarksSayHowFarOff();
    void lostMarkIsNamedWhereItHappened();
    void differingStretchCoversTheFirstBadEdge();
    void tolerancesFromTexts_data();
    void tolerancesFromTexts();
    void tolerancesKeptInSettings();
};

void tst_SignalComparison::edgeTimesLeaveOutTheLastSilence()
{
    IrSignal s;
    s.durations = {500, 1000, 700, 40000};
    QCOMPARE(SignalComparison::edgeTimes(s), (QList<qint64>{0, 500, 1500, 2200}));
    s.durations = {500, 1000, 700};
    QCOMPARE(SignalComparison::edgeTimes(s), (QList<qint64>{0, 500, 1500, 2200}));
}

void tst_SignalComparison::verdict_data()
{
    QTest::addColumn<IrSignal>("capture");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("firstBadEdge");
    QTest::addColumn<QString>("firstReason");

    const IrSignal ref = nec(0x04, 0x08);
    QTest::newRow("identical") << ref << true << 0 << "scarto massimo 0 us al fronte 1";
    QTest::newRow("marks +90 us") << stretched(ref, 90) << true << 0
                                  << "scarto massimo +90 us al fronte 2";
    QTest::newRow("marks -150 us")
        << stretched(ref, -150) << true << 0 << "scarto massimo -150 us al fronte 2";
    // The leader's space is 250 us short: more than twice 100 us and 5 % of
    // 4500 us.
    QTest::newRow("marks +250 us")
        << stretched(ref, 250) << false << 3
        << "fronte 3 fuori tolleranza: riferimento 13500 us, cattura 13500 us, differenza 0 us";
    QTest::newRow("timebase 3 % slow") << scaled(ref, 1.03) << true << 0 << QString();
    QTest::newRow("timebase 8 % slow")
        << scaled(ref, 1.08) << false << 2
        << "fronte 2 fuori tolleranza: riferimento 9000 us, cattura 9720 us, differenza +720 us";
    QTest::newRow("carrier +1 kHz")
        << withCarrier(ref, 39000) << true << 0 << "scarto massimo 0 us al fronte 1";
    QTest::newRow("carrier +3 kHz") << withCarrier(ref,
        41000) << false << 0 << "portante fuori tolleranza: riferimento 38 kHz, cattura 41 kHz";
    QTest::newRow("carrier -1.5 kHz") << withCarrier(ref,
        36500) << false << 0 << "portante fuori tolleranza: riferimento 38 kHz, cattura 36.5 kHz";
    QTest::newRow("another command")
        << nec(0x04, 0x09) << false << 37
        << "la cattura è un altro comando: " + IrProtocols::describe({QStringLiteral("NEC"), 4, 9})
            + " invece di " + IrProtocols::describe({QStringLiteral("NEC"), 4, 8});
    QTest::newRow("nothing captured") << IrSignal{} << false << 1 << "nessun segnale nella cattura";
    IrSignal extra = ref;
    extra.durations.append({560, 560});
    QTest::newRow("a mark more at the end")
        << extra << false << 69 << "2 fronti in più: riferimento 68, cattura 70";
}

void tst_SignalComparison::verdict()
{
    QFETCH(IrSignal, capture);
    QFETCH(bool, pass);
    QFETCH(int, firstBadEdge);
    QFETCH(QString, firstReason);

    const SignalVerdict v = SignalComparison::compare(nec(0x04, 0x08), capture, Tolerances{});
    QCOMPARE(v.pass, pass);
    QCOMPARE(v.word(), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    QCOMPARE(v.reasons.isEmpty(), pass);
    QCOMPARE(v.firstBadEdge, firstBadEdge);
    if (!firstReason.isEmpty())
        QCOMPARE(v.firstReason(), firstReason);
}

void tst_SignalComparison::stretchedMarksSayHowFarOff()
{
    const SignalVerdict v
        = SignalComparison::compare(nec(0x04, 0x08), stretched(nec(0x04, 0x08), 150), Tolerances{});
    QVERIFY(v.pass);
    QCOMPARE(v.largestDeviationUs, 150);
    QCOMPARE(v.largestDeviationEdge, 2);
    QCOMPARE(v.notes.value(0), QStringLiteral("scarto massimo +150 us al fronte 2"));
    // Timing off, same code: both facts are told.
    QCOMPARE(v.sameCode, std::optional<bool>(true));
    QVERIFY(v.notes.value(1).startsWith(QStringLiteral("stesso codice: ")));

    // Tighter tolerances turn the same capture into a FAIL at the first mark
    // whose stretch is off by more than twice 50 us.
    const SignalVerdict tight = SignalComparison::compare(
        nec(0x04, 0x08), stretched(nec(0x04, 0x08), 150), Tolerances{50, 1, 1});
    QVERIFY(!tight.pass);
    QCOMPARE(tight.firstBadEdge, 2);
    QCOMPARE(tight.referenceUs, 9000);
    QCOMPARE(tight.captureUs, 9150);
}

void tst_SignalComparison::lostMarkIsNamedWhereItHappened()
{
    // Late in the frame, where 5 % of the time alone would let it through.
    const IrSignal ref = nec(0x04, 0x08);
    const int lostMark = 30;
    const SignalVerdict v
        = SignalComparison::compare(ref, withoutMark(ref, lostMark), Tolerances{});
    QVERIFY(!v.pass);
    QCOMPARE(v.firstBadEdge, 2 * lostMark + 1);
    const QList<qint64> edges = SignalComparison::edgeTimes(ref);
    QCOMPARE(v.referenceUs, edges.at(2 * lostMark));
    QCOMPARE(v.captureUs, edges.at(2 * lostMark + 2));
    QVERIFY2(v.reasons.first().startsWith(
                 QStringLiteral("fronte %1 fuori tolleranza").arg(2 * lostMark + 1)),
        qPrintable(v.reasons.join(QLatin1String(" | "))));
    QVERIFY(v.reasons.contains(QStringLiteral("mancano 2 fronti: riferimento 68, cattura 66")));
}

void tst_SignalComparison::differingStretchCoversTheFirstBadEdge()
{
    const IrSignal ref = nec(0x04, 0x08);
    QVERIFY(!SignalComparison::compare(ref, ref, Tolerances{}).differingStretchUs());
    const SignalVerdict v = SignalComparison::compare(ref, withoutMark(ref, 5), Tolerances{});
    const auto stretch = v.differingStretchUs();
    QVERIFY(stretch);
    const QList<qint64> edges = SignalComparison::edgeTimes(ref);
    QCOMPARE(stretch->first, edges.at(9));
    QCOMPARE(stretch->second, edges.at(12));
}

void tst_SignalComparison::tolerancesFromTexts_data()
{
    QTest::addColumn<QString>("us");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("error");

    const QString usError = QStringLiteral(
        "Tolleranza errata: i microsecondi devono essere un numero maggiore di 0.");
    const QString pctError = QStringLiteral(
        "Tolleranza errata: la percentuale deve essere un numero maggiore di 0 e non oltre 50.");
    const QString carrierError = QStringLiteral(
        "Tolleranza errata: la portante deve essere un numero di kHz maggiore di 0.");
    QTest::newRow("defaults") << "100"
                              << "5"
                              << "1" << QString();
    QTest::newRow("comma and blanks") << " 75,5 "
                                      << "2,5"
                                      << "0.5" << QString();
    QTest::newRow("50 % is the most") << "100"
                                      << "50"
                                      << "1" << QString();
    QTest::newRow("us negative") << "-1"
                                 << "5"
                                 << "1" << usError;
    QTest::newRow("us zero") << "0"
                             << "5"
                             << "1" << usError;
    QTest::newRow("us letters") << "abc"
                                << "5"
                                << "1" << usError;
    QTest::newRow("us empty") << ""
                              << "5"
                              << "1" << usError;
    QTest::newRow("us infinite") << "inf"
                                 << "5"
                                 << "1" << usError;
    QTest::newRow("percent zero") << "100"
                                  << "0"
                                  << "1" << pctError;
    QTest::newRow("percent over 50") << "100"
                                     << "50.1"
                                     << "1" << pctError;
    QTest::newRow("percent negative") << "100"
                                      << "-5"
                                      << "1" << pctError;
    QTest::newRow("percent with sign") << "100"
                                       << "5%"
                                       << "1" << pctError;
    QTest::newRow("carrier zero") << "100"
                                  << "5"
                                  << "0" << carrierError;
    QTest::newRow("carrier letters") << "100"
                                     << "5"
                                     << "x" << carrierError;
}

void tst_SignalComparison::tolerancesFromTexts()
{
    QFETCH(QString, us);
    QFETCH(QString, percent);
    QFETCH(QString, carrier);
    QFETCH(QString, error);

    const Tolerances::Parsed p = Tolerances::fromTexts(us, percent, carrier);
    QCOMPARE(p.error, error);
    QCOMPARE(p.tolerances.has_value(), error.isEmpty());
    if (p.tolerances) {
        const auto number = [](QString t) { return t.trimmed().replace(',', '.').toDouble(); };
        QCOMPARE(p.tolerances->us, number(us));
        QCOMPARE(p.tolerances->percent, number(percent));
        QCOMPARE(p.tolerances->carrierKHz, number(carrier));
    }
}

void tst_SignalComparison::tolerancesKeptInSettings()
{
    MemorySettingsStore settings;
    QCOMPARE(Tolerances::load(settings), Tolerances{});

    Tolerances{150, 2.5, 2}.save(settings);
    QCOMPARE(settings.values.value(QStringLiteral("Settings/VerifyToleranceUs")), "150");
    QCOMPARE(settings.values.value(QStringLiteral("Settings/VerifyTolerancePct")), "2.5");
    QCOMPARE(settings.values.value(QStringLiteral("Settings/VerifyCarrierKHz")), "2");
    QCOMPARE(Tolerances::load(settings), (Tolerances{150, 2.5, 2}));

    // A value spoilt by hand gives its default and leaves the others.
    settings.values.insert(QStringLiteral("Settings/VerifyTolerancePct"), QStringLiteral("80"));
    QCOMPARE(Tolerances::load(settings), (Tolerances{150, 5, 2}));
}

TEVO7_TEST_GUILESS_MAIN(tst_SignalComparison)
#include "tst_SignalComparison.moc"
