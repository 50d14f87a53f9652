// The shell against the simulator: start-up, settings file, the connect button
// on a real pseudo-terminal, a device that vanishes.
#include "ProcessCpu.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/QtSettingsStore.h"
#include "platform/SerialPort.h"

#include <QFile>
#include <QLabel>
#include <QSerialPort>
#include <QTest>

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void startsConnectedWithDefaults()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QCOMPARE(tool.app().mainWindow().windowTitle(),
            QStringLiteral("Demo Trasmettitore IR (protocollo BINARIO)"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QVERIFY(tool.app().boardPort().isOpen());
        // The simulator sees the tool's line speed.
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.boardPortSpeed(); }), 57600);
        tool.closeTool();
        QtSettingsStore stored(tool.settingsFile());
        QCOMPARE(stored.value("Settings", "Protocollo ASCII", "?"), QStringLiteral("False"));
        QCOMPARE(stored.value("Settings", "Settings1", "?"), QStringLiteral("57600,n,8,1"));
        QCOMPARE(stored.value("Settings", "CommPort1", "?"), QStringLiteral("1"));
        QCOMPARE(stored.value("Settings", "MainLeft", "?"), QStringLiteral("1000"));
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    void connectTwice()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        QVERIFY(!tool.app().boardPort().isOpen());
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        // Open again: "NO COMM" no longer stands.
        QCOMPARE(textOf("Label17"), QString());
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    void missingDevice()
    {
        ToolFixture tool;
        QVERIFY(tool.start({{"Ports/COM1", tool.path("no-such-tty")}}));
        QTRY_COMPARE(tool.watcher().messages.size(), 1);
        const ModalWatcher::Seen seen = tool.watcher().messages.first();
        QVERIFY2(seen.text.startsWith(QStringLiteral("Impossibile aprire la COM1\r\n")),
            qPrintable(seen.text));
        QVERIFY(seen.text.size() > QStringLiteral("Impossibile aprire la COM1\r\n").size());
        QCOMPARE(seen.title, QStringLiteral("TEVO7"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        QCOMPARE(textOf("sbStatusBar_1"), QStringLiteral("ERRORE COMUNICAZIONE SERIALE (timeout)"));
        // The program goes on: connecting again reports again.
        QVERIFY(clickControl("cmdConnect"));
        QTRY_COMPARE(tool.watcher().messages.size(), 2);
    }

    // The device appears after a failed opening (an adapter plugged in late):
    // Connect opens it and the failure no longer shows.
    void connectAfterAFailedOpening()
    {
        ToolFixture tool;
        const QString late = tool.path(QStringLiteral("late-tty"));
        QVERIFY(tool.start({{"Ports/COM1", late}}));
        QTRY_COMPARE(tool.watcher().messages.size(), 1);
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        QVERIFY(QFile::link(tool.sim().boardLinkPath(), late));
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(textOf("Label17"), QString());
        QCOMPARE(textOf("sbStatusBar_1"), QString());
        QCOMPARE(tool.watcher().messages.size(), 1);
    }

    // Another program holds the board's port: the tool says so in its own words.
    void portInUseByAnotherProgram()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        // Disconnected, and meanwhile another program opens the port.
        QVERIFY(clickControl("cmdConnect"));
        QSerialPort other(tool.sim().boardLinkPath());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        QVERIFY(clickControl("cmdConnect"));
        QTRY_COMPARE(tool.watcher().texts(),
            QStringList{QStringLiteral("Impossibile aprire la COM1\r\n%1 già in uso da un altro "
                                       "programma")
                            .arg(tool.sim().boardLinkPath())});
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        // Once the other program lets go, Connect opens it.
        other.close();
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(tool.watcher().messages.size(), 1);
    }

    // The link's indicators come and go without moving anything: the main
    // window keeps its width and its panels their places.
    void indicatorsKeepTheLayout()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        MainWindow &main = tool.app().mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto placeOf = [&main](const char *name) {
            QWidget *w = main.findChild<QWidget *>(QString::fromLatin1(name));
            return w ? QRect(w->mapTo(&main, QPoint(0, 0)), w->size()) : QRect();
        };
        const QStringList panels{"frmConnection", "frmAdmin", "frmReceiver", "frmFirmware"};
        auto places = [&] {
            QList<QRect> r;
            for (const QString &p : panels)
                r << placeOf(qPrintable(p));
            return r;
        };
        const QSize size = main.size();
        const QList<QRect> before = places();
        QVERIFY(!before.contains(QRect()));

        tool.sim().setFault(sim::Fault::Refused);
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(textOf("Label20"), QStringLiteral("ERRORE COMANDO:"));
        QVERIFY(!textOf("Label21").isEmpty());
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        // The window must not move: time for any layout the labels asked
        // for to run.
        QTest::qWait(100);
        QCOMPARE(main.size(), size);
        QCOMPARE(places(), before);
        for (const char *label : {"Label17", "Label20", "Label21"}) {
            auto *l = main.findChild<QLabel *>(QString::fromLatin1(label));
            QVERIFY2(l->width() >= l->sizeHint().width(), label);
        }
    }

    void asciiWinsTheTitle()
    {
        ToolFixture tool;
        QVERIFY(tool.start(
            {{"Settings/Protocollo ASCII", "True"}, {"Settings/Protocollo MODBUS", "True"}}));
        QCOMPARE(tool.app().mainWindow().windowTitle(),
            QStringLiteral("Demo Trasmettitore IR (protocollo ASCII MEWTOCOL)"));
    }

    // The device goes away while the port is open: noticed within a second,
    // and the tool does not keep polling the dead line.
    void vanishedDevice()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        tool.sim().vanishBoard();
        QTRY_COMPARE_WITH_TIMEOUT(textOf("Label17"), QStringLiteral("NO COMM"), 1000);
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QVERIFY(!tool.app().boardPort().isOpen());

        // A spin on the dead descriptor would burn a whole core here: the
        // processor time of a second of wall time is what is measured.
        const double before = processCpuSeconds();
        QTest::qWait(1000);
        const double used = processCpuSeconds() - before;
        QVERIFY2(used < 0.5, qPrintable(QStringLiteral("%1 s of processor in 1 s").arg(used)));

        // Plugged back in, Connect works again.
        QVERIFY(tool.sim().reappearBoard());
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
    }
};

TEVO7_TEST_MAIN(TestShell)
#include "tst_e2e_shell.moc"
