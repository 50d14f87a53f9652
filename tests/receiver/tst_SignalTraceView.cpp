// Moving about the trace without a window: zooming around a point and
// panning in whole samples, the ZOOM fields' texts, the time axis's step and
// labels, the cursors' readout and the CSV of a frame.
#include "ReceiverMetaTypes.h"
#include "TestMain.h"
#include "receiver/SignalTrace.h"
#include "receiver/SignalTraceExport.h"
#include "receiver/SignalTraceView.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>

using namespace traceview;

namespace {

// Every test character is 7 pixels wide: widths are then known exactly.
double sevenPerChar(const QString &text)
{
    return 7.0 * double(text.size());
}

constexpr double gap = 12;

bool sameMs(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

QString describeView(const TraceWindow &w)
{
    return QStringLiteral("(%1, %2, extent %3)")
        .arg(w.x1Ms, 0, 'g', 17)
        .arg(w.x2Ms, 0, 'g', 17)
        .arg(w.extentMs, 0, 'g', 17);
}

void compareWindows(const TraceWindow &actual, const TraceWindow &expected)
{
    if (!(sameMs(actual.x1Ms, expected.x1Ms) && sameMs(actual.x2Ms, expected.x2Ms)
            && sameMs(actual.extentMs, expected.extentMs)))
        QFAIL(qPrintable(QStringLiteral("window %1, expected %2")
                             .arg(describeView(actual), describeView(expected))));
}

// A whole number of samples, as every window the view asks for is.
bool onSample(double ms)
{
    return std::abs(ms / 0.05 - std::round(ms / 0.05)) < 1e-6;
}

} // namespace

class TestSignalTraceView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void zoomAroundAPoint_data();
    void zoomAroundAPoint();
    void zoomKeepsThePointerWhereItWas();
    void pan_data();
    void pan();
    void timesAndPlaces();
    void zoomTextsGiveTheWindowBack();
    void axisStep_data();
    void axisStep();
    void axisLabelsAtAGlance();
    void axisLabelsNeverOverlapAtAnyZoom();
    void cursorReadout_data();
    void cursorReadout();
    void csv_data();
    void csv();
};

void TestSignalTraceView::zoomAroundAPoint_data()
{
    QTest::addColumn<TraceWindow>("window");
    QTest::addColumn<double>("pointer");
    QTest::addColumn<double>("factor");
    QTest::addColumn<TraceWindow>("expected");

    const TraceWindow whole40{0, 40, 40};
    const TraceWindow ten20{10, 20, 40};
    // A quarter along 0..40: 10 ms stays a quarter along the 20 ms window.
    QTest::newRow("in, a quarter along") << whole40 << 10.0 << 0.5 << TraceWindow{5, 25, 40};
    QTest::newRow("in, at the left end") << ten20 << 10.0 << 0.5 << TraceWindow{10, 15, 40};
    QTest::newRow("in, at the right end") << ten20 << 20.0 << 0.5 << TraceWindow{15, 20, 40};
    QTest::newRow("out past the start: moved inside")
        << ten20 << 20.0 << 3.0 << TraceWindow{0, 30, 40};
    QTest::newRow("out past the end: moved inside")
        << TraceWindow{30, 40, 40} << 35.0 << 2.0 << TraceWindow{20, 40, 40};
    QTest::newRow("out past the whole signal: the whole signal") << ten20 << 15.0 << 4.0 << whole40;
    // 10 samples to 1: no narrower than 8, centred where the pointer is.
    QTest::newRow("in past the narrowest")
        << TraceWindow{10, 10.5, 40} << 10.25 << 0.1 << TraceWindow{10.05, 10.45, 40};
    QTest::newRow("a signal shorter than the narrowest window")
        << TraceWindow{0, 0.2, 0.2} << 0.1 << 0.5 << TraceWindow{0, 0.2, 0.2};
    // Typed between samples: the window comes back on whole samples.
    QTest::newRow("typed between samples")
        << TraceWindow{3.01, 16.98, 40} << 10.0 << 0.5 << TraceWindow{6.5, 13.5, 40};
    QTest::newRow("pointer left of the trace counts as its left end")
        << ten20 << 2.0 << 0.5 << TraceWindow{10, 15, 40};
    QTest::newRow("nothing drawn: nothing to zoom") << TraceWindow{} << 1.0 << 0.5 << TraceWindow{};
}

void TestSignalTraceView::zoomAroundAPoint()
{
    QFETCH(TraceWindow, window);
    QFETCH(double, pointer);
    QFETCH(double, factor);
    QFETCH(TraceWindow, expected);
    compareWindows(zoomedAround(window, pointer, factor), expected);
}

// Wherever it points and however far it zooms, the time under the pointer
// stays within half a sample of its place along the trace, unless the window
// had to move to stay inside the signal; the window is always whole samples
// inside 0..extent.
void TestSignalTraceView::zoomKeepsThePointerWhereItWas()
{
    QRandomGenerator random(20);
    TraceWindow window{0, 19050, 19050};
    for (int i = 0; i < 2000; ++i) {
        const double along = random.generateDouble();
        const double pointer = window.x1Ms + along * window.spanMs();
        const double factor = std::pow(0.8, random.bounded(-6, 7));
        const TraceWindow zoomed = zoomedAround(window, pointer, factor);
        QVERIFY(zoomed.isValid());
        QVERIFY(zoomed.x1Ms >= 0 && zoomed.x2Ms <= zoomed.extentMs + 1e-9);
        QVERIFY(onSample(zoomed.x1Ms) && onSample(zoomed.x2Ms));
        QVERIFY(zoomed.spanMs() >= 8 * 0.05 - 1e-9);
        const bool moved = zoomed.x1Ms == 0 || sameMs(zoomed.x2Ms, zoomed.extentMs);
        if (!moved) {
            const double nowAlong = (pointer - zoomed.x1Ms) / zoomed.spanMs();
            QVERIFY2(std::abs(nowAlong - along) * zoomed.spanMs() <= 0.025 + 1e-9,
                qPrintable(describeView(window) + QStringLiteral(" -> ") + describeView(zoomed)));
        }
        window = zoomed;
    }
}

void TestSignalTraceView::pan_data()
{
    QTest::addColumn<double>("delta");
    QTest::addColumn<TraceWindow>("expected");
    QTest::newRow("later") << 5.0 << TraceWindow{15, 25, 40};
    QTest::newRow("earlier") << -2.5 << TraceWindow{7.5, 17.5, 40};
    QTest::newRow("past the start") << -15.0 << TraceWindow{0, 10, 40};
    QTest::newRow("past the end") << 100.0 << TraceWindow{30, 40, 40};
    QTest::newRow("less than half a sample") << 0.02 << TraceWindow{10, 20, 40};
    QTest::newRow("a sample") << 0.05 << TraceWindow{10.05, 20.05, 40};
}

void TestSignalTraceView::pan()
{
    QFETCH(double, delta);
    QFETCH(TraceWindow, expected);
    compareWindows(panned(TraceWindow{10, 20, 40}, delta), expected);
}

void TestSignalTraceView::timesAndPlaces()
{
    const TraceWindow window{10, 20, 40};
    QCOMPARE(xAtTime(window, 10), 100.0);
    QCOMPARE(xAtTime(window, 20), 5900.0);
    QCOMPARE(xAtTime(window, 12.5), 1550.0);
    QCOMPARE(timeAtX(window, 4450), 17.5);
    QCOMPARE(timeAtX(window, 0), 10 - 100.0 / 580);
    QCOMPARE(nearestSampleBoundary(12.37), 12.35);
    QCOMPARE(nearestSampleBoundary(12.38), 12.4);
    QCOMPARE(nearestSampleBoundary(-1), 0.0);
    QVERIFY(showsWholeSignal(TraceWindow{0, 40, 40}));
    QVERIFY(!showsWholeSignal(TraceWindow{0, 39.95, 40}));
    QVERIFY(!showsWholeSignal(TraceWindow{0.05, 40, 40}));
    compareWindows(wholeSignal(window), TraceWindow{0, 40, 40});
}

// The fields show the window as short texts and read back as the same
// window, so the picture and the fields never disagree.
void TestSignalTraceView::zoomTextsGiveTheWindowBack()
{
    QCOMPARE(zoomText(0), QStringLiteral("0"));
    QCOMPARE(zoomText(7.5), QStringLiteral("7.5"));
    QCOMPARE(zoomText(20), QStringLiteral("20"));
    QCOMPARE(zoomText(7 * 0.05), QStringLiteral("0.35"));
    QCOMPARE(zoomText(12345 * 0.05), QStringLiteral("617.25"));

    QRandomGenerator random(4);
    TraceWindow window{0, 19050, 19050};
    for (int i = 0; i < 500; ++i) {
        window = zoomedAround(window, window.x1Ms + random.generateDouble() * window.spanMs(),
            std::pow(0.8, random.bounded(-4, 6)));
        const ZoomLimits limits = zoomLimits(zoomText(window.x1Ms), zoomText(window.x2Ms));
        QCOMPARE(limits.kind, ZoomLimits::Kind::Window);
        QVERIFY(sameMs(limits.x1, window.x1Ms) && sameMs(limits.x2, window.x2Ms));
    }
}

void TestSignalTraceView::axisStep_data()
{
    QTest::addColumn<TraceWindow>("window");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("step");

    // 1160 of 1200 pixels are the trace. "40 ms" is 35 pixels, 47 with the
    // gap: 1 ms is 29 pixels, 2 ms 58.
    QTest::newRow("40 ms at 1200 px") << TraceWindow{0, 40, 40} << 1200.0 << 2000.0;
    // Half as many pixels: 2 ms is 29, 5 ms 72.5.
    QTest::newRow("40 ms at 600 px") << TraceWindow{0, 40, 40} << 600.0 << 5000.0;
    // "10.50 ms" is 56 pixels: 20 us is 46.4 pixels, 50 us 116.
    QTest::newRow("half a ms") << TraceWindow{10, 10.5, 40} << 1200.0 << 50.0;
    // "19050 ms" is 56 pixels: 1 s is 60.9 pixels, 2 s 121.8.
    QTest::newRow("the largest capture") << TraceWindow{0, 19050, 19050} << 1200.0 << 2e6;
    // "7.4 ms" 42 pixels: 100 us is 58 pixels.
    QTest::newRow("2 ms") << TraceWindow{5.4, 7.4, 40} << 1200.0 << 100.0;
    QTest::newRow("nothing drawn") << TraceWindow{} << 1200.0 << 0.0;
    QTest::newRow("no width") << TraceWindow{0, 40, 40} << 0.0 << 0.0;
}

void TestSignalTraceView::axisStep()
{
    QFETCH(TraceWindow, window);
    QFETCH(double, width);
    QFETCH(double, step);
    QCOMPARE(axisStepUs(window, width, sevenPerChar, gap), step);
}

void TestSignalTraceView::axisLabelsAtAGlance()
{
    const QList<AxisLabel> labels = axisLabels(TraceWindow{10, 10.5, 40}, 1200, sevenPerChar, gap);
    QStringList texts;
    for (const AxisLabel &l : labels)
        texts << l.text;
    QCOMPARE(texts,
        QStringList({"10.00 ms", "10.05 ms", "10.10 ms", "10.15 ms", "10.20 ms", "10.25 ms",
            "10.30 ms", "10.35 ms", "10.40 ms", "10.45 ms", "10.50 ms"}));
    // The first tick at x 100 of 6000 (20 px); its label is moved inside the
    // picture, the last likewise at 1180 px.
    QCOMPARE(labels.first().tickPx, 20.0);
    QCOMPARE(labels.first().leftPx, 0.0);
    QCOMPARE(labels.at(1).tickPx, 20.0 + 116);
    QCOMPARE(labels.at(1).leftPx, 136.0 - 28);
    QCOMPARE(labels.last().tickPx, 1180.0);
    QCOMPARE(labels.last().leftPx, 1200.0 - 56);

    QCOMPARE(axisText(15, 5000), QStringLiteral("15 ms"));
    QCOMPARE(axisText(10.2, 200), QStringLiteral("10.2 ms"));
    QCOMPARE(axisText(0.05, 50), QStringLiteral("0.05 ms"));
    QCOMPARE(axisText(0.002, 2), QStringLiteral("0.002 ms"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QCOMPARE(axisText(10.2, 200), QStringLiteral("10,2 ms"));
    QLocale::setDefault(QLocale::c());
}

// Zooming in and out anywhere on the largest capture, at narrow and wide
// pictures: at least two labels, each inside the picture, none touching the
// next, every one a whole step from 0 and at the place of its time.
void TestSignalTraceView::axisLabelsNeverOverlapAtAnyZoom()
{
    QRandomGenerator random(11);
    for (const double width : {600.0, 913.0, 1200.0, 2560.0}) {
        TraceWindow window{0, 19050, 19050};
        for (int i = 0; i < 300; ++i) {
            window = zoomedAround(window, window.x1Ms + random.generateDouble() * window.spanMs(),
                std::pow(0.8, random.bounded(-5, 8)));
            const double step = axisStepUs(window, width, sevenPerChar, gap);
            const QList<AxisLabel> labels = axisLabels(window, width, sevenPerChar, gap);
            const QString where = describeView(window) + QStringLiteral(" at %1 px").arg(width);
            QVERIFY2(labels.size() >= 2, qPrintable(where));
            for (qsizetype k = 0; k < labels.size(); ++k) {
                const AxisLabel &l = labels.at(k);
                QCOMPARE(l.widthPx, sevenPerChar(l.text));
                QVERIFY2(l.leftPx >= 0 && l.leftPx + l.widthPx <= width + 1e-9, qPrintable(where));
                QVERIFY(l.ms >= window.x1Ms - 1e-9 && l.ms <= window.x2Ms + 1e-9);
                const double steps = l.ms * 1000 / step;
                QVERIFY2(std::abs(steps - std::round(steps)) < 1e-6, qPrintable(where));
                QVERIFY(std::abs(l.tickPx - xAtTime(window, l.ms) * width / 6000) < 1e-9);
                if (k > 0) {
                    const AxisLabel &before = labels.at(k - 1);
                    QVERIFY2(l.leftPx >= before.leftPx + before.widthPx + gap,
                        qPrintable(where + u' ' + before.text + u' ' + l.text));
                }
            }
        }
    }
}

void TestSignalTraceView::cursorReadout_data()
{
    QTest::addColumn<double>("c1"); // below 0: not placed
    QTest::addColumn<double>("c2");
    QTest::addColumn<QString>("readout");
    QTest::newRow("none") << -1.0 << -1.0 << QString();
    QTest::newRow("cursor 1 alone") << 12.35 << -1.0 << QStringLiteral("C1 12.35 ms");
    QTest::newRow("cursor 2 alone") << -1.0 << 3.0 << QStringLiteral("C2 3.00 ms");
    // An NEC bit: 650 us from one edge to the next.
    QTest::newRow("under a ms") << 12.35 << 13.0
                                << QStringLiteral(
                                       "C1 12.35 ms   C2 13.00 ms   Δt 650 µs   1/Δt 1.538 kHz");
    QTest::newRow("over a ms") << 10.0 << 66.25
                               << QStringLiteral(
                                      "C1 10.00 ms   C2 66.25 ms   Δt 56.25 ms   1/Δt 17.78 Hz");
    QTest::newRow("cursor 2 before cursor 1")
        << 5.0 << 4.0 << QStringLiteral("C1 5.00 ms   C2 4.00 ms   Δt -1.00 ms   1/Δt 1.000 kHz");
    QTest::newRow("one sample") << 0.0 << 0.05
                                << QStringLiteral(
                                       "C1 0.00 ms   C2 0.05 ms   Δt 50 µs   1/Δt 20.000 kHz");
    QTest::newRow("together") << 5.0 << 5.0
                              << QStringLiteral("C1 5.00 ms   C2 5.00 ms   Δt 0 µs   1/Δt -");
}

void TestSignalTraceView::cursorReadout()
{
    QFETCH(double, c1);
    QFETCH(double, c2);
    QFETCH(QString, readout);
    const auto placed = [](double t) { return t < 0 ? std::nullopt : std::optional<double>(t); };
    QCOMPARE(traceview::cursorReadout(placed(c1), placed(c2)), readout);
}

void TestSignalTraceView::csv_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QByteArray>("csv");
    const QByteArray header("time_us,level\n");
    QTest::newRow("empty") << QString() << header;
    // Five samples of carrier, three without.
    QTest::newRow("F8") << "F8" << header + "0,1\n250,0\n400,0\n";
    QTest::newRow("starting low") << "0F" << header + "0,0\n200,1\n400,0\n";
    QTest::newRow("all high") << "FF" << header + "0,1\n400,0\n";
    QTest::newRow("every other sample")
        << "A5" << header + "0,1\n50,0\n100,1\n150,0\n250,1\n300,0\n350,1\n400,0\n";
    QTest::newRow("a run across bytes") << "0FF0" << header + "0,0\n200,1\n600,0\n800,0\n";
    // A pair that is not hex is eight samples without carrier; a lone last
    // digit lasts four samples and is not drawn.
    QTest::newRow("not hex") << "ZZF0" << header + "0,0\n400,1\n600,0\n800,0\n";
    QTest::newRow("lone last digit") << "F8F" << header + "0,1\n250,0\n600,0\n";
}

void TestSignalTraceView::csv()
{
    QFETCH(QString, frame);
    QFETCH(QByteArray, csv);
    QCOMPARE(signalCsv(SampleFrame::fromHex(frame)), csv);
}

TEVO7_TEST_GUILESS_MAIN(TestSignalTraceView)
#include "tst_SignalTraceView.moc"
