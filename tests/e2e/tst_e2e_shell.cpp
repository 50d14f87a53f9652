// The shell against the simulator: start-up, settings file, the connect button
// on a real pseudo-terminal, a device that vanishes.
#include "MainWindow.h"
#include "ProcessCpu.h"
#include "QtSettingsStore.h"
#include "SerialPort.h"
#include "Tevo7Application.h"
#include "ToolFixture.h"
#include "Ui.h"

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

        // A spin on the dead descriptor would burn a whole core here.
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

QTEST_MAIN(TestShell)
#include "tst_e2e_shell.moc"
