#include "TestMain.h"
#include "link/LinkIndicators.h"
#include "link/PortControl.h"
#include "link/PortDirectory.h"
#include "link/PortReconnector.h"
#include "platform/Busy.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakePortEnumerator.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/MemorySettingsStore.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// "/dev/ttyUSB0 0403:6001:A1" lists an adapter with its identity; a path
// alone, a port that gives no ids.
QList<ListedPort> listing(const QStringList &lines)
{
    QList<ListedPort> out;
    for (const QString &line : lines) {
        const QString path = line.section(u' ', 0, 0);
        const std::optional<PortIdentity> identity = PortIdentity::fromText(line.section(u' ', 1));
        if (identity) {
            out << FakePortEnumerator::adapter(
                path, identity->vendorId, identity->productId, identity->serialNumber);
        } else {
            ListedPort plain;
            plain.path = path;
            out << plain;
        }
    }
    return out;
}

// A port that vanished while open on COM1, stored with an identity, and the
// reconnector watching for its adapter.
struct ReconnectRig
{
    MemorySettingsStore store;
    FakePortEnumerator ports;
    FakeClock clock{1000};
    FakeSerialPort port{clock};
    Busy busy;
    PortDirectory directory{store, ports};
    PortReconnector reconnector{port, directory, clock, &busy};
    QSignalSpy reconnected{&reconnector, &PortReconnector::reconnected};

    explicit ReconnectRig(const QString &identity = QStringLiteral("0403:6001:A1"))
    {
        store.values.insert(QStringLiteral("Ports/COM1"), QStringLiteral("/dev/ttyUSB0"));
        if (!identity.isEmpty())
            store.values.insert(QStringLiteral("Ports/COM1.identity"), identity);
        port.setPortNumber(1);
        port.open();
        port.vanish();
    }
    // Looks once a second until `ms` have passed since the vanish.
    void looksUntil(int ms)
    {
        while (int(clock.ms() - 1000) < ms) {
            clock.advance(PortReconnector::checkMs);
            reconnector.check();
        }
    }
};

} // namespace

class TestPortDirectory : public QObject
{
    Q_OBJECT
private slots:
    void identityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("written");
        QTest::newRow("FTDI") << "0403:6001:A10KX3" << true << "A10KX3"
                              << "0403:6001:A10KX3";
        QTest::newRow("no serial number") << "1a86:7523:" << true << ""
                                          << "1a86:7523:";
        QTest::newRow("colons in the serial") << "0403:6001:AB:CD" << true << "AB:CD"
                                              << "0403:6001:AB:CD";
        QTest::newRow("short ids, upper case") << "403:A:x" << true << "x"
                                               << "0403:000a:x";
        QTest::newRow("empty (a typed path)") << "" << false << ""
                                              << "";
        QTest::newRow("no serial field") << "0403:6001" << false << ""
                                         << "";
        QTest::newRow("not hex") << "04g3:6001:A1" << false << ""
                                 << "";
        QTest::newRow("five digits") << "10403:6001:A1" << false << ""
                                     << "";
    }
    void identityText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<PortIdentity> identity = PortIdentity::fromText(text);
        QCOMPARE(identity.has_value(), valid);
        if (valid) {
            QTEST(identity->serialNumber, "serial");
            QTEST(identity->text(), "written");
        }
    }

    // Which listed port is the adapter of a stored identity.
    void adapterFoundByIdentity_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("found");
        const QStringList twoFtdi
            = {"/dev/ttyS0", "/dev/ttyUSB0 0403:6001:A1", "/dev/ttyUSB1 0403:6001:B2"};
        QTest::newRow("same vid:pid, told apart by serial") << twoFtdi << "0403:6001:B2"
                                                            << "/dev/ttyUSB1";
        QTest::newRow("its serial absent") << twoFtdi << "0403:6001:C3"
                                           << "";
        QTest::newRow("same serial, other product") << twoFtdi << "0403:6015:A1"
                                                    << "";
        QTest::newRow("no serial, the only one of its kind")
            << QStringList{"/dev/ttyUSB0 0403:6001:A1", "/dev/ttyUSB3 1a86:7523:"} << "1a86:7523:"
            << "/dev/ttyUSB3";
        QTest::newRow("no serial, two alike: neither")
            << QStringList{"/dev/ttyUSB2 1a86:7523:", "/dev/ttyUSB3 1a86:7523:"} << "1a86:7523:"
            << "";
        QTest::newRow("no serial, beside one of its kind that has a serial")
            << QStringList{"/dev/ttyUSB2 1a86:7523:Z9", "/dev/ttyUSB3 1a86:7523:"} << "1a86:7523:"
            << "/dev/ttyUSB3";
        QTest::newRow("the same serial twice: neither")
            << QStringList{"/dev/ttyUSB0 0403:6001:A1", "/dev/ttyUSB1 0403:6001:A1"}
            << "0403:6001:A1"
            << "";
        QTest::newRow("nothing listed") << QStringList{} << "0403:6001:A1"
                                        << "";
    }
    void adapterFoundByIdentity()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, identity);
        QFETCH(QString, found);
        const std::optional<ListedPort> adapter
            = findAdapter(listing(listed), *PortIdentity::fromText(identity));
        QCOMPARE(adapter ? adapter->path : QString(), found);
    }

    // At start and on Connect the port opens where its adapter is now; the
    // mapping follows. A typed path is taken as it is, without a look.
    void deviceForFollowsTheAdapter_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("listingTaken");
        QTest::newRow("moved to another name")
            << "0403:6001:A1" << QStringList{"/dev/ttyUSB1 0403:6001:A1"} << "/dev/ttyUSB1" << true;
        QTest::newRow("where it was")
            << "0403:6001:A1" << QStringList{"/dev/ttyUSB0 0403:6001:A1"} << "/dev/ttyUSB0" << true;
        QTest::newRow("another adapter under its old name, its own elsewhere")
            << "0403:6001:A1"
            << QStringList{"/dev/ttyUSB0 0403:6001:B2", "/dev/ttyUSB1 0403:6001:A1"}
            << "/dev/ttyUSB1" << true;
        QTest::newRow("absent: the stored name")
            << "0403:6001:A1" << QStringList{"/dev/ttyUSB1 0403:6001:B2"} << "/dev/ttyUSB0" << true;
        QTest::newRow("typed path")
            << "" << QStringList{"/dev/ttyUSB1 0403:6001:A1"} << "/dev/ttyUSB0" << false;
        QTest::newRow("unreadable identity")
            << "junk" << QStringList{"/dev/ttyUSB1 0403:6001:A1"} << "/dev/ttyUSB0" << false;
    }
    void deviceForFollowsTheAdapter()
    {
        QFETCH(QString, identity);
        QFETCH(QStringList, listed);
        QFETCH(QString, device);
        QFETCH(bool, listingTaken);
        MemorySettingsStore store;
        store.values.insert(QStringLiteral("Ports/COM1"), QStringLiteral("/dev/ttyUSB0"));
        if (!identity.isEmpty())
            store.values.insert(QStringLiteral("Ports/COM1.identity"), identity);
        FakePortEnumerator ports;
        ports.listed = listing(listed);
        PortDirectory directory(store, ports);

        QCOMPARE(directory.deviceFor(1), device);
        QCOMPARE(store.values.value(QStringLiteral("Ports/COM1")), device);
        QCOMPARE(store.values.value(QStringLiteral("Ports/COM1.identity")), identity);
        QCOMPARE(store.writes.isEmpty(), device == QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(ports.listings > 0, listingTaken);
        // An unmapped number stays the system's serial port of that number.
        QCOMPARE(directory.deviceFor(3), QStringLiteral("/dev/ttyS2"));
    }

    void storeWritesOrForgetsTheIdentity()
    {
        MemorySettingsStore store;
        FakePortEnumerator ports;
        PortDirectory directory(store, ports);
        directory.store(2, QStringLiteral("/dev/pts/7"), std::nullopt);
        QCOMPARE(store.writes, QStringList{"Ports/COM2"});
        directory.store(2, QStringLiteral("/dev/ttyUSB0"), PortIdentity{0x0403, 0x6001, "A1"});
        QCOMPARE(store.values.value("Ports/COM2.identity"), QStringLiteral("0403:6001:A1"));
        directory.store(2, QStringLiteral("/dev/pts/7"), std::nullopt);
        QVERIFY(!directory.storedIdentity(2));
        QCOMPARE(directory.deviceFor(2), QStringLiteral("/dev/pts/7"));
    }

    // After a vanish the port reopens when its adapter is back within the
    // minute, under its old name or another; after the minute it is not.
    void reconnectWithinTheMinute_data()
    {
        QTest::addColumn<int>("backAfterMs");
        QTest::addColumn<QString>("backAt");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("under another name") << 5000 << "/dev/ttyUSB1" << true;
        QTest::newRow("under its old name") << 2000 << "/dev/ttyUSB0" << true;
        QTest::newRow("just in time") << 59000 << "/dev/ttyUSB2" << true;
        QTest::newRow("too late") << 61000 << "/dev/ttyUSB1" << false;
    }
    void reconnectWithinTheMinute()
    {
        QFETCH(int, backAfterMs);
        QFETCH(QString, backAt);
        QFETCH(bool, reopened);
        ReconnectRig rig;
        QVERIFY(rig.reconnector.isWatching());
        // Something else under the old name is not it.
        rig.ports.listed = listing({"/dev/ttyUSB0 0403:6001:B2"});
        rig.looksUntil(backAfterMs - 1000);
        QVERIFY(!rig.port.isOpen());
        QCOMPARE(rig.port.openCount, 1);

        rig.ports.listed = listing({backAt + " 0403:6001:A1"});
        rig.looksUntil(backAfterMs + 1000);
        QCOMPARE(rig.port.isOpen(), reopened);
        QVERIFY(!rig.reconnector.isWatching());
        if (reopened) {
            QCOMPARE(rig.reconnected.size(), 1);
            QCOMPARE(rig.reconnected.at(0), (QVariantList{1, backAt}));
            QCOMPARE(rig.store.values.value("Ports/COM1"), backAt);
            QCOMPARE(rig.store.values.value("Ports/COM1.identity"), QStringLiteral("0403:6001:A1"));
        } else {
            QCOMPARE(rig.port.openCount, 1);
            QVERIFY(rig.reconnected.isEmpty());
            QCOMPARE(rig.store.values.value("Ports/COM1"), QStringLiteral("/dev/ttyUSB0"));
        }
    }

    // Without an identity (a typed path) nothing is watched or listed.
    void watchesOnlyPortsWithAnIdentity()
    {
        ReconnectRig typed{QString()};
        QVERIFY(!typed.reconnector.isWatching());
        typed.ports.listed = listing({"/dev/ttyUSB1 0403:6001:A1"});
        typed.looksUntil(5000);
        QCOMPARE(typed.ports.listings, 0);
        QCOMPARE(typed.port.openCount, 1);
    }

    // A listed adapter that does not open yet (permissions still being set)
    // is tried again; an operation in progress waits its turn.
    void retriesAndWaitsForOperations()
    {
        ReconnectRig rig;
        rig.ports.listed = listing({"/dev/ttyUSB1 0403:6001:A1"});
        rig.port.failOpen = true;
        rig.looksUntil(2000);
        QCOMPARE(rig.port.openCount, 3);
        QVERIFY(rig.reconnector.isWatching());
        rig.port.failOpen = false;
        {
            BusyScope busy(rig.busy);
            rig.looksUntil(4000);
            QCOMPARE(rig.port.openCount, 3);
        }
        rig.looksUntil(5000);
        QVERIFY(rig.port.isOpen());
        QCOMPARE(rig.reconnected.size(), 1);
    }

    // The operator's own moves end the waiting: a port opened by hand, a
    // number chosen elsewhere, a window that no longer wants the port.
    void operatorTakesOver_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("opened by hand") << "open";
        QTest::newRow("another COM number") << "renumber";
        QTest::newRow("no longer wanted") << "unwanted";
    }
    void operatorTakesOver()
    {
        QFETCH(QString, move);
        ReconnectRig rig;
        bool wanted = true;
        rig.reconnector.setWanted([&wanted] { return wanted; });
        rig.looksUntil(2000);
        if (move == QLatin1String("open"))
            rig.port.open();
        else if (move == QLatin1String("renumber"))
            rig.port.setPortNumber(2);
        else
            wanted = false;
        rig.looksUntil(3000);
        QVERIFY(!rig.reconnector.isWatching());
        const int opens = rig.port.openCount;
        rig.port.close();
        rig.port.setPortNumber(1);
        wanted = true;
        rig.ports.listed = listing({"/dev/ttyUSB1 0403:6001:A1"});
        rig.looksUntil(6000);
        QCOMPARE(rig.port.openCount, opens);
        QVERIFY(rig.reconnected.isEmpty());
    }

    // The board port: the reopening shows in the status bar and on
    // cmdConnect; Disconnect by the operator ends the waiting, a failed
    // Connect does not.
    void boardPortControlAndReconnector()
    {
        ReconnectRig rig;
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardPortControl control(rig.port, prompt, indicators);
        control.setReconnector(&rig.reconnector);
        QObject::connect(&rig.reconnector, &PortReconnector::reconnected, &rig.reconnector,
            [&control](int n, const QString &device) { control.portReconnected(n, device); });
        control.portVanished();
        QVERIFY(rig.reconnector.isWatching());
        QCOMPARE(indicators.connectCaption(), QStringLiteral("Connect"));

        rig.port.failOpen = true;
        control.toggleConnect();
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(rig.reconnector.isWatching());
        rig.port.failOpen = false;
        rig.ports.listed = listing({"/dev/ttyUSB1 0403:6001:A1"});
        rig.looksUntil(1000);
        QVERIFY(rig.port.isOpen());
        QCOMPARE(indicators.connectCaption(), QStringLiteral("Disconnect"));
        QCOMPARE(indicators.status(), QStringLiteral("Porta COM1 ricollegata: /dev/ttyUSB1"));

        // Gone again, and this time the operator disconnects himself.
        rig.port.vanish();
        control.portVanished();
        QVERIFY(rig.reconnector.isWatching());
        control.toggleConnect(); // Connect: the adapter is there, it opens
        control.toggleConnect(); // Disconnect
        QVERIFY(!rig.reconnector.isWatching());
        rig.looksUntil(10000);
        QVERIFY(!rig.port.isOpen());
        QCOMPARE(rig.reconnected.size(), 1);
    }
};

TEVO7_TEST_MAIN(TestPortDirectory)
#include "tst_portdirectory.moc"
