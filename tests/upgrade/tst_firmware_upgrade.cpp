// The upgrade's answer handling and its tables, with answers fed to the link
// through the fake port.
#include "BoardLink.h"
#include "Bytes.h"
#include "Crc16.h"
#include "FirmwareUpgrade.h"
#include "LinkIndicators.h"
#include "LinkReports.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/RecordingPrompt.h"

#include <QTest>

namespace {

struct UpgradeRig
{
    FakeClock clock{1000};
    FakeSerialPort port{clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, prompt, indicators};
    FirmwareUpgrade upgrade{link};

    UpgradeRig()
    {
        reportLinkThrough(link, prompt);
        port.open();
    }
};

} // namespace

class TestFirmwareUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void processorAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // answer bytes 6 and 7
        QTest::addColumn<QString>("processor");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<int>("end");
        QTest::newRow("PIC18F4520 rev 7") << hexBytes("87 10") << "PIC18F4520"
                                          << "7" << 0x7FFF;
        QTest::newRow("PIC18F8722 rev 1") << hexBytes("21 14") << "PIC18F8722"
                                          << "1" << 0x1EFFF;
        QTest::newRow("PIC18F6722 rev 31") << hexBytes("1F 14") << "PIC18F6722"
                                           << "31" << 0x1EFFF;
        QTest::newRow("PIC18F14K22") << hexBytes("20 4F") << "PIC18F14K22"
                                     << "0" << 0x3FFF;
        QTest::newRow("PIC18F6627") << hexBytes("C2 13") << "PIC18F6627"
                                    << "2" << 0x17FFF;
        QTest::newRow("unknown id") << hexBytes("A0 12") << "???"
                                    << "0" << -1;
    }
    void processorAnswers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, processor);
        QFETCH(QString, revision);
        QFETCH(int, end);
        UpgradeRig rig;
        rig.port.onWrite = [&](const QByteArray &) {
            rig.port.feed(withCrc(hexBytes("00 01 89 C2 02") + bytes));
        };
        rig.link.sendRequest(1, 0x80, 0xC2, hexBytes("02"));
        // Only an answer to the request outstanding completes it: here none
        // was sent through the upgrade, so the labels change, the wait does not end.
        QVERIFY(!rig.link.waitAnswer(100, false));
        QCOMPARE(rig.upgrade.processorName(), processor);
        QCOMPARE(rig.upgrade.revision(), revision);
        const ProcessorType *type = processorByName(processor);
        QCOMPARE(type ? type->imageEndAddress : -1, end);
    }

    void versionTexts_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.05") << 1 << 5 << "1.05";
        QTest::newRow("2.23") << 2 << 123 << "2.23";
        QTest::newRow("0.00") << 0 << 0 << "0.00";
        QTest::newRow("3.40") << 3 << 40 << "3.40";
    }
    void versionTexts()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QTEST(bootloaderVersionText(major, minor), "text");
    }

    // Without a processor there is nothing to write: the message, nothing sent.
    void upgradeRefusedWithoutAProcessor()
    {
        UpgradeRig rig;
        QVERIFY(!rig.upgrade.runFirmwareUpgrade());
        QCOMPARE(rig.prompt.texts(), QStringList{"ERRORE Tipo Processore"});
        QVERIFY(rig.port.writes.isEmpty());
    }

    // A bootloader that does not answer: polls go out as the wait for the one
    // before runs out, 500 ms after it, 700 ms through the Varnel PLC. The
    // test's clock moves only when the test moves it; the window's timer
    // checks the poll whenever events run.
    void unansweredPollsWaitTheirTime_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("direct") << false << 500;
        QTest::newRow("through the gateway") << true << 700;
    }
    void unansweredPollsWaitTheirTime()
    {
        QFETCH(bool, gateway);
        QFETCH(int, waitMs);
        UpgradeRig rig;
        rig.link.setGatewayMode(gateway);
        rig.link.setGatewayAddress(5);
        QList<quint32> sentAt;
        rig.port.onWrite = [&](const QByteArray &) { sentAt << rig.clock.ms(); };
        rig.upgrade.beginPolling();
        // In 10 ms steps up to three of the longer waits.
        while (rig.clock.ms() < 1000 + 3 * 700 + 100) {
            QTest::qWait(8);
            rig.clock.advance(10);
        }
        rig.upgrade.endPolling();
        QVERIFY2(sentAt.size() >= 3, qPrintable(QString::number(sentAt.size())));
        for (int i = 1; i < sentAt.size(); ++i)
            QVERIFY2(sentAt[i] - sentAt[i - 1] >= quint32(waitMs),
                qPrintable(QStringLiteral("poll %1 went out %2 ms after the one before")
                               .arg(i + 1)
                               .arg(sentAt[i] - sentAt[i - 1])));
    }

    // The file dialog cancelled: nothing is sent.
    void startCancelled()
    {
        UpgradeRig rig;
        QVERIFY(!rig.upgrade.start());
        QVERIFY(rig.port.writes.isEmpty());
        const QList<QStringList> asked{
            {"open", "Apri", "HEX file (*.hex)|*.hex|Tutti i file (*.*)|*.*"}};
        QCOMPARE(rig.prompt.fileDialogs, asked);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareUpgrade)
#include "tst_firmware_upgrade.moc"
