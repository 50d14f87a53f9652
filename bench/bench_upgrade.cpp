// A whole firmware upgrade of a 128 KB part (1952 blocks) against the
// simulated bootloader with its bytes delayed as a 57600 baud wire would,
// beside the floor: the wire time of every byte both ways (83 a block: the
// 74-byte request and the 9-byte answer) plus the bootloader's flash time.
#include "Replay.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "UpgradeRig.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"
#include "upgrade/FirmwareUpgrade.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

namespace {

constexpr double baud = 57600;
constexpr double bitsPerByte = 10;
constexpr int flashMs = 4;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ToolFixture tool;
    if (!tool.start())
        return 1;
    QPushButton *upgrade = openPic18f8722Upgrade(tool, flashMs);
    if (!upgrade)
        return 1;
    tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });

    QElapsedTimer took;
    took.start();
    QTest::mouseClick(upgrade, Qt::LeftButton);
    const double seconds = took.elapsed() / 1000.0;

    qint64 requestBytes = 0;
    qint64 answerBytes = 0;
    int blocks = 0;
    int other = 0;
    for (const sim::Exchange &e : tool.sim().exchanges()) {
        requestBytes += e.request.size();
        answerBytes += e.answer.size();
        if (e.request.size() > 5 && quint8(e.request.at(3)) == 0xC2 && e.request.at(4) == 4)
            ++blocks;
        else
            ++other;
    }
    const double flash = blocks * flashMs / 1000.0;
    const double wire = double(requestBytes + answerBytes) * bitsPerByte / baud;
    const double floor = wire + flash;
    std::printf("PIC18F8722 upgrade, %d blocks (+%d other exchanges), wire delay at 57600 baud, "
                "flash %d ms a block\n",
        blocks, other, flashMs);
    std::printf("  floor %.3f s (wire both ways %.3f s + flash %.3f s), measured %.3f s, "
                "ratio %.3f (goal under 1.03: %s)\n",
        floor, wire, flash, seconds, seconds / floor, seconds / floor < 1.03 ? "met" : "NOT met");
    const QList<sim::Exchange> exchanges = tool.sim().exchanges();
    const double replayed = replay(tool.app().boardPort(), exchanges, 1000);
    std::printf("  the same %lld requests replayed by a bare write-and-wait loop: %.3f s; "
                "upgrade / replay ratio %.3f (what the tool adds to the line's own cost)\n",
        qlonglong(exchanges.size()), replayed, seconds / replayed);
    // A completed run says so, and nothing else.
    const QStringList completed{QStringLiteral(
        "Aggiornamento completato: 1952 blocchi scritti e verificati (PIC18F8722).")};
    std::printf("  messages: %s\n", qPrintable(tool.watcher().texts().join(QStringLiteral(" | "))));
    return blocks == 1952 && tool.watcher().texts() == completed ? 0 : 1;
}
