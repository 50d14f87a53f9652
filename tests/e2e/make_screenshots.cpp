// Refreshes the pictures in docs/ against the simulator with its demo
// commands: the main window after reading a command, the list window after
// READ ALL, the options dialog, the status conditions window and the about
// dialog, the receiver workbench comparing a NEC capture with a command file
// and its trace view zoomed with two cursors,
// the traffic monitor and the progress window during an export, and the
// station window after a board passed, and the upgrade window during an
// upgrade.
//   make_screenshots DOCS_DIR
#include "ToolFixture.h"
#include "Ui.h"
#include "app/Tevo7Application.h"
#include "receiver/CapturePacket.h"
#include "receiver/IrWaveform.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

namespace {

bool save(QWidget *w, const QDir &docs, const char *name)
{
    const bool saved = w && w->grab().save(docs.filePath(QString::fromLatin1(name)));
    std::printf("%s %s\n", name, saved ? "saved" : "NOT saved");
    return saved;
}

// Controls of the same name stand in more than one window (cmdUpgrade).
void clickControlIn(QWidget *window, const char *name)
{
    if (auto *b
        = window ? window->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr)
        QTest::mouseClick(b, Qt::LeftButton);
}

QAction *action(const char *name)
{
    QWidget *main = findControl(QStringLiteral("frm01Main"));
    return main ? main->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
}

// A modal dialog is pictured from inside its own event loop, then closed.
bool saveModal(const char *dialogName, const char *actionName, const QDir &docs, const char *file)
{
    bool saved = false;
    QTimer::singleShot(300, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() == QLatin1String(dialogName))
            saved = save(dialog, docs, file);
        if (dialog)
            dialog->close();
    });
    if (QAction *a = action(actionName))
        a->trigger();
    return saved;
}

// A recipe run on the demo board, scanned as SN-0042: the verdict, the
// steps and the history.
bool saveStation(ToolFixture &tool, const QDir &docs)
{
    QFile codes(tool.path(QStringLiteral("tvbar.txt")));
    QFile recipe(tool.path(QStringLiteral("line42.toml")));
    if (!codes.open(QIODevice::WriteOnly) || !recipe.open(QIODevice::WriteOnly))
        return false;
    codes.write("begin remote\n  name  tvbar\n  flags RAW_CODES\n  frequency 38000\n"
                "  begin raw_codes\n"
                "    name KEY_POWER\n      9000 4500 560 560 560 1690 560\n"
                "    name KEY_MUTE\n      9000 4500 560 1690 560 560 560\n"
                "  end raw_codes\nend remote\n");
    recipe.write("name = \"Linea 42 - TV bar\"\n"
                 "[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                 "[[step]]\nkind = \"erase\"\n"
                 "[[step]]\nkind = \"load\"\nfile = \"tvbar.txt\"\n"
                 "[[step]]\nkind = \"verify-memory\"\n"
                 "[[step]]\nkind = \"counters\"\nranges = { 8 = [0, 0], 9 = [0, 0] }\n"
                 "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\n");
    codes.close();
    recipe.close();
    if (QAction *a = action("mnuStation"))
        a->trigger();
    QWidget *station = findControl(QStringLiteral("frmStation"));
    if (!station)
        return false;
    tool.watcher().fileAnswers << recipe.fileName();
    clickControlIn(station, "cmdStationRecipe");
    auto *serial = station->findChild<QLineEdit *>(QStringLiteral("txtSerial"));
    QTest::keyClicks(serial, QStringLiteral("SN-0042"));
    QTest::keyClick(serial, Qt::Key_Return);
    const bool saved = textOf(QStringLiteral("lblStationVerdict")) == QLatin1String("PASS")
        && save(station, docs, "station.png");
    station->close();
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir docs(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));

    ToolFixture tool;
    if (!tool.start({{QStringLiteral("Station/Database"),
            QStringLiteral("sqlite:") + tool.path(QStringLiteral("results/station.sqlite"))}}))
        return 1;
    for (const auto &[index, record] : sim::IrWaveform::demoCommands())
        tool.sim().store(index, record);

    clickControl(QStringLiteral("cmdUpdate"));
    clickControl(QStringLiteral("cmdRd"));
    setTextOf(QStringLiteral("txtRdIndex"), QStringLiteral("1"));
    clickControl(QStringLiteral("cmdReadCmd"));
    QWidget *main = findControl(QStringLiteral("frm01Main"));
    main->activateWindow();
    bool ok = save(main, docs, "read-command.png");

    clickControl(QStringLiteral("cmdReadAllCmd"));
    QTest::qWait(200);
    ok = save(findControl(QStringLiteral("frm05ViewAllCmdIr")), docs, "command-list.png") && ok;

    ok = saveModal("frm03Options", "mnuViewOptions", docs, "options.png") && ok;
    ok = saveModal("frm04About", "mnuHelpAbout", docs, "about.png") && ok;

    if (QAction *status = action("mnuViewStatusCond"))
        status->trigger();
    QTest::qWait(200);
    ok = save(findControl(QStringLiteral("frm02Cond")), docs, "status-conditions.png") && ok;
    if (QWidget *status = findControl(QStringLiteral("frm02Cond")))
        status->close();

    // The traffic monitor beside the progress window, halfway through an export
    // on a wire as slow as the board's.
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
    if (QAction *monitor = action("mnuViewMonitor"))
        monitor->trigger();
    QWidget *monitorWindow = findControl(QStringLiteral("frmMonitor"));
    if (monitorWindow)
        monitorWindow->resize(1000, 520);
    bool exportSaved = false;
    QTimer duringExport;
    QObject::connect(&duringExport, &QTimer::timeout, [&] {
        auto *bar = findControl(QStringLiteral("frm06ProgressBar"));
        auto *progress = bar ? bar->findChild<QProgressBar *>() : nullptr;
        if (exportSaved || !progress || !bar->isVisible() || progress->value() < 60)
            return;
        exportSaved = save(monitorWindow, docs, "monitor.png") && save(bar, docs, "progress.png");
        duringExport.stop();
    });
    duringExport.start(20);
    tool.watcher().fileAnswers << tool.path(QStringLiteral("all-commands.txt"));
    clickControl(QStringLiteral("cmdExport"));
    ok = exportSaved && ok;
    if (monitorWindow)
        monitorWindow->close();
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(false); });

    // The receiver workbench: a NEC capture against the file of its neighbour
    // command, on two bands.
    clickControl(QStringLiteral("cmdRxIr"));
    QWidget *receiver = tool.app().receiverWorkbench().window();
    if (receiver) {
        receiver->resize(1100, 760);
        const QByteArray captured = sim::IrWaveform::nec(0x04, 0x08);
        tool.sim().sendCapture(captured, 38);
        const QString frame = QString::fromLatin1(sim::capturedFrame(captured).toHex().toUpper());
        const bool shown = QTest::qWaitFor(
            [receiver, &frame] {
                auto *text = receiver->findChild<QPlainTextEdit *>(QStringLiteral("txtFrameRxIr"));
                return text && text->toPlainText() == frame;
            },
            5000);
        if (!shown)
            std::printf("the capture was not shown\n");
        if (auto *name = receiver->findChild<QLineEdit *>(QStringLiteral("txtNameRxIr")))
            name->setText(QStringLiteral("TV CH+"));
        const QByteArray reference = sim::capturedFrame(sim::IrWaveform::nec(0x04, 0x09));
        QFile file(tool.path(QStringLiteral("tv-ch-minus.txt")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("[NAME]\r\nTV CH-\r\n[REPEAT]\r\n0\r\n[CARRIER]\r\n38\r\n[LEN]\r\n");
            file.write(QByteArray::number(reference.size()) + "\r\n[FRAME]\r\n");
            file.write(reference.toHex(' ').toUpper() + " \r\n");
            file.close();
        }
        tool.watcher().fileAnswers << file.fileName();
        clickControlIn(receiver, "cmdEnableCompare");
        clickControlIn(receiver, "chkOverlap");
        QTest::qWait(100);
        ok = save(receiver, docs, "receiver.png") && ok;
        // The trace view on the capture's first 15 ms, its cursors on the
        // leader's space: 4.5 ms.
        if (auto *x1 = receiver->findChild<QLineEdit *>(QStringLiteral("txtX1")))
            x1->setText(QStringLiteral("0"));
        if (auto *x2 = receiver->findChild<QLineEdit *>(QStringLiteral("txtX2")))
            x2->setText(QStringLiteral("15"));
        clickControlIn(receiver, "cmdZoom");
        if (auto *picture = receiver->findChild<SignalPicture *>()) {
            picture->setTimeCursor(0, 9.0);
            picture->setTimeCursor(1, 13.5);
        }
        QTest::qWait(100);
        if (auto *panel = receiver->findChild<SignalPanel *>())
            ok = save(panel, docs, "receiver-trace.png") && ok;
        clickControlIn(receiver, "cmdEsc");
    } else {
        ok = false;
    }

    ok = saveStation(tool, docs) && ok;

    // The upgrade window a few hundred blocks into an upgrade.
    tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
    tool.sim().setBootModel(QStringLiteral("PIC18F8722"));
    tool.sim().setBootFlashMs(4);
    tool.watcher().fileAnswers << QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f8722.hex");
    QWidget *main2 = findControl(QStringLiteral("frm01Main"));
    clickControlIn(main2, "cmdUpgrade");
    QWidget *upgrade = nullptr;
    const bool polled = QTest::qWaitFor(
        [&upgrade] {
            upgrade = findControl(QStringLiteral("frm12Upg"));
            return upgrade && textOf(QStringLiteral("LblProc")) == QLatin1String("PIC18F8722");
        },
        5000);
    if (!polled)
        std::printf("the upgrade window did not show the bootloader's processor\n");
    bool upgradeSaved = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!upgradeSaved && tool.sim().bootBlockWrites().size() >= 600) {
            upgradeSaved = save(upgrade, docs, "upgrade.png");
            during.stop();
        }
    });
    during.start(20);
    if (upgrade)
        clickControlIn(upgrade, "cmdUpgrade");
    ok = upgradeSaved && ok;
    return ok ? 0 : 1;
}
