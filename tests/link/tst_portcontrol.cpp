#include "TestMain.h"
#include "link/LinkIndicators.h"
#include "link/PortControl.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QTest>

class TestPortControl : public QObject
{
    Q_OBJECT
private slots:
    void failedOpenReportsAndShowsIndicators()
    {
        FakeClock clock;
        FakeSerialPort port(clock);
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardPortControl control(port, prompt, indicators);
        port.failOpen = true;
        port.failText = QStringLiteral("Permission denied");
        QVERIFY(!control.open(3, QStringLiteral("9600,n,8,1")));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text,
            QStringLiteral("Impossibile aprire la COM3\r\nPermission denied"));
        QCOMPARE(prompt.messages[0].icon, MessageIcon::None);
        QCOMPARE(prompt.messages[0].title, QStringLiteral("TEVO7"));
        QCOMPARE(indicators.connectCaption(), QStringLiteral("Connect"));
        QCOMPARE(indicators.linkState(), QStringLiteral("NO COMM"));
        QCOMPARE(indicators.status(), QStringLiteral("ERRORE COMUNICAZIONE SERIALE (timeout)"));
        // The port keeps the number and settings it was asked for.
        QCOMPARE(port.portNumber(), 3);
        QCOMPARE(port.settings(), QStringLiteral("9600,n,8,1"));
    }

    void connectTwice()
    {
        FakeClock clock;
        FakeSerialPort port(clock);
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardPortControl control(port, prompt, indicators);
        indicators.setConnectCaption(QStringLiteral("Connect"));
        control.toggleConnect();
        QVERIFY(port.isOpen());
        QCOMPARE(indicators.connectCaption(), QStringLiteral("Disconnect"));
        control.toggleConnect();
        QVERIFY(!port.isOpen());
        QCOMPARE(indicators.connectCaption(), QStringLiteral("Connect"));
        QCOMPARE(indicators.linkState(), QStringLiteral("NO COMM"));
        QVERIFY(prompt.messages.isEmpty());
    }

    void applyOptions()
    {
        FakeClock clock;
        FakeSerialPort port(clock);
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardPortControl control(port, prompt, indicators);
        QVERIFY(control.open(1, QStringLiteral("57600,n,8,1")));
        control.applySerialOptions(2, 6);
        QVERIFY(port.isOpen());
        QCOMPARE(port.openCount, 2);
        QCOMPARE(port.portNumber(), 3);
        QCOMPARE(port.settings(), QStringLiteral("115200,n,8,1"));
        control.applySerialOptions(2, -1);
        QVERIFY(!port.isOpen());
        QCOMPARE(prompt.texts(),
            QStringList{QStringLiteral("Errore nella configurazione della seriale")});
    }

    void speedTableInOrder()
    {
        QCOMPARE(speedTable(),
            (QStringList{"2400,n,8,1", "4800,n,8,1", "9600,n,8,1", "19200,n,8,1", "38400,n,8,1",
                "57600,n,8,1", "115200,n,8,1"}));
    }
};

TEVO7_TEST_GUILESS_MAIN(TestPortControl)
#include "tst_portcontrol.moc"
