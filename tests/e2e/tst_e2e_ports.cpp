// Ports that follow their USB adapter, through the real windows and serial
// code against the simulator: the simulator's pseudo-terminals stand in for
// the adapters, and a port list of the test's own gives them their identity.
#include "CommandSteps.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/QtSettingsStore.h"
#include "platform/SerialPort.h"
#include "platform/fakes/FakePortEnumerator.h"
#include "receiver/ui/ReceiverWorkbench.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QTimer>

using namespace commandsteps;

namespace {

QString stored(ToolFixture &tool, const QString &key)
{
    return QtSettingsStore(tool.settingsFile()).value(QStringLiteral("Ports"), key, QString());
}

QString boardDevice(ToolFixture &tool)
{
    return tool.sim().call([](sim::Simulator &s) { return s.boardDevicePath(); });
}

QString receiverDevice(ToolFixture &tool)
{
    return tool.sim().call([](sim::Simulator &s) { return s.receiverDevicePath(); });
}

// Picks a listed port in a device picker as the operator does: the popup, a click.
void pickListed(QComboBox *picker, int item)
{
    picker->showPopup();
    QAbstractItemView *view = picker->view();
    QTRY_VERIFY(view->isVisible());
    const QRect row = view->visualRect(view->model()->index(item, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_VERIFY(!view->isVisible());
}

// The board's memory state, read anew: the port works.
bool boardAnswers()
{
    auto *memFree = control<QLabel>(QStringLiteral("lblMemFree"));
    if (!memFree)
        return false;
    memFree->clear();
    return clickControl(QStringLiteral("cmdUpdate")) && memFree->text().endsWith(u'%');
}

} // namespace

class TestPorts : public QObject
{
    Q_OBJECT
private slots:
    // The adapter stored as /dev/ttyUSB0 is now elsewhere: at start the tool
    // opens it there and keeps the new name.
    void movedAdapterFoundAtStart()
    {
        ToolFixture tool;
        FakePortEnumerator ports;
        ports.list = [&tool] {
            return QList<ListedPort>{
                FakePortEnumerator::adapter("/dev/ttyUSB0", 0x0403, 0x6001, "B2"),
                FakePortEnumerator::adapter(tool.sim().boardLinkPath(), 0x0403, 0x6001, "A1")};
        };
        tool.usePortEnumerator(ports);
        QVERIFY(
            tool.start({{"Ports/COM1", "/dev/ttyUSB0"}, {"Ports/COM1.identity", "0403:6001:A1"}}));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(stored(tool, "COM1"), tool.sim().boardLinkPath());
        QCOMPARE(stored(tool, "COM1.identity"), QStringLiteral("0403:6001:A1"));
        QVERIFY(boardAnswers());
    }

    // Not there at start; plugged in under another name, Connect finds it,
    // as far as the identity tells it apart.
    void movedAdapterFoundOnConnect_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("otherIdentity");
        QTest::addColumn<bool>("found");
        QTest::newRow("serial number") << "0403:6001:A1"
                                       << "0403:6001:B2" << true;
        QTest::newRow("no serial, the only one") << "1a86:7523:"
                                                 << "0403:6001:B2" << true;
        QTest::newRow("no serial, two alike") << "1a86:7523:"
                                              << "1a86:7523:" << false;
    }
    void movedAdapterFoundOnConnect()
    {
        QFETCH(QString, identity);
        QFETCH(QString, otherIdentity);
        QFETCH(bool, found);
        ToolFixture tool;
        FakePortEnumerator ports;
        tool.usePortEnumerator(ports);
        QVERIFY(tool.start({{"Ports/COM1", "/dev/ttyUSB0"}, {"Ports/COM1.identity", identity}}));
        QTRY_COMPARE(messagesSeen(tool).size(), 1);
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));

        const PortIdentity mine = *PortIdentity::fromText(identity);
        const PortIdentity other = *PortIdentity::fromText(otherIdentity);
        ports.listed = {FakePortEnumerator::adapter(
                            "/dev/ttyUSB3", other.vendorId, other.productId, other.serialNumber),
            FakePortEnumerator::adapter(
                tool.sim().boardLinkPath(), mine.vendorId, mine.productId, mine.serialNumber)};
        tool.watcher().clear();
        QVERIFY(clickControl("cmdConnect"));
        if (found) {
            QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
            QCOMPARE(messagesSeen(tool), QStringList());
            QCOMPARE(stored(tool, "COM1"), tool.sim().boardLinkPath());
            QVERIFY(boardAnswers());
        } else {
            QTRY_COMPARE(messagesSeen(tool).size(), 1);
            QVERIFY(messagesSeen(tool).first().contains("/dev/ttyUSB0"));
            QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
            QCOMPARE(stored(tool, "COM1"), QStringLiteral("/dev/ttyUSB0"));
        }
    }

    // A port picked from the options dialog's list keeps its adapter's
    // identity; a path typed over it forgets it.
    void pickedPortKeepsItsIdentity()
    {
        ToolFixture tool;
        FakePortEnumerator ports;
        ports.list = [&tool] {
            return QList<ListedPort>{
                FakePortEnumerator::adapter("/dev/ttyUSB0", 0x0403, 0x6001, "B2"),
                FakePortEnumerator::adapter(tool.sim().boardLinkPath(), 0x0403, 0x6001, "A1")};
        };
        tool.usePortEnumerator(ports);
        QVERIFY(tool.start());
        QCOMPARE(stored(tool, "COM1.identity"), QString());
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                auto *picker = dialog->findChild<QComboBox *>("cboDevice_0");
                QVERIFY(picker);
                pickListed(picker, 1);
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(stored(tool, "COM1"), tool.sim().boardLinkPath());
        QCOMPARE(stored(tool, "COM1.identity"), QStringLiteral("0403:6001:A1"));

        // Picked, then typed over: the typed path, without identity.
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                pickListed(dialog->findChild<QComboBox *>("cboDevice_0"), 0);
                dialog->findChild<QLineEdit *>("txtDevice_0")->setText("/nonexistent/ttyX");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(stored(tool, "COM1"), QStringLiteral("/nonexistent/ttyX"));
        QCOMPARE(stored(tool, "COM1.identity"), QString());
    }

    // Pulled out and plugged back in under another name: the tool reopens the
    // port by itself within a second or so, says so, and the board answers.
    void vanishedBoardReconnects()
    {
        ToolFixture tool;
        FakePortEnumerator ports;
        const auto listedAt = [](const QString &path) {
            return QList<ListedPort>{FakePortEnumerator::adapter(path, 0x0403, 0x6001, "A1")};
        };
        ports.list = [&] { return listedAt(tool.sim().boardLinkPath()); };
        tool.usePortEnumerator(ports);
        QVERIFY(tool.start({{"Ports/COM1.identity", "0403:6001:A1"}}));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));

        ports.list = nullptr;
        tool.sim().vanishBoard();
        QTRY_COMPARE_WITH_TIMEOUT(textOf("Label17"), QStringLiteral("NO COMM"), 1000);
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        // The reconnector looks at the port list and finds no adapter.
        const int listedBefore = ports.listings;
        QTRY_VERIFY_WITH_TIMEOUT(ports.listings > listedBefore, 5000);
        QVERIFY(!tool.app().boardPort().isOpen());

        QVERIFY(tool.sim().reappearBoard());
        const QString device = boardDevice(tool);
        QVERIFY(device != tool.sim().boardLinkPath());
        ports.listed = listedAt(device);
        QTRY_COMPARE_WITH_TIMEOUT(textOf("cmdConnect"), QStringLiteral("Disconnect"), 3000);
        QCOMPARE(textOf("sbStatusBar_1"), QStringLiteral("Porta COM1 ricollegata: ") + device);
        QCOMPARE(textOf("Label17"), QString());
        QCOMPARE(stored(tool, "COM1"), device);
        QVERIFY(boardAnswers());
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // A typed path (the simulator's link, a pseudo-terminal) stays closed
    // when its device comes back, as before; nobody looks at the port list.
    void typedPathIsLeftAlone()
    {
        ToolFixture tool;
        FakePortEnumerator ports;
        ports.list = [&tool] {
            return QList<ListedPort>{
                FakePortEnumerator::adapter(tool.sim().boardLinkPath(), 0x0403, 0x6001, "A1")};
        };
        tool.usePortEnumerator(ports);
        QVERIFY(tool.start());
        tool.sim().vanishBoard();
        QTRY_COMPARE_WITH_TIMEOUT(textOf("Label17"), QStringLiteral("NO COMM"), 1000);
        QVERIFY(tool.sim().reappearBoard());
        // Nobody looks, so there is nothing to wait for: time for two of the
        // reconnector's looks, had it been watching.
        QTest::qWait(2500);
        QVERIFY(!tool.app().boardPort().isOpen());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(ports.listings, 0);
        QCOMPARE(stored(tool, "COM1"), tool.sim().boardLinkPath());
    }

    // The receiver port too, while its window is shown: reopened, NO COMM
    // gone, captures arrive again. After EXIT it stays closed.
    void vanishedReceiverReconnectsWhileItsWindowIsShown()
    {
        ToolFixture tool;
        FakePortEnumerator ports;
        ports.list = [&tool] {
            return QList<ListedPort>{
                FakePortEnumerator::adapter(tool.sim().receiverLinkPath(), 0x0403, 0x6015, "R1")};
        };
        tool.usePortEnumerator(ports);
        QVERIFY(tool.start({{"Ports/COM4.identity", "0403:6015:R1"}}));
        QVERIFY(clickControl(QStringLiteral("cmdRxIr")));
        QWidget *window = tool.app().receiverWorkbench().window();
        QVERIFY(window && window->isVisible());
        QVERIFY(tool.app().receiverPort().isOpen());
        auto *linkStatus = window->findChild<QLabel *>("lblErrCom");
        QVERIFY(linkStatus);

        ports.list = nullptr;
        tool.sim().vanishReceiver();
        QTRY_COMPARE_WITH_TIMEOUT(linkStatus->text(), QStringLiteral("NO COMM"), 1000);
        QVERIFY(tool.sim().reappearReceiver());
        const QString device = receiverDevice(tool);
        ports.listed
            = {FakePortEnumerator::adapter(tool.sim().receiverLinkPath(), 0x0403, 0x6015, "X9"),
                FakePortEnumerator::adapter(device, 0x0403, 0x6015, "R1")};
        QTRY_VERIFY_WITH_TIMEOUT(tool.app().receiverPort().isOpen(), 3000);
        QCOMPARE(linkStatus->text(), QString());
        QCOMPARE(textOf("sbStatusBar_1"), QStringLiteral("Porta COM4 ricollegata: ") + device);
        QCOMPARE(stored(tool, "COM4"), device);
        tool.sim().sendUnprompted(sim::Simulator::Line::Receiver,
            sim::WireOutput{{0, hexBytes("85 03 64 03 00 26 45 4E 44")}});
        auto *frame = window->findChild<QPlainTextEdit *>("txtFrameRxIr");
        QVERIFY(frame);
        QTRY_COMPARE_WITH_TIMEOUT(frame->toPlainText(), QStringLiteral("F8"), 3000);

        // Gone again, and the operator ends the workbench.
        tool.sim().vanishReceiver();
        QTRY_COMPARE_WITH_TIMEOUT(linkStatus->text(), QStringLiteral("NO COMM"), 1000);
        QTest::mouseClick(window->findChild<QAbstractButton *>("cmdEsc"), Qt::LeftButton);
        QTRY_VERIFY(!tool.app().receiverWorkbench().window()
            || !tool.app().receiverWorkbench().window()->isVisible());
        QVERIFY(tool.sim().reappearReceiver());
        ports.listed = {FakePortEnumerator::adapter(receiverDevice(tool), 0x0403, 0x6015, "R1")};
        // The port is no longer wanted, so nothing happens to wait for: time
        // for two of the reconnector's looks.
        QTest::qWait(2500);
        QVERIFY(!tool.app().receiverPort().isOpen());
        QCOMPARE(messagesSeen(tool), QStringList());
    }
};

TEVO7_TEST_MAIN(TestPorts)
#include "tst_e2e_ports.moc"
