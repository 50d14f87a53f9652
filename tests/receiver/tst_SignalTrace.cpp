// The drawing of captured and reference frames: the pure trace, checked
// against a one-line-per-sample model, and the redraws through a recording
// canvas.
#include "ReceiverMetaTypes.h"
#include "SignalFrames.h"
#include "TestMain.h"
#include "receiver/SignalTrace.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>

namespace {

using Lines = QList<QLineF>;

SampleFrame hexFrame(const char *text)
{
    return SampleFrame::fromHex(QString::fromLatin1(text));
}

constexpr double mark = SignalTrace::singleMarkY;
constexpr double space = SignalTrace::singleSpaceY;

QLineF horizontal(double x1, double x2, double y)
{
    return QLineF(x1, y, x2, y);
}
QLineF vertical(double x, double from, double to)
{
    return QLineF(x, from, x, to);
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

bool sameLine(const QLineF &a, const QLineF &b)
{
    return near(a.x1(), b.x1()) && near(a.y1(), b.y1()) && near(a.x2(), b.x2())
        && near(a.y2(), b.y2());
}

QString describe(const Lines &lines)
{
    QStringList out;
    for (const QLineF &l : lines)
        out << QStringLiteral("(%1,%2)-(%3,%4)")
                   .arg(l.x1(), 0, 'g', 12)
                   .arg(l.y1(), 0, 'g', 12)
                   .arg(l.x2(), 0, 'g', 12)
                   .arg(l.y2(), 0, 'g', 12);
    return out.join(u' ');
}

void compareLines(const Lines &actual, const Lines &expected)
{
    bool same = actual.size() == expected.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i)
        same = sameLine(actual.at(i), expected.at(i));
    if (!same)
        QFAIL(qPrintable(QStringLiteral("lines\n  actual   %1\n  expected %2")
                             .arg(describe(actual), describe(expected))));
}

// The drawing one line per sample, as the instrument's trace was first
// described: x moves one step per drawn sample.
Lines perSampleLines(const QString &frame, double markY, double spaceY, double x1, double x2)
{
    double lower = 0;
    double upper = 0;
    float step = 0;
    if (x1 == 0 && x2 == 0) {
        upper = 4.0 * frame.size();
        step = float(5800 / upper);
    } else {
        lower = std::round(x1 / 0.05);
        upper = std::round(x2 / 0.05);
        step = float(5800 / ((x2 - x1) / 0.05));
    }
    Lines lines;
    double x = 100;
    double y = markY;
    int n = 0;
    for (qsizetype i = 0; i + 1 < frame.size(); i += 2) {
        const QString pair = frame.mid(i, 2);
        const auto hex
            = [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); };
        const int value = hex(pair.at(0)) && hex(pair.at(1)) ? pair.toInt(nullptr, 16) : 0;
        for (int bit = 7; bit >= 0; --bit) {
            ++n;
            const bool one = (value >> bit) & 1;
            const double level = one ? markY : spaceY;
            if (!(lower < n && n <= upper)) {
                y = level;
                continue;
            }
            if (y != level) {
                lines << (one ? vertical(x, spaceY, markY) : vertical(x, markY, spaceY));
                y = level;
            }
            lines << horizontal(x, x + step, level);
            x += step;
        }
    }
    return lines;
}

// Joins horizontal lines that continue one another at the same height.
Lines mergeRuns(const Lines &lines)
{
    Lines out;
    for (const QLineF &l : lines) {
        if (!out.isEmpty() && l.y1() == l.y2() && out.last().y1() == out.last().y2()
            && out.last().y1() == l.y1() && near(out.last().x2(), l.x1()))
            out.last().setP2(l.p2());
        else
            out << l;
    }
    return out;
}

// A caption number as the system locale writes it.
QString sweep(const char *number)
{
    return QStringLiteral("SWEEP SPEED %1mS")
        .arg(QString::fromLatin1(number).replace(u'.', QLocale::system().decimalPoint()));
}

class RecordingCanvas : public SignalCanvas
{
public:
    QStringList log;
    QList<Lines> drawn;
    QList<SignalPen> pens;
    QStringList captions{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old"),
        QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
    QList<TraceWindow> windows;

    void clearPicture() override { log << QStringLiteral("clear"); }
    void drawLines(const Lines &lines, const SignalPen &pen) override
    {
        drawn << lines;
        pens << pen;
        log << summary(lines, pen);
    }
    void setSweepSpeed(const QString &caption) override { captions[0] = caption; }
    void setTimeLabel(int index, const QString &caption) override
    {
        QVERIFY(index >= 0 && index < 5);
        captions[index + 1] = caption;
    }
    void showTraceWindow(const TraceWindow &window) override { windows << window; }

    // Colour, pen, band and number of lines: enough to tell the traces apart.
    static QString summary(const Lines &lines, const SignalPen &pen)
    {
        double top = 1e9;
        double bottom = -1e9;
        for (const QLineF &l : lines) {
            top = std::min({top, l.y1(), l.y2()});
            bottom = std::max({bottom, l.y1(), l.y2()});
        }
        const QString colour = pen.colour == signalcolour::green ? QStringLiteral("green")
            : pen.colour == signalcolour::blue                   ? QStringLiteral("blue")
            : pen.colour == signalcolour::white                  ? QStringLiteral("white")
                                                                 : QString::number(pen.colour, 16);
        return QStringLiteral("%1/%2%3 %4-%5 n%6")
            .arg(colour)
            .arg(pen.width)
            .arg(pen.dotted ? QStringLiteral("/dotted") : QString())
            .arg(top)
            .arg(bottom)
            .arg(lines.size());
    }
};

const QString gridEntry = QStringLiteral("white/1/dotted 0-1500 n25");

} // namespace

Q_DECLARE_METATYPE(SignalTrace::Redraw)

class TestSignalTrace : public QObject
{
    Q_OBJECT

private slots:
    void signalDuration_data();
    void signalDuration();
    void sampleFrames_data();
    void sampleFrames();
    void grid();
    void traceLines_data();
    void traceLines();
    void captions_data();
    void captions();
    void nothingToDraw_data();
    void nothingToDraw();
    void runsGiveThePerSamplePicture_data();
    void runsGiveThePerSamplePicture();
    void fullWindowEndsAtTheRightEdge_data();
    void fullWindowEndsAtTheRightEdge();
    void zoomDrawsOnlyTheWindow();
    void drawSignalPutsTraceAndCaptions();
    void clearSignalView();
    void redraw_data();
    void redraw();
    void referenceSharesCapturedTimeScale();
    void redrawTellsTheTimeItSpans_data();
    void redrawTellsTheTimeItSpans();
};

void TestSignalTrace::signalDuration_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("ms");
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("one byte") << QStringLiteral("F8") << 0.4;
    QTest::newRow("odd length") << QStringLiteral("F8F") << 0.6;
    QTest::newRow("43 bytes") << QString(86, u'0') << 17.2;
}

void TestSignalTrace::signalDuration()
{
    QFETCH(QString, frame);
    QFETCH(double, ms);
    QVERIFY2(
        near(signalDurationMs(frame), ms), qPrintable(QString::number(signalDurationMs(frame))));
}

// A frame's text read once into samples: what the trace walks and the
// duration it spans are those of the text.
void TestSignalTrace::sampleFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("digits");
    QTest::newRow("as captured") << "F80F" << QByteArray::fromHex("F80F") << 4;
    QTest::newRow("lower case") << "f80f" << QByteArray::fromHex("F80F") << 4;
    QTest::newRow("lone last digit") << "F8A" << QByteArray::fromHex("F8") << 3;
    QTest::newRow("a pair that is not hex") << "G1F8" << QByteArray::fromHex("00F8") << 4;
    QTest::newRow("a blank inside a pair") << "F 8" << QByteArray::fromHex("00") << 3;
    QTest::newRow("empty") << "" << QByteArray() << 0;
}

void TestSignalTrace::sampleFrames()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, digits);
    const SampleFrame frame = SampleFrame::fromHex(text);
    QCOMPARE(frame.bytes(), bytes);
    QCOMPARE(frame.hexDigits(), qsizetype(digits));
    QVERIFY(near(frame.durationMs(), signalDurationMs(text)));
    QCOMPARE(frame.isEmpty(), text.isEmpty());
    // A capture is drawn from its bytes: the frame its text gives.
    if (text == QLatin1String("F80F"))
        QCOMPARE(SampleFrame::fromBytes(bytes), frame);
}

void TestSignalTrace::grid()
{
    const Lines lines = gridLines();
    QCOMPARE(lines.size(), 25);
    for (int k = 0; k < lines.size(); ++k) {
        const double x = 100 + k * 5800.0 / 24;
        compareLines({lines.at(k)}, {vertical(x, 0, 1500)});
    }
}

void TestSignalTrace::traceLines_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<Lines>("lines");

    const Lines f8{
        horizontal(100, 3725, mark), vertical(3725, mark, space), horizontal(3725, 5900, space)};
    QTest::newRow("F8, whole frame") << QStringLiteral("F8") << 0.0 << 0.0 << f8;
    QTest::newRow("lower-case hex") << QStringLiteral("f8") << 0.0 << 0.0 << f8;
    QTest::newRow("first sample 0 starts with an edge down")
        << QStringLiteral("0F") << 0.0 << 0.0
        << Lines{vertical(100, mark, space), horizontal(100, 3000, space),
               vertical(3000, space, mark), horizontal(3000, 5900, mark)};
    QTest::newRow("invalid pair gives eight 0 samples")
        << QStringLiteral("ZZF0") << 0.0 << 0.0
        << Lines{vertical(100, mark, space), horizontal(100, 3000, space),
               vertical(3000, space, mark), horizontal(3000, 4450, mark),
               vertical(4450, mark, space), horizontal(4450, 5900, space)};
    QTest::newRow("pair with one hex digit is invalid as a whole")
        << QStringLiteral("FGFF") << 0.0 << 0.0
        << Lines{vertical(100, mark, space), horizontal(100, 3000, space),
               vertical(3000, space, mark), horizontal(3000, 5900, mark)};
    // Twelve samples' worth of width, but only the eight of the pair drawn.
    const double step = double(float(5800.0 / 12));
    QTest::newRow("odd length: last character ignored")
        << QStringLiteral("F8F") << 0.0 << 0.0
        << Lines{horizontal(100, 100 + 5 * step, mark), vertical(100 + 5 * step, mark, space),
               horizontal(100 + 5 * step, 100 + 8 * step, space)};
    // FF00FF: samples 1-8 high, 9-16 low, 17-24 high; eight samples a window.
    QTest::newRow("zoom on a falling edge")
        << QStringLiteral("FF00FF") << 0.2 << 0.6
        << Lines{horizontal(100, 3000, mark), vertical(3000, mark, space),
               horizontal(3000, 5900, space)};
    QTest::newRow("zoom starting low after low samples: no edge at the start")
        << QStringLiteral("FF00FF") << 0.6 << 1.0
        << Lines{horizontal(100, 3000, space), vertical(3000, space, mark),
               horizontal(3000, 5900, mark)};
    QTest::newRow("zoom starting low after high samples: edge at the start") << QStringLiteral(
        "FF00FF") << 0.4 << 0.8 << Lines{vertical(100, mark, space), horizontal(100, 5900, space)};
    QTest::newRow("zoom past the end of the frame")
        << QStringLiteral("F8") << 1.0 << 2.0 << Lines{};
}

void TestSignalTrace::traceLines()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(Lines, lines);
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, x1, x2);
    QVERIFY(trace.drawn);
    compareLines(trace.lines, lines);
}

void TestSignalTrace::captions_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<QString>("sweepSpeed");
    QTest::addColumn<QStringList>("timeLabels");

    const QStringList zeros(5, QStringLiteral("0mS"));
    QTest::newRow("F8, whole frame") << QStringLiteral("F8") << 0.0 << 0.0 << sweep("0.0") << zeros;
    // 4800 samples: 240 ms, a quarter of 60 ms.
    QTest::newRow("600 bytes, whole frame")
        << QString(1200, u'A') << 0.0 << 0.0 << sweep("10.0")
        << QStringList{"0mS", "60mS", "120mS", "180mS", "240mS"};
    QTest::newRow("zoom 10..20 ms") << QString(200, u'0') << 10.0 << 20.0 << sweep("0.4")
                                    << QStringList{"10mS", "12mS", "15mS", "17mS", "20mS"};
    // "-0" typed in txtX1 is the signal's start.
    QTest::newRow("negative zero start has no sign")
        << QStringLiteral("F8") << -0.0 << 0.4 << sweep("0.0") << zeros;
}

void TestSignalTrace::captions()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(QString, sweepSpeed);
    QFETCH(QStringList, timeLabels);
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, x1, x2);
    QVERIFY(trace.drawn);
    QCOMPARE(trace.sweepSpeed, sweepSpeed);
    QCOMPARE(trace.timeLabels, timeLabels);
}

void TestSignalTrace::nothingToDraw_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::newRow("empty frame") << QString() << 0.0 << 0.0;
    QTest::newRow("one character") << QStringLiteral("F") << 0.0 << 0.0;
    QTest::newRow("zoom X1 = X2") << QStringLiteral("F8F8") << 5.0 << 5.0;
    QTest::newRow("zoom X2 before X1") << QStringLiteral("F8F8") << 0.3 << 0.1;
    QTest::newRow("zoom too narrow for a finite step") << QStringLiteral("F8F8") << 0.0 << 1e-310;
    // The first sample would stand at x = 100, under the time X1.
    QTest::newRow("zoom starting before the frame") << QStringLiteral("F8F8") << -2.0 << 5.0;
}

void TestSignalTrace::nothingToDraw()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, x1, x2);
    QVERIFY(!trace.drawn);
    QVERIFY(trace.lines.isEmpty());
}

void TestSignalTrace::runsGiveThePerSamplePicture_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");

    // Random bytes with runs of every length, a few invalid pairs and an odd
    // character at the end.
    QRandomGenerator random(7);
    QString mixed;
    for (int i = 0; i < 60; ++i) {
        const int kind = int(random.bounded(10));
        if (kind == 0)
            mixed += QStringLiteral("X1");
        else if (kind < 4)
            mixed += QStringLiteral("FF");
        else if (kind < 7)
            mixed += QStringLiteral("00");
        else
            mixed += QStringLiteral("%1").arg(random.bounded(256), 2, 16, QChar(u'0'));
    }
    mixed += u'7';
    const double d = signalDurationMs(mixed);

    QTest::newRow("whole frame") << mixed << 0.0 << 0.0;
    QTest::newRow("zoom on whole samples") << mixed << 3.0 << 17.0;
    QTest::newRow("zoom on fractions of a sample") << mixed << 3.01 << 16.98;
    QTest::newRow("zoom over the frame's duration") << mixed << 0.0 << d;
    QTest::newRow("zoom ending after the frame") << mixed << 20.0 << 40.0;
    QTest::newRow("largest capture") << alternatingRuns(3000, 127) << 0.0 << 0.0;
    QTest::newRow("largest capture, zoom") << alternatingRuns(3000, 127) << 1234.5 << 4321.0;
    QTest::newRow("largest capture, zoom at its end")
        << alternatingRuns(3000, 127) << 18999.95 << 19050.0;
    QTest::newRow("zoom from the middle of a byte") << mixed << 0.35 << 0.9;
}

void TestSignalTrace::runsGiveThePerSamplePicture()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, x1, x2);
    QVERIFY(trace.drawn);
    compareLines(trace.lines, mergeRuns(perSampleLines(frame, mark, space, x1, x2)));
}

void TestSignalTrace::fullWindowEndsAtTheRightEdge_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<double>("lastLevel");

    // 3000 runs: 3000 horizontal lines and 2999 edges.
    QTest::newRow("largest capture, whole frame")
        << alternatingRuns(3000, 127) << 0.0 << 0.0 << 5999 << space;
    // 43 bytes, all low but the very last sample. 17.2 ms / 0.05 is
    // 343.99999999999994: without rounding, sample 344 is left out.
    const QString frame43 = QString(84, u'0') + QStringLiteral("01");
    QTest::newRow("43 bytes over their duration")
        << frame43 << 0.0 << signalDurationMs(frame43) << 4 << mark;
}

void TestSignalTrace::fullWindowEndsAtTheRightEdge()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(int, lineCount);
    QFETCH(double, lastLevel);
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, x1, x2);
    QVERIFY(trace.drawn);
    QCOMPARE(trace.lines.size(), lineCount);
    const QLineF last = trace.lines.last();
    QCOMPARE(last.y1(), lastLevel);
    QCOMPARE(last.y2(), lastLevel);
    QVERIFY2(near(last.x2(), 5900), qPrintable(QString::number(last.x2(), 'g', 17)));
}

void TestSignalTrace::zoomDrawsOnlyTheWindow()
{
    // 100 bytes, 40 ms: samples 201..400 (bytes 25..49) alternate 1, 0; all
    // the others are 0. A window one sample off shows at either end.
    QString frame = QString(50, u'0') + QString(50, u'A') + QString(100, u'0');
    const TraceDrawing trace = traceSignal(SampleFrame::fromHex(frame), mark, space, 10, 20);
    QVERIFY(trace.drawn);
    QCOMPARE(trace.lines.first(), vertical(100, space, mark));
    Lines flat;
    for (const QLineF &l : trace.lines) {
        if (l.y1() == l.y2())
            flat << l;
        else
            QCOMPARE(l.length(), space - mark);
    }
    QCOMPARE(flat.size(), 200);
    for (qsizetype i = 0; i < flat.size(); ++i) {
        QVERIFY(near(flat.at(i).x1(), 100 + 29.0 * double(i)));
        QVERIFY(near(flat.at(i).dx(), 29));
        QCOMPARE(flat.at(i).y1(), i % 2 == 0 ? mark : space);
    }
    QVERIFY(near(flat.last().x2(), 5900));
}

void TestSignalTrace::drawSignalPutsTraceAndCaptions()
{
    RecordingCanvas canvas;
    SignalTrace tracer(canvas);
    tracer.drawSignal(hexFrame("F8"), 400, 1100, signalcolour::blue, 0, 0);
    QCOMPARE(canvas.pens, (QList<SignalPen>{SignalPen{signalcolour::blue, 2, false}}));
    compareLines(canvas.drawn.value(0), traceSignal(hexFrame("F8"), 400, 1100, 0, 0).lines);
    const QStringList f8Captions{sweep("0.0"), "0mS", "0mS", "0mS", "0mS", "0mS"};
    QCOMPARE(canvas.captions, f8Captions);

    // Nothing to draw: no lines and the captions stay.
    tracer.drawSignal(hexFrame("F8F8"), 400, 1100, signalcolour::green, 5, 5);
    tracer.drawSignal(hexFrame("F"), 400, 1100, signalcolour::green, 0, 0);
    QCOMPARE(canvas.drawn.size(), 1);
    QCOMPARE(canvas.captions, f8Captions);

    tracer.drawGrid();
    QCOMPARE(canvas.pens.last(), (SignalPen{signalcolour::white, 1, true}));
    compareLines(canvas.drawn.last(), gridLines());
    QVERIFY(!canvas.log.contains(QStringLiteral("clear")));
}

void TestSignalTrace::clearSignalView()
{
    RecordingCanvas canvas;
    SignalTrace tracer(canvas);
    tracer.clearSignalView();
    QCOMPARE(canvas.log, QStringList{QStringLiteral("clear")});
    QCOMPARE(canvas.captions, QStringList(6, QString()));
}

void TestSignalTrace::redraw_data()
{
    QTest::addColumn<SignalTrace::Redraw>("variant");
    QTest::addColumn<bool>("compare");
    QTest::addColumn<bool>("overlap");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("x1");
    QTest::addColumn<QString>("x2");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("captions");

    using R = SignalTrace::Redraw;
    // Captured: 40 samples (2 ms) alternating four high, four low.
    // Reference: 80 samples (4 ms) alternating four low, four high.
    const QString c = QStringLiteral("F0F0F0F0F0");
    const QString g = gridEntry;
    const QString greenSingleWhole = QStringLiteral("green/2 400-1100 n19");
    const QString greenUpperWhole = QStringLiteral("green/2 200-550 n19");
    const QString blueSingleFirst2ms = QStringLiteral("blue/2 400-1100 n20");
    const QString blueLowerFirst2ms = QStringLiteral("blue/2 950-1300 n20");
    const QStringList old(6, QStringLiteral("old"));
    const QStringList whole{sweep("0.1"), "0mS", "0mS", "1mS", "1mS", "2mS"};
    const QStringList zoom1to3{sweep("0.1"), "1mS", "1mS", "2mS", "2mS", "3mS"};

    QTest::newRow("after capture") << R::AfterCapture << false << true << c << "5"
                                   << "9" << QStringList{g, greenSingleWhole} << whole;
    QTest::newRow("after capture, comparing on one band")
        << R::AfterCapture << true << true << c << "0"
        << "0" << QStringList{g, blueSingleFirst2ms, greenSingleWhole} << whole;
    QTest::newRow("after capture, comparing on two bands")
        << R::AfterCapture << true << false << c << "0"
        << "0" << QStringList{g, blueLowerFirst2ms, greenUpperWhole} << whole;
    QTest::newRow("enable compare")
        << R::EnableCompare << true << false << c << "0"
        << "0" << QStringList{"clear", g, blueLowerFirst2ms, greenUpperWhole} << whole;
    // Nothing captured: the reference over its own whole length, 4 ms.
    QTest::newRow("enable compare before a capture")
        << R::EnableCompare << true << false << QString() << "0"
        << "0" << QStringList{"clear", g, "blue/2 950-1300 n40"}
        << QStringList{sweep("0.2"), "0mS", "1mS", "2mS", "3mS", "4mS"};
    QTest::newRow("overlap on, no zoom")
        << R::OverlapCompare << true << true << c << "0"
        << "0" << QStringList{"clear", g, blueSingleFirst2ms, "green/2 400-1100 n19"} << whole;
    QTest::newRow("overlap off, zoomed")
        << R::OverlapCompare << true << false << c << "1"
        << "3" << QStringList{"clear", g, blueLowerFirst2ms, "green/2 200-550 n10"} << zoom1to3;
    QTest::newRow("overlap, zoom text not numeric: whole captured duration")
        << R::OverlapCompare << true << false << c << "x"
        << "3" << QStringList{"clear", g, blueLowerFirst2ms, greenUpperWhole} << whole;
    QTest::newRow("zoom, text not numeric: nothing changes") << R::Zoom << true << true << c << "1"
                                                             << "abc" << QStringList{} << old;
    QTest::newRow("zoom, not comparing")
        << R::Zoom << false << true << c << "1"
        << "3" << QStringList{"clear", g, "green/2 400-1100 n10"} << zoom1to3;
    QTest::newRow("zoom, comparing on two bands")
        << R::Zoom << true << false << c << "1"
        << "3" << QStringList{"clear", g, blueLowerFirst2ms, "green/2 200-550 n10"} << zoom1to3;
    QTest::newRow("zoom 0..0 is the captured duration")
        << R::Zoom << false << true << c << "0"
        << "0" << QStringList{"clear", g, greenSingleWhole} << whole;
    // Samples 31..50 of 40: low 31-32, high 33-36, low 37-40.
    QTest::newRow("zoom with a decimal comma")
        << R::Zoom << false << true << c << "1,5"
        << "2.5" << QStringList{"clear", g, "green/2 400-1100 n5"}
        << QStringList{sweep("0.0"), "1mS", "1mS", "2mS", "2mS", "2mS"};
    QTest::newRow("zoom backwards: nothing changes") << R::Zoom << false << true << c << "3"
                                                     << "1" << QStringList{} << old;
    QTest::newRow("zoom before the signal: nothing changes") << R::Zoom << true << true << c << "-1"
                                                             << "3" << QStringList{} << old;
    QTest::newRow("overlap, zoom before the signal: whole captured duration")
        << R::OverlapCompare << true << false << c << "-1"
        << "3" << QStringList{"clear", g, blueLowerFirst2ms, greenUpperWhole} << whole;
    QTest::newRow("overlap, empty zoom: whole captured duration")
        << R::OverlapCompare << true << true << c << "2"
        << "2" << QStringList{"clear", g, blueSingleFirst2ms, greenSingleWhole} << whole;
    QTest::newRow("disable compare: captured alone on one band")
        << R::DisableCompare << true << false << c << "0"
        << "0" << QStringList{"clear", g, greenSingleWhole} << whole;
    QTest::newRow("disable compare keeps the zoom")
        << R::DisableCompare << true << false << c << "1"
        << "3" << QStringList{"clear", g, "green/2 400-1100 n10"} << zoom1to3;
    QTest::newRow("disable compare with nothing captured")
        << R::DisableCompare << true << false << QString() << "0"
        << "0" << QStringList{"clear"} << QStringList(6, QString());
    QTest::newRow("disable compare, zoom before the signal: whole frame")
        << R::DisableCompare << true << false << c << "-1"
        << "3" << QStringList{"clear", g, greenSingleWhole} << whole;
    QTest::newRow("disable compare, zoom backwards: whole frame")
        << R::DisableCompare << true << false << c << "3"
        << "1" << QStringList{"clear", g, greenSingleWhole} << whole;
    QTest::newRow("disable compare, zoom text not numeric")
        << R::DisableCompare << true << false << c << "-"
        << "0" << QStringList{"clear"} << old;
}

void TestSignalTrace::redraw()
{
    QFETCH(SignalTrace::Redraw, variant);
    QFETCH(bool, compare);
    QFETCH(bool, overlap);
    QFETCH(QString, captured);
    QFETCH(QString, x1);
    QFETCH(QString, x2);
    QFETCH(QStringList, log);
    QFETCH(QStringList, captions);

    RecordingCanvas canvas;
    SignalTrace tracer(canvas);
    const SignalScene scene{SampleFrame::fromHex(captured), compare,
        hexFrame("0F0F0F0F0F0F0F0F0F0F"), overlap, zoomLimits(x1, x2)};
    tracer.redrawSignals(variant, scene);
    QCOMPARE(canvas.log, log);
    QCOMPARE(canvas.captions, captions);
}

void TestSignalTrace::referenceSharesCapturedTimeScale()
{
    // Reference: 40 samples of four high, four low, then 40 high. Only the
    // first 2 ms, the captured frame's length, belong on the picture.
    RecordingCanvas canvas;
    SignalTrace tracer(canvas);
    const SignalScene scene{hexFrame("CCCCCCCCCC"), true, hexFrame("F0F0F0F0F0FFFFFFFFFF"), false,
        zoomLimits(QStringLiteral("0"), QStringLiteral("0"))};
    tracer.redrawSignals(SignalTrace::Redraw::EnableCompare, scene);

    QCOMPARE(canvas.pens.size(), 3);
    QCOMPARE(canvas.pens.at(1).colour, signalcolour::blue);
    QCOMPARE(canvas.pens.at(2).colour, signalcolour::green);
    const Lines blue = canvas.drawn.at(1);
    const Lines green = canvas.drawn.at(2);
    int flat = 0;
    for (const QLineF &l : blue) {
        QVERIFY(l.x1() >= 100 && l.x2() <= 5900 + 1e-6);
        QVERIFY(l.y1() == 950 || l.y1() == 1300);
        QVERIFY(l.y2() == 950 || l.y2() == 1300);
        if (l.y1() == l.y2()) {
            ++flat;
            QVERIFY(near(l.dx(), 4 * 145.0));
        }
    }
    QCOMPARE(flat, 10);
    QCOMPARE(blue.last().y1(), 1300.0);
    QVERIFY(near(blue.last().x2(), 5900));
    QVERIFY(near(green.last().x2(), 5900));
}

void TestSignalTrace::redrawTellsTheTimeItSpans_data()
{
    QTest::addColumn<SignalTrace::Redraw>("variant");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<bool>("compare");
    QTest::addColumn<QString>("x1");
    QTest::addColumn<QString>("x2");
    QTest::addColumn<QList<TraceWindow>>("told");

    using R = SignalTrace::Redraw;
    using W = QList<TraceWindow>;
    // Captured 2 ms; reference 4 ms.
    const QString c = QStringLiteral("F0F0F0F0F0");
    QTest::newRow("after capture") << R::AfterCapture << c << false << "0"
                                   << "0" << W{{0, 2, 2}};
    QTest::newRow("zoom") << R::Zoom << c << false << "0.5"
                          << "1.5" << W{{0.5, 1.5, 2}};
    QTest::newRow("zoom 0..0, comparing") << R::Zoom << c << true << "0"
                                          << "0" << W{{0, 2, 2}};
    // Typed past the signal's end: the operator can still pan there.
    QTest::newRow("zoom past the end") << R::Zoom << c << false << "1"
                                       << "3" << W{{1, 3, 3}};
    // Nothing captured: the reference alone sets how far the signal reaches.
    QTest::newRow("enable compare before a capture") << R::EnableCompare << QString() << true << "0"
                                                     << "0" << W{{0, 4, 4}};
    QTest::newRow("zoom on the reference alone") << R::Zoom << QString() << true << "1"
                                                 << "2" << W{{1, 2, 4}};
    QTest::newRow("overlap, zoom not numeric") << R::OverlapCompare << c << true << "x"
                                               << "1" << W{{0, 2, 2}};
    QTest::newRow("zoom refused: nothing told") << R::Zoom << c << false << "3"
                                                << "1" << W{};
    QTest::newRow("disable compare, nothing captured: nothing told")
        << R::DisableCompare << QString() << true << "0"
        << "0" << W{};
}

void TestSignalTrace::redrawTellsTheTimeItSpans()
{
    QFETCH(SignalTrace::Redraw, variant);
    QFETCH(QString, captured);
    QFETCH(bool, compare);
    QFETCH(QString, x1);
    QFETCH(QString, x2);
    QFETCH(QList<TraceWindow>, told);
    RecordingCanvas canvas;
    SignalTrace tracer(canvas);
    const SignalScene scene{SampleFrame::fromHex(captured), compare,
        hexFrame("0F0F0F0F0F0F0F0F0F0F"), true, zoomLimits(x1, x2)};
    tracer.redrawSignals(variant, scene);
    QCOMPARE(canvas.windows.size(), told.size());
    for (qsizetype i = 0; i < told.size(); ++i) {
        const TraceWindow &w = canvas.windows.at(i);
        const TraceWindow &e = told.at(i);
        QVERIFY2(near(w.x1Ms, e.x1Ms) && near(w.x2Ms, e.x2Ms) && near(w.extentMs, e.extentMs),
            qPrintable(QStringLiteral("%1..%2 of %3").arg(w.x1Ms).arg(w.x2Ms).arg(w.extentMs)));
    }
}

TEVO7_TEST_GUILESS_MAIN(TestSignalTrace)
#include "tst_SignalTrace.moc"
