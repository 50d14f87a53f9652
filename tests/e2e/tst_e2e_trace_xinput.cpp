// The receiver workbench's trace view under the operator's real mouse:
// xdotool moves, clicks, drags and turns the wheel on an X server of the
// test's own with a window manager, and the view, the ZOOM fields and the
// cursors answer as they would at the bench.
#include "ReceiverSteps.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/Tevo7Application.h"
#include "receiver/CapturePacket.h"
#include "receiver/SignalTraceView.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPicture.h"

#include <QLocale>
#include <QProcess>
#include <QTest>
#include <cmath>

namespace {

// The workbench in front, focused, with the square wave drawn whole.
bool workbenchInFront(ToolFixture &tool)
{
    if (!tool.start() || !clickControl(QStringLiteral("cmdRxIr")))
        return false;
    if (!QTest::qWaitFor([&] { return receiverWindow(tool) && receiverWindow(tool)->isVisible(); }))
        return false;
    QWidget *window = receiverWindow(tool);
    window->move(0, 0);
    window->raise();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitForWindowActive(window))
        return false;
    tool.sim().sendCapture(squareWave, 38);
    const QString frame = QString::fromLatin1(sim::capturedFrame(squareWave).toHex().toUpper());
    if (!QTest::qWaitFor([&] { return rxText(tool, "txtFrameRxIr") == frame; }, 5000)
        || !picture(tool)->traceWindow().isValid())
        return false;
    // The capture's texts lay the window out anew, and the window manager
    // may still place it: the points aimed at are taken once the picture
    // stays where it is.
    QRect last;
    for (int still = 0; still < 3;) {
        QTest::qWait(100);
        const QRect now(picture(tool)->mapToGlobal(QPoint(0, 0)), picture(tool)->size());
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return true;
}

// Runs xdotool with these arguments to the end.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A point of the picture, half-way down, as xdotool's screen coordinates.
QStringList screenPoint(SignalPicture *p, int x)
{
    const QPoint global = p->mapToGlobal(QPoint(x, p->height() / 2));
    return {QString::number(global.x()), QString::number(global.y())};
}

QStringList moveTo(SignalPicture *p, int x)
{
    return QStringList{QStringLiteral("mousemove")} + screenPoint(p, x);
}

// The view comes to show `expected`, with the ZOOM fields saying so.
void viewComesTo(ToolFixture &tool, const TraceWindow &expected)
{
    QTRY_VERIFY2_WITH_TIMEOUT(sameWindow(picture(tool)->traceWindow(), expected),
        qPrintable(describe(picture(tool)->traceWindow()) + QStringLiteral(", expected ")
            + describe(expected)),
        5000);
    const bool whole = traceview::showsWholeSignal(expected);
    QCOMPARE(
        rxText(tool, "txtX1"), whole ? QStringLiteral("0") : traceview::zoomText(expected.x1Ms));
    QCOMPARE(
        rxText(tool, "txtX2"), whole ? QStringLiteral("0") : traceview::zoomText(expected.x2Ms));
}

} // namespace

class TestTraceMouse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // A notch of the wheel zooms in (up) or out (down) with the time under
    // the pointer staying under it.
    void wheelZoomsAroundThePointer()
    {
        ToolFixture tool;
        QVERIFY(workbenchInFront(tool));
        SignalPicture *p = picture(tool);
        viewComesTo(tool, {0, 20, 20});
        const int x = p->width() / 4;
        const double underPointer = p->timeAtPixel(x);

        QVERIFY(xdotool(moveTo(p, x) + QStringList{QStringLiteral("click"), QStringLiteral("4")}));
        TraceWindow expected = traceview::zoomedAround({0, 20, 20}, underPointer, 0.8);
        viewComesTo(tool, expected);
        QVERIFY(std::abs(p->timeAtPixel(x) - underPointer) <= 0.025 + 1e-9);

        // Three notches in one turn: each around the time then under the pointer.
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
            QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("4")}));
        for (int i = 0; i < 3; ++i) {
            const TraceWindow before = expected;
            expected = traceview::zoomedAround(
                before, traceview::timeAtX(before, x * 6000.0 / p->width()), 0.8);
        }
        viewComesTo(tool, expected);
        QVERIFY(expected.spanMs() < 10);

        // Down zooms out, to the whole signal and no further.
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("12"),
            QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("5")}));
        viewComesTo(tool, {0, 20, 20});
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // Dragging moves the trace with the pointer; a drag places no cursor.
    void dragPans()
    {
        ToolFixture tool;
        QVERIFY(workbenchInFront(tool));
        SignalPicture *p = picture(tool);
        // Zoomed in by a key first, with the focus a click on the trace gave.
        QVERIFY(xdotool(
            moveTo(p, p->width() / 2) + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY(p->hasFocus());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("plus")}));
        viewComesTo(tool, {5, 15, 20});
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Delete")}));
        QTRY_COMPARE(rxText(tool, "lblCursors"), QString());
        // The press that starts the drag must not make a double click with
        // the click that gave the focus.
        QTest::qWait(QApplication::doubleClickInterval() + 100);

        // 200 pixels to the right: earlier times come into view.
        const double tracePx = p->width() * 5800.0 / 6000;
        const int from = p->width() / 2;
        QVERIFY(xdotool(moveTo(p, from)
            + QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                QStringLiteral("0.1")}
            + moveTo(p, from + 100) + QStringList{QStringLiteral("sleep"), QStringLiteral("0.1")}
            + moveTo(p, from + 200)
            + QStringList{QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"),
                QStringLiteral("1")}));
        const TraceWindow afterRight = traceview::panned({5, 15, 20}, -200 / tracePx * 10);
        QVERIFY(afterRight.x1Ms < 5);
        viewComesTo(tool, afterRight);
        QCOMPARE(rxText(tool, "lblCursors"), QString());

        // Far to the left: the view stops at the signal's end.
        QVERIFY(xdotool(moveTo(p, p->width() - 5)
            + QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                QStringLiteral("0.1")}
            + moveTo(p, p->width() / 2)
            + QStringList{QStringLiteral("sleep"), QStringLiteral("0.1")} + moveTo(p, 5)
            + QStringList{QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"),
                QStringLiteral("1")}));
        viewComesTo(tool, {10, 20, 20});
        QCOMPARE(rxText(tool, "lblCursors"), QString());
    }

    // A click places cursor 1, Shift and a click cursor 2, on the nearest
    // sample; a double click shows the whole signal and leaves the cursors
    // as they were before it.
    void clicksPlaceCursorsAndADoubleClickShowsAll()
    {
        ToolFixture tool;
        QVERIFY(workbenchInFront(tool));
        SignalPicture *p = picture(tool);
        QVERIFY(xdotool(moveTo(p, p->width() / 2)
            + QStringList{QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("click"),
                QStringLiteral("4")}));
        QTRY_VERIFY(p->traceWindow().spanMs() < 20);
        QTest::qWait(200);
        const TraceWindow zoomed = p->traceWindow();

        const int x1 = p->width() / 3;
        const int x2 = p->width() * 2 / 3;
        const double c1 = traceview::nearestSampleBoundary(p->timeAtPixel(x1));
        const double c2 = traceview::nearestSampleBoundary(p->timeAtPixel(x2));
        QVERIFY(xdotool(moveTo(p, x1) + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY(p->timeCursor(0).has_value());
        QVERIFY(xdotool(moveTo(p, x2)
            + QStringList{QStringLiteral("keydown"), QStringLiteral("shift"),
                QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"),
                QStringLiteral("shift")}));
        QTRY_VERIFY(p->timeCursor(1).has_value());
        QCOMPARE(*p->timeCursor(0), c1);
        QCOMPARE(*p->timeCursor(1), c2);
        QCOMPARE(rxText(tool, "lblCursors"), traceview::cursorReadout(c1, c2));
        QVERIFY(sameWindow(p->traceWindow(), zoomed));

        QVERIFY(xdotool(moveTo(p, p->width() / 5)
            + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}));
        viewComesTo(tool, {0, 20, 20});
        QCOMPARE(*p->timeCursor(0), c1);
        QCOMPARE(*p->timeCursor(1), c2);
        QCOMPARE(rxText(tool, "lblCursors"), traceview::cursorReadout(c1, c2));
        QVERIFY(tool.watcher().messages.isEmpty());
    }
};

TEVO7_TEST_MAIN(TestTraceMouse)
#include "tst_e2e_trace_xinput.moc"
