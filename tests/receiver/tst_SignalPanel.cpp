// Picture1 and its captions: what the drawing looks like once painted, at
// the widget's size and at other sizes, and where the time captions stand.
#include "SignalFrames.h"
#include "TestMain.h"
#include "receiver/SignalTrace.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTest>

namespace {

const QRgb green = qRgb(0, 255, 0);

// Whether a pixel within one of the logical point (x, y) has the colour.
bool colourNear(const QImage &image, double x, double y, QRgb colour)
{
    const int px = int(x * image.width() / SignalCanvas::width);
    const int py = int(y * image.height() / SignalCanvas::height);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(px + dx, py + dy);
            if (image.rect().contains(p) && image.pixel(p) == colour)
                return true;
        }
    return false;
}

bool allBlack(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                return false;
    return true;
}

} // namespace

class TestSignalPanel : public QObject
{
    Q_OBJECT

private slots:
    void traceShowsAtEverySize_data();
    void traceShowsAtEverySize();
    void captionsAndClearing();
    void timeLabelsStandUnderTheirGridLines_data();
    void timeLabelsStandUnderTheirGridLines();
    void traceFilledAsItWouldBeStroked_data();
    void traceFilledAsItWouldBeStroked();
};

void TestSignalPanel::traceShowsAtEverySize_data()
{
    QTest::addColumn<QSize>("size"); // empty: grab the widget as shown
    QTest::newRow("on screen") << QSize();
    QTest::newRow("smaller image") << QSize(300, 75);
    QTest::newRow("larger image") << QSize(2400, 600);
}

void TestSignalPanel::traceShowsAtEverySize()
{
    QFETCH(QSize, size);
    SignalPanel panel;
    panel.setFixedSize(1000, 320);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *picture = panel.findChild<SignalPicture *>(QStringLiteral("Picture1"));
    QVERIFY(picture);

    SignalTrace tracer(panel);
    tracer.drawGrid();
    tracer.drawSignal(SampleFrame::fromHex(u"F8"), 400, 1100, signalcolour::green, 0, 0);
    QCOMPARE(picture->primitiveCount(), 25 + 3);

    const QImage image = size.isEmpty() ? picture->grab().toImage() : picture->renderImage(size);
    if (!size.isEmpty())
        QCOMPARE(image.size(), size);
    // High until the edge at x = 3725, low after it; points between grid lines.
    QVERIFY(colourNear(image, 1900, 400, green));
    QVERIFY(colourNear(image, 3725, 750, green));
    QVERIFY(colourNear(image, 4570, 1100, green));
    QVERIFY(!colourNear(image, 4570, 400, green));
    QVERIFY(!colourNear(image, 1900, 1100, green));
    // The dotted grid: white on a grid line, nothing between.
    QVERIFY(colourNear(image, 100 + 2 * 5800.0 / 24, 200, qRgb(255, 255, 255)));
    QVERIFY(!colourNear(image, 100 + 2.5 * 5800.0 / 24, 200, qRgb(255, 255, 255)));
}

void TestSignalPanel::captionsAndClearing()
{
    SignalPanel panel;
    panel.setFixedSize(800, 260);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    SignalTrace tracer(panel);
    tracer.drawGrid();
    tracer.drawSignal(SampleFrame::fromHex(u"F8"), 400, 1100, signalcolour::green, 0, 0);

    const auto label = [&panel](const QString &name) {
        auto *l = panel.findChild<QLabel *>(name);
        return l ? l->text() : QStringLiteral("<missing>");
    };
    QCOMPARE(label(QStringLiteral("lblSweepSpeed")),
        QStringLiteral("SWEEP SPEED 0") + QLocale::system().decimalPoint() + QStringLiteral("0mS"));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(label(QStringLiteral("lblX_%1").arg(i)), QStringLiteral("0mS"));

    tracer.clearSignalView();
    QCOMPARE(label(QStringLiteral("lblSweepSpeed")), QString());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(label(QStringLiteral("lblX_%1").arg(i)), QString());
    QCOMPARE(panel.picture()->primitiveCount(), 0);
    QVERIFY(allBlack(panel.picture()->grab().toImage()));
}

void TestSignalPanel::timeLabelsStandUnderTheirGridLines_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small") << QSize(620, 240);
    QTest::newRow("wide") << QSize(1500, 400);
}

void TestSignalPanel::timeLabelsStandUnderTheirGridLines()
{
    QFETCH(QSize, size);
    SignalPanel panel;
    panel.resize(size);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    SignalTrace tracer(panel);
    tracer.drawSignal(
        SampleFrame::fromHex(QString(200, u'0')), 400, 1100, signalcolour::green, 10, 20);

    const QWidget *picture = panel.picture();
    QVERIFY(picture->width() >= 600 && picture->height() >= 150);
    const double scale = picture->width() / SignalCanvas::width;
    const auto inPanel
        = [&panel](const QLabel *l) { return QRect(l->mapTo(&panel, QPoint(0, 0)), l->size()); };
    const auto at = [&](double x) { return picture->x() + x * scale; };

    const QRect first = inPanel(panel.timeLabel(0));
    QVERIFY2(std::abs(first.left() - at(100)) <= 1, qPrintable(QString::number(first.left())));
    QVERIFY(panel.timeLabel(0)->alignment() & Qt::AlignLeft);
    for (int i = 1; i <= 3; ++i) {
        const QRect r = inPanel(panel.timeLabel(i));
        const double centre = (r.left() + r.right() + 1) / 2.0;
        QVERIFY2(std::abs(centre - at(100 + i * 1450)) <= 1, qPrintable(QString::number(centre)));
        QVERIFY(panel.timeLabel(i)->alignment() & Qt::AlignHCenter);
    }
    const QRect last = inPanel(panel.timeLabel(4));
    QVERIFY2(std::abs(last.right() + 1 - at(5900)) <= 1, qPrintable(QString::number(last.right())));
    QVERIFY(panel.timeLabel(4)->alignment() & Qt::AlignRight);

    // Under the picture, side by side, each wide enough for its caption.
    for (int i = 0; i < 5; ++i) {
        const QRect r = inPanel(panel.timeLabel(i));
        QVERIFY(r.top() >= picture->geometry().bottom());
        QVERIFY(r.width()
            >= panel.timeLabel(i)->fontMetrics().horizontalAdvance(panel.timeLabel(i)->text()));
        if (i > 0)
            QVERIFY(r.left() > inPanel(panel.timeLabel(i - 1)).right());
    }
}

void TestSignalPanel::traceFilledAsItWouldBeStroked_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<QSize>("size");
    const QString largest = alternatingRuns(3000, 127);
    QTest::newRow("F8, whole") << QStringLiteral("F8") << 0.0 << 0.0 << QSize(1200, 300);
    QTest::newRow("largest, whole") << largest << 0.0 << 0.0 << QSize(1200, 300);
    QTest::newRow("largest, whole, odd size") << largest << 0.0 << 0.0 << QSize(913, 257);
    QTest::newRow("largest, zoomed") << largest << 1234.5 << 1300.0 << QSize(1200, 300);
    QTest::newRow("largest, a few samples") << largest << 6.3 << 6.75 << QSize(1017, 333);
    QTest::newRow("every other sample, small")
        << QString(200, u'A') << 0.0 << 0.0 << QSize(600, 150);
}

// The picture fills its 2-pixel trace lines as rectangles: the pixels are
// those a 2-pixel pen with flat ends would have drawn, at any size and zoom,
// but for a rare one at a line's edge.
void TestSignalPanel::traceFilledAsItWouldBeStroked()
{
    QFETCH(QString, frame);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(QSize, size);
    SignalPicture picture;
    SignalPanel panel;
    SignalTrace tracer(panel);
    const TraceDrawing trace = traceSignal(
        SampleFrame::fromHex(frame), SignalTrace::lowerMarkY, SignalTrace::lowerSpaceY, x1, x2);
    QVERIFY(trace.drawn && !trace.lines.isEmpty());
    const SignalPen pen{signalcolour::blue, 2, false};
    picture.addLines(trace.lines, pen);
    const QImage filled = picture.renderImage(size);

    QImage stroked(size, QImage::Format_RGB32);
    stroked.fill(Qt::black);
    QPainter painter(&stroked);
    painter.scale(size.width() / SignalCanvas::width, size.height() / SignalCanvas::height);
    QPen qpen(QColor(0, 0, 255), 2);
    qpen.setCosmetic(true);
    qpen.setCapStyle(Qt::FlatCap);
    painter.setPen(qpen);
    painter.drawLines(trace.lines);
    painter.end();

    // The two round a line's edge alike but where it falls on a pixel's
    // border: a differing pixel is always beside one that both paint.
    const QRect area(QPoint(0, 0), size);
    const auto bothBlue = [&](int x, int y) {
        return area.contains(x, y) && filled.pixel(x, y) == qRgb(0, 0, 255)
            && stroked.pixel(x, y) == qRgb(0, 0, 255);
    };
    int differing = 0;
    int blue = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            blue += stroked.pixel(x, y) == qRgb(0, 0, 255);
            if (filled.pixel(x, y) == stroked.pixel(x, y))
                continue;
            ++differing;
            bool besideALine = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    besideALine = besideALine || bothBlue(x + dx, y + dy);
            QVERIFY2(besideALine, qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    QVERIFY(blue > 0);
    QVERIFY2(
        differing <= blue / 1000, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(blue)));
}

TEVO7_TEST_MAIN(TestSignalPanel)
#include "tst_SignalPanel.moc"
