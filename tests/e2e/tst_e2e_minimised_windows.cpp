// Windows minimised by a real window manager (openbox on the test's own X
// server, xdotool's windowminimize): a minimised window is still open, and
// choosing it again from the main window brings it back in front.
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "admin/StatusConditions.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"

#include <QProcess>
#include <QTest>

namespace {

QString upgradeFixture(const char *name)
{
    return QStringLiteral(TEVO7_UPGRADE_FIXTURES "/") + QString::fromLatin1(name);
}

// The window manager's minimise, as from the window's title bar.
bool minimiseByWindowManager(QWidget *window)
{
    const int code = QProcess::execute(QStringLiteral("xdotool"),
        {QStringLiteral("windowminimize"), QString::number(window->winId())});
    return code == 0;
}

QStringList counterRows()
{
    QStringList rows;
    for (int i = 0; i < StatusConditions::counterCount; ++i)
        rows << textOf(QStringLiteral("Text1_%1").arg(i));
    return rows;
}

QStringList setCounters(ToolFixture &tool, int first)
{
    QStringList values;
    for (int i = 0; i < StatusConditions::counterCount; ++i) {
        tool.sim().setCounter(i, quint16(first + i));
        values << QString::number(first + i);
    }
    return values;
}

void showMainWindow(ToolFixture &tool)
{
    MainWindow &main = tool.app().mainWindow();
    main.move(0, 0);
    main.raise();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
}

} // namespace

class TestMinimisedWindows : public QObject
{
    Q_OBJECT
private slots:
    // Minimised, the status window still takes its own counters answers;
    // "Condizioni di stato" brings it back with the board's values read anew.
    void minimisedStatusWindowIsStillOpen()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        showMainWindow(tool);
        setCounters(tool, 1);
        menuAction("mnuViewStatusCond")->trigger();
        QWidget *window = findControl(QStringLiteral("frm02Cond"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(counterRows().first(), QStringLiteral("1"));

        QVERIFY(minimiseByWindowManager(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 5000);
        // A read while it is minimised (as an edit's re-read) fills its rows.
        const QStringList second = setCounters(tool, 11);
        QVERIFY(tool.app().statusConditions().readStatusConditions());
        QCOMPARE(counterRows(), second);
        QVERIFY(window->isMinimized());

        const QStringList third = setCounters(tool, 21);
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(counterRows(), third);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMinimized() && window->isActiveWindow(), 5000);
        QCOMPARE(findControl(QStringLiteral("frm02Cond")), window);
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // Every window the main window opens comes back in front when it is
    // chosen again while minimised.
    void chosenAgainComesBack_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("opener");
        QTest::newRow("status conditions") << "frm02Cond"
                                           << "mnuViewStatusCond";
        QTest::newRow("traffic monitor") << "frmMonitor"
                                         << "mnuViewMonitor";
        QTest::newRow("receiver") << "frm07ReadCmdIr"
                                  << "cmdRxIr";
        QTest::newRow("command list") << "frm05ViewAllCmdIr"
                                      << "cmdReadAllCmd";
        QTest::newRow("upgrade") << "frm12Upg"
                                 << "cmdUpgrade";
    }
    void chosenAgainComesBack()
    {
        QFETCH(QString, window);
        QFETCH(QString, opener);
        ToolFixture tool;
        QVERIFY(tool.start());
        showMainWindow(tool);
        if (opener == QLatin1String("cmdReadAllCmd")) {
            tool.sim().store(3, sim::IrRecord::make("TRE", 0, 38, QByteArray(5, '\x33')));
            QVERIFY(clickControl(QStringLiteral("cmdRd")));
        }
        if (opener == QLatin1String("cmdUpgrade")) {
            tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
            QVERIFY(tool.sim().setBootModel(QStringLiteral("PIC18F4520")));
        }
        const auto open = [&] {
            if (opener == QLatin1String("cmdUpgrade"))
                tool.watcher().fileAnswers << upgradeFixture("pic18f4520.hex");
            if (opener.startsWith(QLatin1String("mnu"))) {
                menuAction(qPrintable(opener))->trigger();
                return;
            }
            // The main window's button: the upgrade window has a cmdUpgrade of its own.
            auto *button = tool.app().mainWindow().findChild<QAbstractButton *>(opener);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        };

        open();
        QWidget *w = nullptr;
        QTRY_VERIFY((w = findControl(window)) && w->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(minimiseByWindowManager(w));
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), 5000);

        open();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 5000);
        QCOMPARE(findControl(window), w);
        // READ ALL ends each time with its notice; nothing else is said.
        const QStringList said = opener == QLatin1String("cmdReadAllCmd")
            ? QStringList{"Lettura terminata", "Lettura terminata"}
            : QStringList();
        QCOMPARE(tool.watcher().texts(), said);
    }
};

TEVO7_TEST_MAIN(TestMinimisedWindows)
#include "tst_e2e_minimised_windows.moc"
