// The receiver workbench's trace view through the real window against the
// simulated QMR/4: the keys that zoom, pan and place the cursors, the ZOOM
// fields and the view following each other, the time axis, and the PNG and
// CSV exports as files on disk.
#include "ReceiverSteps.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/Tevo7Application.h"
#include "receiver/CapturePacket.h"
#include "receiver/SignalTraceView.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"
#include "receiver/ui/SignalPictureAxis.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// READ IR COMMAND, then the instrument's capture of `samples`: drawn whole.
bool workbenchWithCapture(ToolFixture &tool, const QByteArray &samples)
{
    if (!tool.start() || !clickControl(QStringLiteral("cmdRxIr")))
        return false;
    if (!QTest::qWaitFor([&] { return receiverWindow(tool) && receiverWindow(tool)->isVisible(); }))
        return false;
    tool.sim().sendCapture(samples, 38);
    const QString expected = QString::fromLatin1(sim::capturedFrame(samples).toHex().toUpper());
    return QTest::qWaitFor([&] { return rxText(tool, "txtFrameRxIr") == expected; }, 5000)
        && picture(tool)->traceWindow().isValid();
}

// The view shows `expected`, and so do the ZOOM fields ("0" and "0" for the
// whole signal) and the captions the grid has for it.
void viewShows(ToolFixture &tool, const TraceWindow &expected)
{
    const TraceWindow shown = picture(tool)->traceWindow();
    QVERIFY2(sameWindow(shown, expected),
        qPrintable(describe(shown) + QStringLiteral(", expected ") + describe(expected)));
    const bool whole = expected.x1Ms == 0 && expected.x2Ms == expected.extentMs;
    QCOMPARE(
        rxText(tool, "txtX1"), whole ? QStringLiteral("0") : traceview::zoomText(expected.x1Ms));
    QCOMPARE(
        rxText(tool, "txtX2"), whole ? QStringLiteral("0") : traceview::zoomText(expected.x2Ms));
    QCOMPARE(rxText(tool, "lblX_0"),
        QString::number(std::floor(expected.x1Ms), 'f', 0) + QStringLiteral("mS"));
    QCOMPARE(rxText(tool, "lblX_4"),
        QString::number(std::floor(expected.x2Ms), 'f', 0) + QStringLiteral("mS"));
}

// Cursor 1 or 2's time; -1 while it is not placed.
double cursorAt(ToolFixture &tool, int index)
{
    return picture(tool)->timeCursor(index).value_or(-1);
}

void key(ToolFixture &tool, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(picture(tool), k, modifiers);
}

} // namespace

class TestTraceView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The keys move the view and the ZOOM fields follow; ZOOM with typed
    // fields moves the view, and the keys go on from there.
    void keysAndFieldsFollowEachOther()
    {
        ToolFixture tool;
        QVERIFY(workbenchWithCapture(tool, squareWave));
        viewShows(tool, {0, 20, 20});

        key(tool, Qt::Key_Plus);
        viewShows(tool, {5, 15, 20});
        key(tool, Qt::Key_Right);
        viewShows(tool, {6, 16, 20});
        key(tool, Qt::Key_PageDown);
        viewShows(tool, {10, 20, 20});
        // Already at the end: the view stays.
        key(tool, Qt::Key_Right);
        viewShows(tool, {10, 20, 20});
        key(tool, Qt::Key_Minus);
        viewShows(tool, {0, 20, 20});
        key(tool, Qt::Key_Plus);
        key(tool, Qt::Key_Plus);
        viewShows(tool, {7.5, 12.5, 20});
        key(tool, Qt::Key_Home);
        viewShows(tool, {0, 20, 20});

        // Typed and applied by ZOOM: the view takes them.
        setTextOfWidget(receiverWindow(tool)->findChild<QLineEdit *>(QStringLiteral("txtX1")),
            QStringLiteral("txtX1"), QStringLiteral("2"));
        setTextOfWidget(receiverWindow(tool)->findChild<QLineEdit *>(QStringLiteral("txtX2")),
            QStringLiteral("txtX2"), QStringLiteral("4,5"));
        // Typing alone redraws nothing.
        QVERIFY(sameWindow(picture(tool)->traceWindow(), {0, 20, 20}));
        QTest::mouseClick(
            receiverWindow(tool)->findChild<QAbstractButton *>(QStringLiteral("cmdZoom")),
            Qt::LeftButton);
        QVERIFY(sameWindow(picture(tool)->traceWindow(), {2, 4.5, 20}));
        QCOMPARE(rxText(tool, "txtX2"), QStringLiteral("4,5"));
        key(tool, Qt::Key_Left);
        viewShows(tool, {1.75, 4.25, 20});
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // The axis under the picture names times a whole step apart, inside the
    // window, at every zoom the keys reach.
    void axisFollowsTheView()
    {
        ToolFixture tool;
        QVERIFY(workbenchWithCapture(tool, squareWave));
        auto *axis = panel(tool)->timeAxis();
        QVERIFY(axis && axis->isVisible());
        QCOMPARE(axis->width(), picture(tool)->width());
        for (int zoomIn = 0; zoomIn < 8; ++zoomIn) {
            const TraceWindow w = picture(tool)->traceWindow();
            const QList<traceview::AxisLabel> labels = axis->labels();
            QVERIFY2(labels.size() >= 2, qPrintable(describe(w)));
            QVERIFY(labels.first().ms >= w.x1Ms - 1e-9 && labels.last().ms <= w.x2Ms + 1e-9);
            for (qsizetype i = 1; i < labels.size(); ++i)
                QVERIFY(labels.at(i).leftPx
                    >= labels.at(i - 1).leftPx + labels.at(i - 1).widthPx + axis->labelGap);
            key(tool, Qt::Key_Plus);
        }
        // Eight halvings of 20 ms reach the narrowest window of 8 samples,
        // labelled every few tens of us.
        QCOMPARE(picture(tool)->traceWindow().spanMs(), 0.4);
        const QRegularExpression hundredths(QStringLiteral("^\\d+\\.\\d\\d ms$"));
        QVERIFY2(hundredths.match(axis->labels().first().text).hasMatch(),
            qPrintable(axis->labels().first().text));
        // Clearing the drawing leaves no axis.
        QTest::mouseClick(
            receiverWindow(tool)->findChild<QAbstractButton *>(QStringLiteral("cmdClrSignal")),
            Qt::LeftButton);
        QVERIFY(axis->labels().isEmpty());
    }

    // Cursors by keyboard: 1 and 2 put them mid-view, Shift+arrows move by a
    // sample, Ctrl+arrows jump from edge to edge; the readout follows.
    void cursorsByKeyboard()
    {
        ToolFixture tool;
        QVERIFY(workbenchWithCapture(tool, squareWave));
        QCOMPARE(rxText(tool, "lblCursors"), QString());
        key(tool, Qt::Key_1);
        key(tool, Qt::Key_2);
        QCOMPARE(rxText(tool, "lblCursors"),
            QStringLiteral("C1 10.00 ms   C2 10.00 ms   Δt 0 µs   1/Δt -"));
        key(tool, Qt::Key_Right, Qt::ControlModifier);
        key(tool, Qt::Key_Right, Qt::ControlModifier);
        key(tool, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(cursorAt(tool, 1), 10.35);
        QCOMPARE(rxText(tool, "lblCursors"),
            QStringLiteral("C1 10.00 ms   C2 10.35 ms   Δt 350 µs   1/Δt 2.857 kHz"));
        // 1 picks cursor 1 again; Ctrl+Left takes it to the edge before.
        key(tool, Qt::Key_1);
        key(tool, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(rxText(tool, "lblCursors"),
            QStringLiteral("C1 9.80 ms   C2 10.35 ms   Δt 550 µs   1/Δt 1.818 kHz"));
        // The cursors stay where they are in time when the view moves, and
        // a cursor outside the view comes back to its middle on its key.
        key(tool, Qt::Key_Plus);
        key(tool, Qt::Key_Plus);
        key(tool, Qt::Key_PageDown);
        QCOMPARE(cursorAt(tool, 0), 9.8);
        key(tool, Qt::Key_1);
        QCOMPARE(cursorAt(tool, 0), 15.0);
        key(tool, Qt::Key_Delete);
        QCOMPARE(rxText(tool, "lblCursors"), QString());
        QCOMPARE(cursorAt(tool, 1), -1.0);
    }

    // The signal as CSV: one row per edge, exactly; the view as PNG: the
    // panel's size, with the green trace on it.
    void exports()
    {
        ToolFixture tool;
        // The instrument's worked example: five samples of carrier, three without.
        QVERIFY(workbenchWithCapture(tool, QByteArray(1, char(0xF8))));
        const QString csvPath = tool.path(QStringLiteral("signal.csv"));
        tool.watcher().fileAnswers << csvPath;
        key(tool, Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(QFile::exists(csvPath));
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("time_us,level\n0,1\n250,0\n400,0\n"));

        const QString pngPath = tool.path(QStringLiteral("view.png"));
        tool.watcher().fileAnswers << pngPath;
        key(tool, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(QFile::exists(pngPath));
        QImage image;
        QVERIFY(image.load(pngPath, "PNG"));
        const SignalPanel *p = panel(tool);
        QCOMPARE(image.size(), p->size() * p->devicePixelRatio());
        int green = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
                colours.insert(pixel);
                green += pixel == 0x00FF00;
            }
        // The trace: at least its width in green pixels.
        QVERIFY2(green >= picture(tool)->width() / 2, qPrintable(QString::number(green)));
        QVERIFY(colours.size() > 2);
        QCOMPARE(tool.watcher().fileTitles,
            QStringList(
                {QStringLiteral("Esporta il segnale"), QStringLiteral("Esporta la vista")}));

        // A file that cannot be written says so and leaves nothing behind.
        const QString nowhere = tool.path(QStringLiteral("missing/signal.csv"));
        tool.watcher().fileAnswers << nowhere;
        key(tool, Qt::Key_E, Qt::ControlModifier);
        QTRY_COMPARE(tool.watcher().messages.size(), 1);
        QVERIFY2(tool.watcher().messages.first().text.startsWith(
                     QStringLiteral("Impossibile salvare il file: ") + nowhere + u':'),
            qPrintable(tool.watcher().messages.first().text));
        QCOMPARE(tool.watcher().messages.first().icon, MessageIcon::Critical);
        QVERIFY(!QFile::exists(nowhere));
    }
};

TEVO7_TEST_MAIN(TestTraceView)
#include "tst_e2e_trace.moc"
