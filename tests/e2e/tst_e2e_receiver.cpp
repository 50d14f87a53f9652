// The IR receiver workbench through the real windows against the simulated
// QMR/4 instrument on the receiver port: the window's start and end, captures
// arriving as the instrument sends them, the drawing, the comparison with a
// command file, saving, the instrument's time-out and the test transmission.
#include "CommandSteps.h"
#include "ReceiverSteps.h"
#include "TestMain.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "console/Console.h"
#include "platform/SerialPort.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"
#include "receiver/SignalTrace.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace commandsteps;

namespace {

const QByteArray workedExample = hexBytes("85 03 64 03 00 26 45 4E 44");

// The instrument sends these pieces, each after its pause.
void instrumentSends(ToolFixture &tool, const sim::WireOutput &pieces)
{
    tool.sim().sendUnprompted(sim::Simulator::Line::Receiver, pieces);
}

void instrumentSends(ToolFixture &tool, const QByteArray &bytes)
{
    instrumentSends(tool, sim::WireOutput{{0, bytes}});
}

QColor statusColour(ToolFixture &tool)
{
    auto *l = rx<QLabel>(tool, "lblStatusQmr4Ir");
    return l ? l->palette().color(QPalette::Window) : QColor();
}

QStringList timeLabels(ToolFixture &tool)
{
    QStringList out;
    for (int i = 0; i < 5; ++i)
        out << rxText(tool, qPrintable(QStringLiteral("lblX_%1").arg(i)));
    return out;
}

// A line typed at the simulator's console, as the operator would.
QString simConsole(ToolFixture &tool, const QString &line)
{
    return tool.sim().call([line](sim::Simulator &s) { return sim::Console(s).execute(line); });
}

QList<QByteArray> instrumentRequests(ToolFixture &tool)
{
    QList<QByteArray> out;
    for (const sim::Exchange &e : tool.sim().receiverExchanges())
        out << e.request;
    return out;
}

} // namespace

class TestReceiver : public QObject
{
    Q_OBJECT
private slots:
    // The first poll creates the window hidden with the stored port; a run in
    // which it was never shown still stores the receiver port's keys.
    void windowStartAndEndWithoutShowing()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QTRY_VERIFY_WITH_TIMEOUT(receiverWindow(tool), 3000);
        QVERIFY(!receiverWindow(tool)->isVisible());
        QVERIFY(!tool.app().receiverPort().isOpen());
        QCOMPARE(tool.app().receiverPort().portNumber(), 4);
        QCOMPARE(tool.app().receiverPort().settings(), QStringLiteral("115200,n,8,1"));
        tool.closeTool();
        QSettings stored(tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(
            stored.value(QStringLiteral("Settings/CommPort2")).toString(), QStringLiteral("4"));
        QCOMPARE(stored.value(QStringLiteral("Settings/Settings2")).toString(),
            QStringLiteral("115200,n,8,1"));
    }

    // The worked example: five samples of carrier, three of idle.
    void captureIsDecodedShownAndDrawn()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        QCOMPARE(receiverWindow(tool)->windowTitle(), QStringLiteral("RICEVITORE COMANDO IR"));
        QCOMPARE(rxText(tool, "lblStatusQmr4Ir"), QString());
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
        QCOMPARE(rxText(tool, "txtFreqRxIr"), QStringLiteral("38"));
        QCOMPARE(rxText(tool, "txtLenRxIr"), QStringLiteral("1"));
        QCOMPARE(rxText(tool, "lblLenDataRx"), QStringLiteral("9"));
        // The raw bytes are shown when the event loop next runs, not with the
        // decoded fields: on a busy machine that comes a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(
            rxText(tool, "txtRxCom"), QStringLiteral("133 3 100 3 0 38 69 78 68 "), 3000);
        QVERIFY(rx(tool, "txtRxCom")->isHidden());
        QCOMPARE(rxText(tool, "lblErrCom"), QString());
        QCOMPARE(timeLabels(tool), QStringList(5, QStringLiteral("0mS")));
        QCOMPARE(rxText(tool, "lblSweepSpeed"),
            QStringLiteral("SWEEP SPEED ") + QLocale::system().toString(0.4 / 4 / 6, 'f', 1)
                + QStringLiteral("mS"));
        QCOMPARE(rxText(tool, "lblStatusQmr4Ir"), QStringLiteral("READ COMMAND DISABLE"));
        QCOMPARE(statusColour(tool), QColor(255, 0, 0));

        // The picture: high up to the edge at 3725 of 6000, low after it.
        SignalPanel *p = panel(tool);
        QVERIFY(p);
        QWidget *picture = p->findChild<QWidget *>(QStringLiteral("Picture1"));
        QVERIFY(picture);
        const QImage image = picture->grab().toImage();
        const auto at = [&image](double x, double y) {
            return QColor(
                image.pixel(int(x / 6000 * image.width()), int(y / 1500 * image.height())));
        };
        const QColor green(0, 255, 0);
        QCOMPARE(at(2000, 400), green);
        QCOMPARE(at(5000, 1100), green);
        QVERIFY(at(5000, 400) != green);
        QVERIFY(at(2000, 1100) != green);

        // Four seconds later the instrument may be used again.
        QTRY_COMPARE_WITH_TIMEOUT(
            rxText(tool, "lblStatusQmr4Ir"), QStringLiteral("READ COMMAND ENABLE"), 6000);
        QCOMPARE(statusColour(tool), QColor(0, 255, 0));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // A packet over several polls is one capture: the fields are cleared at its
    // first byte only, so a name typed meanwhile stays.
    void packetSplitOverPollsAndTwoInOneWrite()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool,
            {{0, workedExample.left(2)}, {1300, workedExample.mid(2, 3)},
                {1300, workedExample.mid(5)}});
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "lblLenDataRx"), QStringLiteral("2"), 3000);
        setRxText(tool, "txtNameRxIr", QStringLiteral("TV"));
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 5000);
        QCOMPARE(rxText(tool, "txtNameRxIr"), QStringLiteral("TV"));

        // Two packets at once: the second replaces the first.
        const QByteArray second = hexBytes("02 83 02 00 28 45 4E 44");
        instrumentSends(tool, workedExample + second);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("38"), 3000);
        QCOMPARE(rxText(tool, "txtFreqRxIr"), QStringLiteral("40"));
        QCOMPARE(rxText(tool, "txtNameRxIr"), QString());
        QCOMPARE(rxText(tool, "lblLenDataRx"), QStringLiteral("8"));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // Packets the instrument should never send end in a message, and the next
    // good packet is decoded as usual.
    void malformedPackets_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("message");
        QByteArray overlong;
        for (int i = 0; i < 3200; ++i)
            overlong.append(char(i % 2 ? 0x05 : 0x85));
        overlong += QByteArray::fromHex("800C26") + "END";
        QTest::newRow("over-long") << overlong << error("Errore! Comando troppo lungo");
        QTest::newRow("declared too large")
            << hexBytes("85 03 05 00 26 45 4E 44") << error("Errore lettura comando");
        // The worked example declaring two of its three runs.
        QTest::newRow("declared too small")
            << hexBytes("85 03 64 02 00 26 45 4E 44") << error("Errore lettura comando");
    }
    void malformedPackets()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool, bad);
        QTRY_COMPARE_WITH_TIMEOUT(messagesSeen(tool), QStringList{message}, 4000);
        QCOMPARE(rxText(tool, "txtFrameRxIr"), QString());
        QCOMPARE(rxText(tool, "txtLenRxIr"), QString());
        instrumentSends(tool, {{1200, workedExample}});
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 4000);
        QCOMPARE(messagesSeen(tool), QStringList{message});
    }

    // An RC5 command as the instrument's line brings it. Noise before the
    // packet is no part of it: the command shown, drawn, saved and sent by
    // the board is the one heard. A packet bringing more runs than it
    // declares is not the command it names: refused, nothing is sent.
    void capturesAfterNoise_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("taken");
        QTest::newRow("noise before it") << "noise 55AA00FF12" << true;
        QTest::newRow("noise before it, read over three polls")
            << "split 3 700 noise 55AA00FF12" << true;
        QTest::newRow("noise before two packets in one write") << "twice noise 55AA" << true;
        QTest::newRow("one run more than declared") << "declared -1" << false;
        QTest::newRow("two runs more than declared, over two polls")
            << "split 2 1300 declared -2" << false;
        // Bytes that read as the capture's first runs cannot be told from
        // runs the packet left out of its count.
        QTest::newRow("noise that reads as runs") << "noise 9212" << false;
    }
    void capturesAfterNoise()
    {
        QFETCH(QString, shape);
        QFETCH(bool, taken);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        forgetTraffic(tool);
        rx<QCheckBox>(tool, "chkEnableTest")->setChecked(true);
        QVERIFY(simConsole(tool, "capture shape " + shape).startsWith("capture shape "));
        const QString sent = simConsole(tool, QStringLiteral("capture rc5 0 16"));
        QVERIFY2(sent.startsWith(QLatin1String("capture sent")), qPrintable(sent));
        const QByteArray heard = sim::capturedFrame(sim::IrWaveform::rc5(0, 16, false));
        QCOMPARE(heard.size(), 58);
        const QString packetSize = QString::number(tool.sim().receiverCaptures().last().size());

        if (!taken) {
            QTRY_COMPARE_WITH_TIMEOUT(messagesSeen(tool),
                QStringList{error(QStringLiteral("Errore lettura comando"))}, 5000);
            QCOMPARE(rxText(tool, "lblLenDataRx"), packetSize);
            QCOMPARE(rxText(tool, "txtFrameRxIr"), QString());
            QCOMPARE(rxText(tool, "txtLenRxIr"), QString());
            QCOMPARE(panel(tool)->picture()->primitiveCount(), 0);
            // A poll after the refusal: the capture's handling is over, and a
            // test transmission it made would have been answered by now.
            QVERIFY(tool.waitForReceiverPolls());
            QVERIFY(tool.sim().transmissions().isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), hexText(heard), 5000);
        QCOMPARE(rxText(tool, "txtLenRxIr"), QStringLiteral("58"));
        QCOMPARE(rxText(tool, "txtFreqRxIr"), QStringLiteral("36"));
        // The drawing's time scale is the command's: 58 bytes are 23.2 ms.
        QCOMPARE(rxText(tool, "lblX_4"), QStringLiteral("23mS"));
        QTRY_VERIFY_WITH_TIMEOUT(!tool.sim().transmissions().isEmpty(), 4000);
        for (const sim::Transmission &transmission : tool.sim().transmissions()) {
            QCOMPARE(hexText(transmission.frame), hexText(heard));
            QCOMPARE(transmission.carrierKHz, 36);
        }

        const QString file = tool.path("rc5.txt");
        tool.watcher().fileAnswers << file;
        clickRx(tool, "cmdSaveCmdIr");
        QVERIFY(readFile(file).endsWith(
            "[LEN]\r\n58\r\n[FRAME]\r\n" + spacedHex(heard).toLatin1() + " \r\n"));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // SAVE COMMAND writes the single-command file as the fields stand.
    void savedCommandFile()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
        setRxText(tool, "txtNameRxIr", QStringLiteral("TV"));
        const QString file = tool.path("tv.txt");
        tool.watcher().fileAnswers << file;
        clickRx(tool, "cmdSaveCmdIr");
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Salva con mome"});
        QCOMPARE(readFile(file),
            QByteArray("[NAME]\r\nTV\r\n[REPEAT]\r\n0\r\n[CARRIER]\r\n38\r\n[LEN]\r\n1\r\n"
                       "[FRAME]\r\nF8 \r\n"));
    }

    // ENABLE COMPARE: the reference over the captured frame's time, on the
    // lower band; a file without a frame draws nothing but the capture.
    void compareWithCommandFiles()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);

        const QString noFrame = writeFile(tool, QStringLiteral("noframe.txt"), "[NAME]\r\nX\r\n");
        tool.watcher().fileAnswers << noFrame;
        clickRx(tool, "cmdEnableCompare");
        QCOMPARE(rxText(tool, "lblFileCompare"), QStringLiteral("COMPARE with file noframe.txt"));
        QVERIFY(rx(tool, "chkOverlap")->isVisible());
        QVERIFY(panel(tool)->picture()->primitiveCount() > 0);
        const QImage plain = rx(tool, "Picture1")->grab().toImage();

        const QString reference
            = writeFile(tool, QStringLiteral("ref.txt"), "[FRAME]\r\n0F FF\r\n");
        tool.watcher().fileAnswers << reference;
        clickRx(tool, "cmdEnableCompare");
        auto *overlap = rx<QCheckBox>(tool, "chkOverlap");
        QVERIFY(overlap->isChecked());
        // Overlap off: captured above, reference below.
        QTest::mouseClick(overlap, Qt::LeftButton);
        QVERIFY(!overlap->isChecked());
        const QImage compared = rx(tool, "Picture1")->grab().toImage();
        const auto at = [](const QImage &image, double x, double y) {
            return QColor(
                image.pixel(int(x / 6000 * image.width()), int(y / 1500 * image.height())));
        };
        const QColor blue(0, 0, 255);
        // The reference's first half byte is idle, then carrier.
        QCOMPARE(at(compared, 1000, 1300), blue);
        QCOMPARE(at(compared, 4000, 950), blue);
        QCOMPARE(at(compared, 2000, 200), QColor(0, 255, 0));
        QVERIFY(at(plain, 1000, 1300) != blue);

        clickRx(tool, "cmdDisableCompare");
        QVERIFY(rx(tool, "chkOverlap")->isHidden());
        QCOMPARE(rxText(tool, "lblFileCompare"), QString());
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // Reference files that are no command file at all: nothing breaks, the
    // capture is still drawn, and the comparison is on.
    void compareWithFilesOfAnyContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray binary;
        for (int i = 0; i < 70000; ++i)
            binary.append(char((i * 7919) >> 3));
        QTest::newRow("binary") << binary;
        QTest::newRow("binary after [FRAME]") << QByteArray("[FRAME]\r\n") + binary;
        QTest::newRow("8 MB frame") << QByteArray("[FRAME]\r\n") + QByteArray(8 << 20, 'A');
        QTest::newRow("empty") << QByteArray();
    }
    void compareWithFilesOfAnyContent()
    {
        QFETCH(QByteArray, content);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
        tool.watcher().fileAnswers << writeFile(tool, QStringLiteral("odd.bin"), content);
        clickRx(tool, "cmdEnableCompare");
        QCOMPARE(rxText(tool, "lblFileCompare"), QStringLiteral("COMPARE with file odd.bin"));
        const QImage image = rx(tool, "Picture1")->grab().toImage();
        bool green = false;
        for (int y = 0; y < image.height() && !green; ++y)
            green = QColor(image.pixel(image.width() / 4, y)) == QColor(0, 255, 0);
        QVERIFY(green);
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // With automatic test on, every capture makes the board send it once.
    void captureTransmittedByTheBoard()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        forgetTraffic(tool);
        rx<QCheckBox>(tool, "chkEnableTest")->setChecked(true);
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(tool.sim().transmissions().size(), 1, 4000);
        const sim::Transmission sent = tool.sim().transmissions().first();
        QCOMPARE(int(sent.kind), int(sim::Transmission::Kind::TestFrame));
        QCOMPARE(sent.carrierKHz, 38);
        QCOMPARE(sent.frame, hexBytes("F8"));

        // TEST COMMAND does the same by hand.
        rx<QCheckBox>(tool, "chkEnableTest")->setChecked(false);
        clickRx(tool, "cmdTest");
        QCOMPARE(tool.sim().transmissions().size(), 2);
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // CLEAR COMMAND empties the capture; CLEAR only the drawing.
    void clearingTheCaptureAndTheDrawing()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
        setRxText(tool, "txtX1", QStringLiteral("0,1"));
        setRxText(tool, "txtX2", QStringLiteral("0,3"));
        clickRx(tool, "cmdZoom");
        clickRx(tool, "cmdClrSignal");
        QCOMPARE(panel(tool)->picture()->primitiveCount(), 0);
        QCOMPARE(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"));
        // Both back to the whole signal.
        QCOMPARE(rxText(tool, "txtX1"), QStringLiteral("0"));
        QCOMPARE(rxText(tool, "txtX2"), QStringLiteral("0"));
        // ZOOM with 0 and 0 draws the capture again.
        clickRx(tool, "cmdZoom");
        QVERIFY(panel(tool)->picture()->primitiveCount() > 0);
        QCOMPARE(timeLabels(tool), QStringList(5, QStringLiteral("0mS")));

        setRxText(tool, "txtRepeatRxIr", QStringLiteral("120"));
        setRxText(tool, "txtX1", QStringLiteral("0,1"));
        setRxText(tool, "txtX2", QStringLiteral("0,3"));
        clickRx(tool, "cmdClear");
        QCOMPARE(rxText(tool, "txtX1"), QStringLiteral("0"));
        QCOMPARE(rxText(tool, "txtX2"), QStringLiteral("0"));
        for (const char *field : {"txtFrameRxIr", "txtFreqRxIr", "txtLenRxIr", "txtNameRxIr"})
            QCOMPARE(rxText(tool, field), QString());
        QCOMPARE(rxText(tool, "txtRepeatRxIr"), QStringLiteral("120"));
        QCOMPARE(rxText(tool, "lblLenDataRx"), QStringLiteral("0"));
        QCOMPARE(panel(tool)->picture()->primitiveCount(), 0);
    }

    // ZOOM on a window the signal has: refused with a warning when it starts
    // before the signal or ends where it starts, and the picture and its
    // time scale stay those of the last zoom.
    void zoomWindowsRefused_data()
    {
        QTest::addColumn<QString>("x1");
        QTest::addColumn<QString>("x2");
        QTest::addColumn<QString>("message");
        const QString beforeStart = QStringLiteral("Zoom Error. X1 deve essere 0 o più mSec");
        const QString empty = QStringLiteral(
            "Zoom Error. X2 deve essere maggiore di X1 (X1 e X2 = 0 --> View all signal)");
        QTest::newRow("X1 before the signal") << "-5"
                                              << "20" << beforeStart;
        QTest::newRow("X1 before the signal, X2 0") << "-5"
                                                    << "0" << beforeStart;
        QTest::newRow("X1 a fraction before the signal") << "-0,5"
                                                         << "20" << beforeStart;
        QTest::newRow("X2 before X1") << "20"
                                      << "10" << empty;
        QTest::newRow("X1 = X2") << "15"
                                 << "15" << empty;
        QTest::newRow("X1 0, X2 before it") << "0"
                                            << "-3" << empty;
    }
    void zoomWindowsRefused()
    {
        QFETCH(QString, x1);
        QFETCH(QString, x2);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        const QByteArray nec = sim::IrWaveform::nec(0x04, 0x08);
        instrumentSends(tool, sim::capturePacket(nec, 38));
        const QString expected = hexText(sim::capturedFrame(nec));
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), expected, 3000);
        setRxText(tool, "txtX1", QStringLiteral("10"));
        setRxText(tool, "txtX2", QStringLiteral("20"));
        clickRx(tool, "cmdZoom");
        const QStringList zoomed{"10mS", "12mS", "15mS", "17mS", "20mS"};
        QCOMPARE(timeLabels(tool), zoomed);
        const QString sweep = rxText(tool, "lblSweepSpeed");
        const QImage before = panel(tool)->picture()->renderImage(QSize(1200, 300));

        setRxText(tool, "txtX1", x1);
        setRxText(tool, "txtX2", x2);
        clickRx(tool, "cmdZoom");
        QCOMPARE(messagesSeen(tool), QStringList{warning(message)});
        QCOMPARE(timeLabels(tool), zoomed);
        QCOMPARE(rxText(tool, "lblSweepSpeed"), sweep);
        QVERIFY(panel(tool)->picture()->renderImage(QSize(1200, 300)) == before);
        QCOMPARE(rxText(tool, "txtX1"), x1);

        // Both 0: the whole signal again.
        setRxText(tool, "txtX1", QStringLiteral("0"));
        setRxText(tool, "txtX2", QStringLiteral("0"));
        clickRx(tool, "cmdZoom");
        QCOMPARE(timeLabels(tool).first(), QStringLiteral("0mS"));
        QCOMPARE(timeLabels(tool).last(),
            QString::number(int(signalDurationMs(expected))) + QStringLiteral("mS"));
        QCOMPARE(messagesSeen(tool).size(), 1);
    }

    // EXIT closes the port and stores it; the next poll makes the window anew,
    // hidden.
    void exitStoresThePortAndThePollRecreates()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        QPointer<QWidget> first = receiverWindow(tool);
        clickRx(tool, "cmdEsc");
        QTRY_VERIFY(!first);
        QVERIFY(!tool.app().receiverPort().isOpen());
        QSettings stored(tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(
            stored.value(QStringLiteral("Settings/CommPort2")).toString(), QStringLiteral("4"));
        QTRY_VERIFY_WITH_TIMEOUT(receiverWindow(tool), 3000);
        QVERIFY(!receiverWindow(tool)->isVisible());
        // Captures sent while the port is closed are not seen.
        instrumentSends(tool, workedExample);
        QVERIFY(tool.waitForReceiverPolls(2));
        QCOMPARE(rxText(tool, "txtFrameRxIr"), QString());
    }

    // Pressing READ IR COMMAND again brings the open window forward and keeps
    // its port: no message, captures keep arriving.
    void openingAgainKeepsThePort()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        QVERIFY(clickControl(QStringLiteral("cmdRxIr")));
        QVERIFY(tool.app().receiverPort().isOpen());
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(rxText(tool, "lblErrCom"), QString());
    }

    // A receiver port that cannot be opened: the message, NO COMM, and the
    // window opens all the same.
    void portThatCannotBeOpened()
    {
        ToolFixture tool;
        QVERIFY(tool.start({{"Settings/CommPort2", "6"}, {"Ports/COM6", "/nonexistent/tty"}}));
        QVERIFY(clickControl(QStringLiteral("cmdRxIr")));
        QTRY_VERIFY(receiverWindow(tool) && receiverWindow(tool)->isVisible());
        QCOMPARE(rxText(tool, "lblErrCom"), QStringLiteral("NO COMM"));
        QCOMPARE(messagesSeen(tool).size(), 1);
        QVERIFY(messagesSeen(tool).first().contains(QStringLiteral("Impossibile aprire la COM6")));
    }
    // READ and WRITE of the instrument's end-of-command time-out.
    void timeoutRegisterReadAndWritten()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        QVERIFY(tool.sim().setReceiverTimeoutRegister(25));
        clickRx(tool, "cmdRd");
        QCOMPARE(instrumentRequests(tool), QList<QByteArray>{hexBytes("00 01 87 01 6F 19 0E")});
        QCOMPARE(rxText(tool, "txtTimeOut"), QStringLiteral("250"));
        QCOMPARE(rxText(tool, "lblErrCom"), QString());

        setRxText(tool, "txtTimeOut", QStringLiteral("100"));
        clickRx(tool, "cmdWr");
        QCOMPARE(instrumentRequests(tool).last(), hexBytes("00 01 08 01 6F 0A C2 56"));
        QCOMPARE(tool.sim().receiverTimeoutRegister(), 10);
        for (const char *halfway : {"15", "25"}) {
            setRxText(tool, "txtTimeOut", QString::fromLatin1(halfway));
            clickRx(tool, "cmdWr");
            QCOMPARE(tool.sim().receiverTimeoutRegister(), 2);
        }
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    void timeoutEntriesRefused_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("9") << "9";
        QTest::newRow("2501") << "2501";
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "abc";
        QTest::newRow("exponent") << "1e3";
        QTest::newRow("10,000 characters") << QString(10000, u'7');
    }
    void timeoutEntriesRefused()
    {
        QFETCH(QString, entry);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        setRxText(tool, "txtTimeOut", entry);
        clickRx(tool, "cmdWr");
        QCOMPARE(messagesSeen(tool),
            QStringList{warning("Time Out Error. Imposta un valore tra 10 e 2500 mSec")});
        // Nothing is sent, so there is no answer to wait for: a request would
        // need this long to reach the instrument.
        QTest::qWait(50);
        QVERIFY(instrumentRequests(tool).isEmpty());
    }

    void linkStatusOfTheInstrument_data()
    {
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("silent") << sim::Fault::Silence << "NO ANSWER";
        QTest::newRow("spoilt CRC") << sim::Fault::WrongCrc << "CRC ERROR";
    }
    void linkStatusOfTheInstrument()
    {
        QFETCH(sim::Fault, fault);
        QFETCH(QString, status);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        tool.sim().setReceiverFault(fault);
        clickRx(tool, "cmdRd");
        QCOMPARE(rxText(tool, "lblErrCom"), status);
        QCOMPARE(rxText(tool, "txtTimeOut"), QString());
        // The next good answer clears it.
        clickRx(tool, "cmdRd");
        QCOMPARE(rxText(tool, "lblErrCom"), QString());
        QCOMPARE(rxText(tool, "txtTimeOut"), QStringLiteral("100"));
    }

    // The bench's loop closed in the simulator: TEST COMMAND makes the board
    // send the frame, the instrument captures it, and it comes back.
    void boardTransmissionCapturedAgain()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        openWorkbench(tool);
        const QByteArray nec = sim::IrWaveform::nec(0x04, 0x08);
        tool.sim().sendCapture(nec, 38);
        const QString expected = QString::fromLatin1(sim::capturedFrame(nec).toHex().toUpper());
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), expected, 4000);
        tool.sim().setReceiverLoopback(true);
        setRxText(tool, "txtFrameRxIr", QStringLiteral("FF00FF00FF"));
        clickRx(tool, "cmdTest");
        QCOMPARE(tool.sim().transmissions().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("FF00FF00FF"), 4000);
        QCOMPARE(rxText(tool, "txtLenRxIr"), QStringLiteral("5"));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // Every capture shows what it decodes as; a capture no protocol matches
    // says so, and CLEAR COMMAND empties it with the rest of the command.
    void captureShowsItsProtocol_data()
    {
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("NEC") << sim::IrWaveform::nec(0x04, 0x08) << 38
                             << QStringLiteral("NEC  indirizzo 0x04  comando 0x08");
        QTest::newRow("RC5 toggled") << sim::IrWaveform::rc5(0x05, 0x35,
            true) << 36 << QStringLiteral("RC5  indirizzo 0x05  comando 0x35  toggle 1");
        QTest::newRow("Sony") << sim::IrWaveform::sony12(0x15, 0x01) << 40
                              << QStringLiteral("SIRC  indirizzo 0x01  comando 0x15");
    }
    void captureShowsItsProtocol()
    {
        QFETCH(QByteArray, samples);
        QFETCH(int, carrier);
        QFETCH(QString, decoded);
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        QCOMPARE(rxText(tool, "lblDecoded"), QString());
        tool.sim().sendCapture(samples, carrier);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "lblDecoded"), decoded, 4000);
        QVERIFY(rx(tool, "lblDecoded")->isVisible());

        // Five samples of carrier are no remote's code.
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 4000);
        QVERIFY2(rxText(tool, "lblDecoded").startsWith(QStringLiteral("sconosciuto")),
            qPrintable(rxText(tool, "lblDecoded")));
        clickRx(tool, "cmdClear");
        QCOMPARE(rxText(tool, "lblDecoded"), QString());
    }

    // "Genera..." on the write panel: RC5 address 0 command 16 fills the
    // frame, carrier and length; the command written and transmitted comes
    // back through the instrument as the same code.
    void generatedCodeTransmittedAndCapturedAgain()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        tool.sim().setReceiverLoopback(true);
        MainWindow &main = tool.app().mainWindow();
        auto mainControl = [&main](const char *name) {
            return main.findChild<QWidget *>(QString::fromLatin1(name));
        };
        QTest::mouseClick(qobject_cast<QAbstractButton *>(mainControl("cmdWr")), Qt::LeftButton);
        auto *generate = qobject_cast<QAbstractButton *>(mainControl("cmdGenerate"));
        QVERIFY(generate);
        QCOMPARE(generate->text(), QStringLiteral("Genera..."));
        withDialog(
            "dlgGenerate",
            [](QWidget *dialog) {
                auto *protocol = dialog->findChild<QComboBox *>("cboGenProtocol");
                protocol->setCurrentIndex(protocol->findText(QStringLiteral("RC5")));
                dialog->findChild<QLineEdit *>("txtGenAddress")->setText(QStringLiteral("0"));
                // Not a code RC5 carries: OK waits.
                dialog->findChild<QLineEdit *>("txtGenCommand")->setText(QStringLiteral("200"));
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                QVERIFY(!buttons->button(QDialogButtonBox::Ok)->isEnabled());
                dialog->findChild<QLineEdit *>("txtGenCommand")->setText(QStringLiteral("16"));
                QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
                QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            },
            [generate] { QTest::mouseClick(generate, Qt::LeftButton); });
        auto text = [&](const char *name) {
            return textOfWidget(mainControl(name), QString::fromLatin1(name));
        };
        QCOMPARE(text("txtWrFreq"), QStringLiteral("36"));
        // The first 889 us mark: 18 samples.
        QVERIFY2(text("txtWrFrame").startsWith(QStringLiteral("FFFFC0")),
            qPrintable(text("txtWrFrame")));
        QCOMPARE(text("txtWrLen"), QString::number(text("txtWrFrame").size() / 2));

        setTextOfWidget(mainControl("txtWrIndex"), "txtWrIndex", QStringLiteral("9"));
        setTextOfWidget(mainControl("txtWrName"), "txtWrName", QStringLiteral("RC5 0 16"));
        setTextOfWidget(mainControl("txtWrRepeat"), "txtWrRepeat", QStringLiteral("0"));
        QTest::mouseClick(
            qobject_cast<QAbstractButton *>(mainControl("cmdWriteCmd")), Qt::LeftButton);
        QCOMPARE(messagesSeen(tool), QStringList());
        const std::optional<sim::IrRecord> stored = tool.sim().record(9);
        QVERIFY(stored);
        QCOMPARE(stored->carrierKHz(), 36);
        QCOMPARE(hexText(stored->frame()), text("txtWrFrame"));

        setTextOfWidget(mainControl("txtOneCmd"), "txtOneCmd", QStringLiteral("9"));
        QTest::mouseClick(
            qobject_cast<QAbstractButton *>(mainControl("cmdWrOneTxIr")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "lblDecoded"),
            QStringLiteral("RC5  indirizzo 0x00  comando 0x10  toggle 0"), 4000);
        QCOMPARE(rxText(tool, "txtFreqRxIr"), QStringLiteral("36"));
    }

    // A NEC capture split into pieces as a slow instrument would send it.
    void necCaptureInPieces()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        sim::CaptureShape shape;
        shape.pieces = 3;
        shape.gapMs = 700;
        const QByteArray nec = sim::IrWaveform::nec(0x20, 0x41);
        tool.sim().sendCapture(nec, 38, shape);
        const QString expected = QString::fromLatin1(sim::capturedFrame(nec).toHex().toUpper());
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), expected, 6000);
        QCOMPARE(rxText(tool, "txtLenRxIr"), QString::number(expected.size() / 2));
        QCOMPARE(rxText(tool, "lblLenDataRx"),
            QString::number(tool.sim().receiverCaptures().first().size()));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // The instrument's port going away: NO COMM, closed, nothing spins.
    void receiverPortVanishes()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openWorkbench(tool);
        tool.sim().vanishReceiver();
        QTRY_VERIFY_WITH_TIMEOUT(!tool.app().receiverPort().isOpen(), 1500);
        QCOMPARE(rxText(tool, "lblErrCom"), QStringLiteral("NO COMM"));
        clickRx(tool, "cmdRd");
        QCOMPARE(rxText(tool, "lblErrCom"), QStringLiteral("NO COMM"));
        QVERIFY(tool.sim().reappearReceiver());
        QVERIFY(clickControl(QStringLiteral("cmdRxIr")));
        QVERIFY(tool.app().receiverPort().isOpen());
        instrumentSends(tool, workedExample);
        QTRY_COMPARE_WITH_TIMEOUT(rxText(tool, "txtFrameRxIr"), QStringLiteral("F8"), 3000);
    }

    // CONFIG COM: port and speed only; OK reopens the receiver port.
    void configComForTheReceiverPort()
    {
        ToolFixture tool;
        QVERIFY(tool.start({{"Settings/Settings2", "57600,n,8,1"}}));
        openWorkbench(tool);
        QCOMPARE(tool.app().receiverPort().settings(), QStringLiteral("57600,n,8,1"));
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&ran] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (ran || !dialog || dialog->objectName() != QLatin1String("frm03Options"))
                return;
            ran = true;
            QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("Frame3"))->isHidden());
            QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("cmdApply"))->isHidden());
            dialog->findChild<QAbstractButton *>(QStringLiteral("Option2_6"))->click();
            QTest::mouseClick(
                dialog->findChild<QAbstractButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        });
        poll.start(20);
        clickRx(tool, "cmdCfgCom");
        QVERIFY(ran);
        QVERIFY(tool.app().receiverPort().isOpen());
        QCOMPARE(tool.app().receiverPort().settings(), QStringLiteral("115200,n,8,1"));
        QCOMPARE(tool.app().receiverPort().portNumber(), 4);
        clickRx(tool, "cmdRd");
        QCOMPARE(rxText(tool, "lblErrCom"), QString());
    }
};

TEVO7_TEST_MAIN(TestReceiver)
#include "tst_e2e_receiver.moc"
