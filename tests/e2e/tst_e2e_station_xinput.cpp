// The station window under real keyboard input (xdotool on an X server of
// the test's own, with a window manager): opened from the menu with keys,
// fed by typing as a barcode reader types, Enter at the end. Keys typed while
// a run goes on start nothing and are answered beside it; Escape stops the
// run.
#include "StationFixtures.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "station/RecordStore.h"
#include "station/ui/StationWindow.h"

#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTest>

namespace {

const QByteArray &scannedRemote = rawRemoteOfThreeButtons;

const QByteArray recipe = "name = \"Linea X\"\n"
                          "[[step]]\nkind = \"set-mode\"\nmode = 3\n"
                          "[[step]]\nkind = \"erase\"\n"
                          "[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
                          "[[step]]\nkind = \"verify-memory\"\n"
                          "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\n";

// Runs a shell line of xdotool commands in the background, as a hand (or a
// reader) acts while the program goes on.
QProcess *startXdotool(const QString &commands)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QStringLiteral("sh"), {QStringLiteral("-c"), commands});
    return p;
}

// Waits, with the program's events running, until xdotool has done.
bool xdotoolLine(const QString &commands)
{
    QScopedPointer<QProcess> p(startXdotool(commands));
    if (!p->waitForStarted(5000))
        return false;
    return QTest::qWaitFor([&] { return p->state() == QProcess::NotRunning; }, 10000)
        && p->exitCode() == 0;
}

QWidget *stationWindow()
{
    QWidget *w = findControl(QStringLiteral("frmStation"));
    return w && w->isVisible() ? w : nullptr;
}

QString gridCell(const char *grid, int row, int column)
{
    auto *t = control<QTableWidget>(QString::fromLatin1(grid));
    const QTableWidgetItem *item = t ? t->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

// The tool on the simulator with the recipe remembered from an earlier
// session and the station window opened from the keyboard: Alt+T, S.
struct XStation
{
    ToolFixture tool;
    QString database;
    QString recipePath;

    bool start()
    {
        QFile codes(tool.path(QStringLiteral("tv.conf")));
        QFile file(tool.path(QStringLiteral("line.toml")));
        if (!codes.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly))
            return false;
        codes.write(scannedRemote);
        file.write(recipe);
        codes.close();
        file.close();
        database = tool.path(QStringLiteral("results/station.sqlite"));
        recipePath = file.fileName();
        if (!tool.start({{QStringLiteral("Station/Database"), QStringLiteral("sqlite:") + database},
                {QStringLiteral("Station/Recipe"), file.fileName()}}))
            return false;
        MainWindow &main = tool.app().mainWindow();
        main.raise();
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main))
            return false;
        if (!xdotoolLine(QStringLiteral("xdotool key alt+t")))
            return false;
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
            return false;
        if (!xdotoolLine(QStringLiteral("xdotool key s")))
            return false;
        if (!QTest::qWaitFor([] { return stationWindow() != nullptr; }, 5000))
            return false;
        // The window manager gives the new window the keyboard; the focus
        // is where the first scan goes.
        return QTest::qWaitForWindowActive(stationWindow())
            && QTest::qWaitFor(
                [] { return QApplication::focusWidget() == findControl("txtSerial"); }, 5000);
    }

    QList<StationRecord> records()
    {
        RecordStore store(
            DatabaseUrl::parse(QStringLiteral("sqlite:") + database, nullptr).value());
        QString error;
        if (!store.open(&error))
            return {};
        return store.history({}, &error).value_or(QList<StationRecord>{});
    }
};

// The reader's keystrokes: the characters, then Return.
QString scannerTypes(const QString &serial)
{
    return QStringLiteral("xdotool type --delay 15 '%1' && xdotool key Return").arg(serial);
}

} // namespace

class TestStationRealInput : public QObject
{
    Q_OBJECT
private slots:
    void scannedSerialRunsTheRecipe()
    {
        XStation st;
        QVERIFY(st.start());
        auto *serial = control<QLineEdit>(QStringLiteral("txtSerial"));
        QCOMPARE(QApplication::focusWidget(), serial);
        QVERIFY(textOf(QStringLiteral("lblStationRecipe")).startsWith(QLatin1String("Linea X")));

        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-X1"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(QLatin1String("SN-X1")));
        QCOMPARE(gridCell("grdStationHistory", 0, 1), QStringLiteral("SN-X1"));
        QCOMPARE(gridCell("grdStationHistory", 0, 2), QStringLiteral("PASS"));
        const QList<StationRecord> records = st.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().serial, QStringLiteral("SN-X1"));
        QCOMPARE(records.first().outcome, Verdict::Pass);
        QCOMPARE(st.tool.sim().record(3)->name(), QStringLiteral("KEY_UP"));

        // Ready for the next board: empty and focused, the verdict still up
        // until that scan.
        QVERIFY(serial->text().isEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), serial);
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-X2"))));
        QTRY_COMPARE(gridCell("grdStationHistory", 0, 1), QStringLiteral("SN-X2"));
        QCOMPARE(st.records().size(), 2);

        // Alt+C reaches the search; a serial and Return show that board.
        QVERIFY(xdotoolLine(QStringLiteral("xdotool key alt+c")));
        QTRY_COMPARE(QApplication::focusWidget(), findControl(QStringLiteral("txtStationSearch")));
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-X1"))));
        QTRY_COMPARE(control<QTableWidget>(QStringLiteral("grdStationHistory"))->rowCount(), 1);
        QCOMPARE(gridCell("grdStationHistory", 0, 1), QStringLiteral("SN-X1"));

        // The next barcode after a search is a board to test, not a search.
        QTRY_COMPARE(QApplication::focusWidget(), serial);
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-X3"))));
        QTRY_COMPARE(st.records().size(), 3);
        QCOMPARE(st.records().first().serial, QStringLiteral("SN-X3"));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(QLatin1String("SN-X3")));
    }

    // The recipe file spoiled between two scans: the second scan answers
    // "NON AVVIATO" with its serial, the board hears nothing.
    void recipeBrokenBetweenScansIsNotStarted()
    {
        XStation st;
        QVERIFY(st.start());
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-R1"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QFile file(st.recipePath);
        QVERIFY(file.open(QIODevice::Append));
        file.write("[[step]]\nkind = \"flash\"\n");
        file.close();
        st.tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        QTRY_COMPARE(QApplication::focusWidget(), findControl(QStringLiteral("txtSerial")));
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-R2"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        const QString reason = textOf(QStringLiteral("lblStationReason"));
        QVERIFY2(
            reason.startsWith(QLatin1String("SN-R2\nricetta non valida (")), qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1String("unknown step kind")), qPrintable(reason));
        QVERIFY(st.tool.sim().exchanges().isEmpty());
        QCOMPARE(st.records().size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), findControl(QStringLiteral("txtSerial")));
    }

    // A second scan while the first board runs: no second run starts, the
    // first goes on to its verdict, and "IGNORATO" with the dropped serial
    // shows beside it.
    void scanDuringARunStartsNothing()
    {
        XStation st;
        QVERIFY(st.start());
        // Slow enough that the second scan lands inside the run.
        st.tool.sim().call([](sim::Simulator &s) {
            s.setWireDelay(true);
            s.board().setThinkMs(30);
        });
        QScopedPointer<QProcess> second;
        bool typedInside = false;
        QString ignoredDuringRun;
        auto *steps = control<QTableWidget>(QStringLiteral("grdStationSteps"));
        QObject::connect(
            steps->model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &from) {
                if (from.column() != 3 || from.data().toString() != QLatin1String("IN CORSO"))
                    return;
                if (from.row() == 0) {
                    second.reset(startXdotool(scannerTypes(QStringLiteral("SN-X9"))));
                } else if (from.row() == 4 && second) {
                    // Everything typed has reached the program while it is busy.
                    typedInside = QTest::qWaitFor(
                        [&] { return second->state() == QProcess::NotRunning; }, 10000);
                    QTest::qWait(200);
                    ignoredDuringRun = textOf(QStringLiteral("lblStationIgnored"));
                }
            });
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-X8"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QVERIFY(typedInside);
        QTest::qWait(300);
        const QList<StationRecord> records = st.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().serial, QStringLiteral("SN-X8"));
        QVERIFY(control<QLineEdit>(QStringLiteral("txtSerial"))->text().isEmpty());
        QVERIFY2(ignoredDuringRun.startsWith(QLatin1String("IGNORATO: SN-X9\n")),
            qPrintable(ignoredDuringRun));
        QVERIFY(ignoredDuringRun.contains(QLatin1String("SN-X8")));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).startsWith(QLatin1String("SN-X8")));
    }

    // F11 fills the screen with the operator's view; a scan still tests; F11
    // goes back.
    void f11IsTheOperatorsView()
    {
        XStation st;
        QVERIFY(st.start());
        auto *window = static_cast<StationWindow *>(stationWindow());
        QVERIFY(xdotoolLine(QStringLiteral("xdotool key F11")));
        QTRY_VERIFY(window->inOperatorMode());
        QTRY_VERIFY(window->isFullScreen());
        QVERIFY(!findControl(QStringLiteral("grdStationHistory"))->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), findControl(QStringLiteral("txtSerial")));
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-F11"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QCOMPARE(textOf(QStringLiteral("lblStationYield")),
            QStringLiteral("Turno: 1 schede, 1 PASS, FPY 100 %, 0 ripetute"));
        QVERIFY(xdotoolLine(QStringLiteral("xdotool key F11")));
        QTRY_VERIFY(!window->inOperatorMode());
        QTRY_VERIFY(!window->isFullScreen());
    }

    void escapeAbortsTheRun()
    {
        XStation st;
        QVERIFY(st.start());
        st.tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        bool pressed = false;
        bool keyDone = false;
        auto *steps = control<QTableWidget>(QStringLiteral("grdStationSteps"));
        QObject::connect(
            steps->model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &from) {
                if (from.row() == 1 && from.column() == 3 && !pressed
                    && from.data().toString() == QLatin1String("IN CORSO")) {
                    pressed = true;
                    QScopedPointer<QProcess> key(
                        startXdotool(QStringLiteral("xdotool key Escape")));
                    // The program runs its events meanwhile: Escape is taken
                    // while busy.
                    keyDone = QTest::qWaitFor(
                        [&] { return key->state() == QProcess::NotRunning; }, 10000);
                    QTest::qWait(200);
                }
            });
        QVERIFY(xdotoolLine(scannerTypes(QStringLiteral("SN-ESC"))));
        QTRY_COMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("ABORTED"));
        QVERIFY(pressed && keyDone);
        const QList<StationRecord> records = st.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().outcome, Verdict::Aborted);
        QCOMPARE(gridCell("grdStationSteps", 2, 3), QStringLiteral("SKIPPED"));
        QCOMPARE(gridCell("grdStationHistory", 0, 2), QStringLiteral("ABORTED"));
    }
};

TEVO7_TEST_MAIN(TestStationRealInput)
#include "tst_e2e_station_xinput.moc"
