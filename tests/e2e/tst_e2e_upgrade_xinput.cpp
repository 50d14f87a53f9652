// The upgrade window under a real window manager (openbox on an X server of
// the test's own): minimised by the window manager as an operator would, it
// is still open, so a running upgrade goes on to its end and the bootloader
// polling goes on; "Upgrade Firmware" brings it back.
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

const QString firmware = QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f4520.hex");

QWidget *shownUpgradeWindow()
{
    QWidget *w = findControl(QStringLiteral("frm12Upg"));
    return w && w->isVisible() ? w : nullptr;
}

QPushButton *upgradeButton()
{
    QWidget *w = shownUpgradeWindow();
    return w ? w->findChild<QPushButton *>(QStringLiteral("cmdUpgrade")) : nullptr;
}

QPushButton *mainUpgradeButton(ToolFixture &tool)
{
    return tool.app().mainWindow().findChild<QPushButton *>(QStringLiteral("cmdUpgrade"));
}

// The bootloader's polls that reached the board.
int pollsSeen(ToolFixture &tool)
{
    int polls = 0;
    for (const sim::Exchange &e : tool.sim().exchanges()) {
        if (e.request.size() == 7 && quint8(e.request.at(3)) == 0xC2)
            ++polls;
    }
    return polls;
}

// The window manager's minimise, as its title-bar button gives it.
QProcess *minimise(QWidget *window)
{
    auto *xdotool = new QProcess;
    xdotool->setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool->start(QStringLiteral("xdotool"),
        {QStringLiteral("windowminimize"), QString::number(window->winId())});
    return xdotool;
}

// The board resets into its bootloader, a PIC18F4520; the upgrade window
// opens and shows it.
bool openUpgrade(ToolFixture &tool)
{
    tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
    if (!tool.sim().setBootModel(QStringLiteral("PIC18F4520")))
        return false;
    tool.sim().setBootFlashMs(1);
    tool.watcher().fileAnswers << firmware;
    QTest::mouseClick(mainUpgradeButton(tool), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return shownUpgradeWindow() != nullptr; }, 3000))
        return false;
    if (!QTest::qWaitForWindowExposed(shownUpgradeWindow()))
        return false;
    return QTest::qWaitFor(
        [] { return textOf(QStringLiteral("LblProc")) == QLatin1String("PIC18F4520"); }, 3000);
}

} // namespace

class TestUpgradeUnderWindowManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/setup.sh installs it)");
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(m_windowManager.waitForStarted());
        // The window manager answers for the desktops once it runs.
        QVERIFY(QTest::qWaitFor(
            [] {
                QProcess ask;
                ask.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
                return ask.waitForFinished(2000) && ask.exitStatus() == QProcess::NormalExit
                    && ask.exitCode() == 0;
            },
            10000));
    }

    void cleanupTestCase()
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished(5000);
        }
    }

    // Minimised a few dozen blocks into the run: every block is written and
    // verified, and the run ends as a completed one, not as an interrupted one.
    void minimisedDuringAnUpgradeItRunsToTheEnd()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        // Bytes take their time on the wire, so the run lasts seconds.
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        QVERIFY(openUpgrade(tool));
        QWidget *window = shownUpgradeWindow();
        tool.sim().setBootFlashMs(4);

        QScopedPointer<QProcess> hand;
        int blocksWhenMinimised = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const int blocks = int(tool.sim().bootBlockWrites().size());
            if (!hand && blocks >= 30)
                hand.reset(minimise(window));
            if (blocksWhenMinimised < 0 && window->isMinimized())
                blocksWhenMinimised = blocks;
        });
        watch.start(10);
        QTest::mouseClick(upgradeButton(), Qt::LeftButton);
        watch.stop();

        QVERIFY2(hand, "the run ended before the window was minimised");
        QTRY_VERIFY(hand->state() == QProcess::NotRunning);
        QVERIFY2(blocksWhenMinimised > 0 && blocksWhenMinimised < 480,
            qPrintable(QStringLiteral("minimised at %1 blocks").arg(blocksWhenMinimised)));
        QCOMPARE(tool.watcher().texts(),
            QStringList{QStringLiteral(
                "Aggiornamento completato: 480 blocchi scritti e verificati (PIC18F4520).")});
        const QList<quint32> written = tool.sim().bootBlockWrites();
        QCOMPARE(written.size(), 480);
        QCOMPARE(written.last(), quint32(0x7FC0));
    }

    // Minimised while idle: the polls go on at 57600 baud; "Upgrade Firmware"
    // in the main window brings the window back, still polling.
    void minimisedWhileIdleItKeepsPolling()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QVERIFY(openUpgrade(tool));
        QWidget *window = shownUpgradeWindow();
        QScopedPointer<QProcess> hand(minimise(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 5000);
        QTRY_VERIFY(hand->state() == QProcess::NotRunning);

        tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        QTRY_VERIFY_WITH_TIMEOUT(pollsSeen(tool) >= 10, 5000);
        QCOMPARE(tool.app().boardPort().settings(), QStringLiteral("57600,n,8,1"));
        QVERIFY(tool.watcher().messages.isEmpty());

        tool.watcher().fileAnswers << firmware;
        QTest::mouseClick(mainUpgradeButton(tool), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMinimized() && window->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        QTRY_VERIFY_WITH_TIMEOUT(pollsSeen(tool) >= 10, 5000);
    }

private:
    QProcess m_windowManager;
};

TEVO7_TEST_MAIN(TestUpgradeUnderWindowManager)
#include "tst_e2e_upgrade_xinput.moc"
