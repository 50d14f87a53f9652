// The traffic monitor's cost to a firmware upgrade: the whole 1952-block
// upgrade of a PIC18F8722 against the simulated bootloader, its bytes delayed
// as a 57600 baud wire would, with the monitor closed and with it open (shown,
// the offscreen platform painting it), in the order closed, open, open,
// closed so that a machine that slows down or speeds up over the run weighs
// on both alike. "--rounds 1" runs closed and open once each.
#include "ToolFixture.h"
#include "Ui.h"
#include "UpgradeRig.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "monitor/ui/TrafficWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

namespace {

constexpr int flashMs = 4;

int blocksWritten(ToolFixture &tool)
{
    int blocks = 0;
    for (const sim::Exchange &e : tool.sim().exchanges()) {
        if (e.request.size() > 5 && quint8(e.request.at(3)) == 0xC2 && e.request.at(4) == 4)
            ++blocks;
    }
    return blocks;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int roundsAt = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt > 0 ? qMax(1, args.value(roundsAt + 1).toInt()) : 2;

    ToolFixture tool;
    if (!tool.start())
        return 1;
    QPushButton *upgrade = openPic18f8722Upgrade(tool, flashMs);
    if (!upgrade)
        return 1;

    // One upgrade; its seconds, or a negative number when it did not complete.
    const auto run = [&](bool monitorOpen) {
        TrafficWindow *monitor = qobject_cast<TrafficWindow *>(findControl("frmMonitor"));
        if (monitorOpen) {
            menuAction("mnuViewMonitor")->trigger();
            monitor = qobject_cast<TrafficWindow *>(findControl("frmMonitor"));
            if (!monitor || !QTest::qWaitForWindowExposed(monitor))
                return -1.0;
        } else if (monitor) {
            monitor->close();
        }
        QTest::qWait(200);
        tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        const quint64 recordedBefore = monitor ? monitor->ring().endSeq() : 0;
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(upgrade, Qt::LeftButton);
        const double seconds = took.elapsed() / 1000.0;
        const int blocks = blocksWritten(tool);
        const quint64 recorded = monitor ? monitor->ring().endSeq() - recordedBefore : 0;
        // How far the table had got when the upgrade ended: it follows the
        // ring on its timer, not frame by frame.
        const quint64 unseen = monitor && monitorOpen ? monitor->model().unseenCount() : 0;
        std::printf("  monitor %-6s %.3f s, %d blocks, %llu frames recorded, %llu not yet in "
                    "the table\n",
            monitorOpen ? "open" : "closed", seconds, blocks,
            static_cast<unsigned long long>(recorded), static_cast<unsigned long long>(unseen));
        std::fflush(stdout);
        return blocks == 1952 && (monitorOpen == (recorded > 2 * 1952)) ? seconds : -1.0;
    };

    std::printf("PIC18F8722 upgrade, 1952 blocks, wire delay at 57600 baud, flash %d ms a "
                "block\n",
        flashMs);
    double closed = 0;
    double open = 0;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        // closed, open, then open, closed.
        for (const bool monitorOpen : {r % 2 == 1, r % 2 == 0}) {
            const double s = run(monitorOpen);
            ok = ok && s > 0;
            (monitorOpen ? open : closed) += s;
        }
    }
    if (!ok) {
        std::printf("an upgrade did not complete\n");
        return 1;
    }
    const double ratio = open / closed;
    std::printf("  open / closed: %.3f s / %.3f s = ratio %.4f (goal under 1.02: %s)\n", open,
        closed, ratio, ratio < 1.02 ? "met" : "NOT met");
    std::printf("  messages: %lld\n", qlonglong(tool.watcher().messages.size()));
    return tool.watcher().messages.isEmpty() ? 0 : 1;
}
