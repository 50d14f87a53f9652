// Real window-system input while an operation runs: clicks and keys typed by
// xdotool on an X server of the test's own reach the program as they would
// from an operator's mouse and keyboard. None of them may run afterwards;
// only Annulla and Escape, which stop the operation, are taken meanwhile.
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "commands/CommandMemory.h"
#include "platform/Busy.h"
#include "platform/OperationProgress.h"

#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

QString centreOf(const QString &name)
{
    QWidget *w = findControl(name);
    if (!w)
        return QString();
    const QPoint p = w->mapToGlobal(w->rect().center());
    return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
}

// xdotool commands run one after the other by a shell in the background, so
// they happen while the test's own thread is inside the operation.
QProcess *startInBackground(const QStringList &steps)
{
    auto *shell = new QProcess;
    shell->setProcessChannelMode(QProcess::ForwardedChannels);
    shell->start(QStringLiteral("sh"), {QStringLiteral("-c"), steps.join(QStringLiteral("; "))});
    return shell;
}

QList<QByteArray> requestsSeen(ToolFixture &tool)
{
    QList<QByteArray> out;
    for (const sim::Exchange &e : tool.sim().exchanges())
        out << e.request;
    return out;
}

// A request carries this function 0x01 letter and index (any block), as a
// write or as a read.
bool asked(const QList<QByteArray> &requests, char letter, int index, bool read = false)
{
    for (const QByteArray &r : requests) {
        if (r.size() > 6 && quint8(r.at(3)) == 0x01 && r.at(4) == letter && quint8(r.at(5)) == index
            && (quint8(r.at(2)) & 0x80) == (read ? 0x80 : 0))
            return true;
    }
    return false;
}

// 128 stored commands, the main window in front with its read panel shown,
// and the exchanges so far forgotten: where the cancel tests start.
bool fullMemoryOnTheReadPanel(ToolFixture &tool)
{
    for (int i = 1; i <= 128; ++i)
        tool.sim().store(i, sim::IrRecord::make("X", 0, 38, QByteArray(3, char(i))));
    MainWindow &main = tool.app().mainWindow();
    main.move(0, 0);
    main.raise();
    main.activateWindow();
    if (!QTest::qWaitForWindowExposed(&main) || !clickControl(QStringLiteral("cmdRd")))
        return false;
    // The X server takes the requests in order: once it has given the window
    // the focus, it has also moved and raised it where the clicks will land.
    if (!QTest::qWaitForWindowActive(&main))
        return false;
    tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
    return true;
}

} // namespace

class TestRealInput : public QObject
{
    Q_OBJECT
private slots:
    void inputDuringAnExportRunsNothingAfterwards()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        // Enough to read that the export lasts a few seconds on a wire.
        for (int i = 1; i <= 40; ++i)
            tool.sim().store(i, sim::IrRecord::make("X", 0, 38, QByteArray(150, char(i))));
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });

        MainWindow &main = tool.app().mainWindow();
        main.move(0, 0);
        main.raise();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // A command ready to write as 7, and command 5 ready to transmit.
        setTextOf("txtWrIndex", "7");
        setTextOf("txtWrRepeat", "0");
        setTextOf("txtWrFreq", "38");
        setTextOf("txtWrFrame", "AABB");
        setTextOf("txtOneCmd", "5");
        // Focused, it has also been moved and raised (the X server keeps the
        // order of requests): the clicks and the Return key land on it.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        const QString exportAt = centreOf("cmdExport");
        const QString writeAt = centreOf("cmdWriteCmd");
        const QString sendAt = centreOf("cmdWrOneTxIr");
        QVERIFY(!exportAt.isEmpty() && !writeAt.isEmpty() && !sendAt.isEmpty());

        const QString file = tool.path(QStringLiteral("all.txt"));
        tool.watcher().fileAnswers << file;
        tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        // The operator starts the export, then, while it runs, clicks WRITE,
        // clicks the single send's INVIA, and presses Return on it.
        QScopedPointer<QProcess> operatorHand(startInBackground({
            QStringLiteral("xdotool mousemove %1 click 1").arg(exportAt),
            QStringLiteral("sleep 1.5"),
            QStringLiteral("xdotool mousemove %1 click 1").arg(writeAt),
            QStringLiteral("sleep 0.2"),
            QStringLiteral("xdotool mousemove %1 click 1").arg(sendAt),
            QStringLiteral("sleep 0.2"),
            QStringLiteral("xdotool key Return"),
        }));
        QVERIFY(operatorHand->waitForStarted());
        // The click on cmdExport arrives through the event loop; the export
        // then runs inside it until it is done.
        QTRY_VERIFY_WITH_TIMEOUT(operatorHand->state() == QProcess::NotRunning, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!tool.app().busy().isBusy() && QFile::exists(file), 30000);
        // Time for anything held back to surface: what is checked is that
        // nothing comes, so there is nothing to wait for.
        QTest::qWait(1500);

        const QList<QByteArray> requests = requestsSeen(tool);
        QVERIFY2(!requests.isEmpty(), "the export did not run");
        QVERIFY2(!asked(requests, 't', 7), "command 7 was written after the export");
        QVERIFY2(!asked(requests, 's', 5), "command 5 was transmitted after the export");
        QVERIFY(tool.sim().transmissions().isEmpty());
        QVERIFY(tool.watcher().messages.isEmpty());
        // The export itself is whole: 40 commands, three blocks each.
        QFile exported(file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll().count("[INDEX]"), 40);
    }

    // READ ALL of 128 commands on a wire, stopped by the operator's real
    // click on Annulla or real Escape key: the list stops there, nothing is
    // asked afterwards, and the status bar says where it stopped.
    void annullaOrEscapeStopsReadAll_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("click on Annulla") << false;
        QTest::newRow("Escape") << true;
    }
    void annullaOrEscapeStopsReadAll()
    {
        QFETCH(bool, escape);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        QVERIFY(fullMemoryOnTheReadPanel(tool));

        // Once a few rows are read, the operator's hand moves: xdotool runs
        // in the background while the read goes on.
        QScopedPointer<QProcess> operatorHand;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *bar = qobject_cast<QProgressBar *>(findControl(QStringLiteral("ProgressBar2")));
            QWidget *cancel = findControl(QStringLiteral("cmdCancelOp"));
            if (operatorHand || !bar || !cancel || !cancel->isVisible() || bar->value() < 3)
                return;
            const QPoint at = cancel->mapToGlobal(cancel->rect().center());
            operatorHand.reset(startInBackground({escape
                    ? QStringLiteral("xdotool key Escape")
                    : QStringLiteral("xdotool mousemove %1 %2 click 1").arg(at.x()).arg(at.y())}));
        });
        watch.start(5);
        QVERIFY(clickControl(QStringLiteral("cmdReadAllCmd")));
        watch.stop();
        QVERIFY2(operatorHand, "the read ended before the operator moved");
        QTRY_VERIFY_WITH_TIMEOUT(operatorHand->state() == QProcess::NotRunning, 5000);
        QCOMPARE(operatorHand->exitCode(), 0);
        // Nothing may be asked after the stop: time for a late request to
        // reach the board over the slow wire, since none is there to wait for.
        QTest::qWait(1000);

        const QList<QByteArray> requests = requestsSeen(tool);
        QVERIFY2(requests.size() < 128, "the read was not stopped");
        for (int i = 0; i < requests.size(); ++i)
            QVERIFY(asked(requests, 't', i + 1, true));
        QCOMPARE(textOf(QStringLiteral("sbStatusBar_1")),
            QStringLiteral("Lettura interrotta dall'operatore: ultimo comando letto %1")
                .arg(requests.size()));
        QCOMPARE(qobject_cast<QTableWidget *>(findControl(QStringLiteral("grdFrame")))->rowCount(),
            requests.size());
        QVERIFY(tool.watcher().messages.isEmpty());
        QVERIFY(!tool.app().busy().isBusy());
    }

    // A prompt board answers every request within a wait slice, so no slice
    // ever runs out: the events must be let in between the exchanges all the
    // same. The operator's real Escape or click on Annulla stops READ ALL and
    // an export of 128 commands whatever the board's think time.
    void cancelStopsTheOperationsOfAPromptBoard_data()
    {
        QTest::addColumn<int>("thinkMs");
        QTest::addColumn<bool>("exportFile");
        QTest::addColumn<bool>("escape");
        for (int thinkMs : {1, 10, 20}) {
            for (bool exportFile : {false, true}) {
                for (bool escape : {false, true}) {
                    QTest::addRow("%s, %s, board answering after %d ms",
                        exportFile ? "export" : "READ ALL", escape ? "Escape" : "click on Annulla",
                        thinkMs)
                        << thinkMs << exportFile << escape;
                }
            }
        }
    }
    void cancelStopsTheOperationsOfAPromptBoard()
    {
        QFETCH(int, thinkMs);
        QFETCH(bool, exportFile);
        QFETCH(bool, escape);
        ToolFixture tool;
        QVERIFY(tool.start());
        // No wire delay: each answer arrives whole, as a USB adapter hands
        // it over, so the wait completes at its first wake-up.
        tool.sim().call([thinkMs](sim::Simulator &s) { s.board().setThinkMs(thinkMs); });
        QVERIFY(fullMemoryOnTheReadPanel(tool));

        // Once a few commands are read the operator's hand moves. The
        // operation's progress is followed as it is reported, not through
        // the event loop: whether that loop runs is what is tested.
        QScopedPointer<QProcess> operatorHand;
        const QMetaObject::Connection follow = QObject::connect(
            &tool.app().commandMemory().progress(), &OperationProgress::changed, [&](int value) {
                QWidget *cancel = findControl(QStringLiteral("cmdCancelOp"));
                if (operatorHand || value < 3 || !cancel || !cancel->isVisible())
                    return;
                const QPoint at = cancel->mapToGlobal(cancel->rect().center());
                operatorHand.reset(
                    startInBackground({escape ? QStringLiteral("xdotool key Escape")
                                              : QStringLiteral("xdotool mousemove %1 %2 click 1")
                                                    .arg(at.x())
                                                    .arg(at.y())}));
            });
        const QString file = tool.path(QStringLiteral("all.txt"));
        if (exportFile) {
            tool.watcher().fileAnswers << file;
            QVERIFY(clickControl(QStringLiteral("cmdExport")));
        } else {
            QVERIFY(clickControl(QStringLiteral("cmdReadAllCmd")));
        }
        QObject::disconnect(follow);
        QVERIFY2(operatorHand, "the operation ended before the operator moved");
        QTRY_VERIFY_WITH_TIMEOUT(operatorHand->state() == QProcess::NotRunning, 5000);
        QCOMPARE(operatorHand->exitCode(), 0);
        // Nothing may be asked after the stop: time for a late request to
        // reach the board, since none is there to wait for.
        QTest::qWait(500);

        // Every command asked for its header, in order, until the stop.
        QList<QByteArray> headers;
        for (const QByteArray &r : requestsSeen(tool)) {
            if (r.size() > 6 && r.at(4) == 't' && quint8(r.at(6)) == 0)
                headers << r;
        }
        QVERIFY2(headers.size() < 128, "the operation was not stopped");
        for (int i = 0; i < headers.size(); ++i)
            QCOMPARE(quint8(headers.at(i).at(5)), quint8(i + 1));
        if (exportFile) {
            QCOMPARE(textOf(QStringLiteral("sbStatusBar_1")),
                QStringLiteral("Esportazione interrotta dall'operatore: nessun file scritto"));
            QVERIFY(!QFile::exists(file));
        } else {
            QCOMPARE(textOf(QStringLiteral("sbStatusBar_1")),
                QStringLiteral("Lettura interrotta dall'operatore: ultimo comando letto %1")
                    .arg(headers.size()));
        }
        QVERIFY(tool.watcher().messages.isEmpty());
        QVERIFY(!tool.app().busy().isBusy());
    }
};

TEVO7_TEST_MAIN(TestRealInput)
#include "tst_e2e_xinput.moc"
