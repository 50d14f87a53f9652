// A whole firmware upgrade of a 128 KB part (1952 blocks) against the
// simulated bootloader with its bytes delayed as a 57600 baud wire would,
// beside the floor: the wire time of every byte both ways (83 a block: the
// 74-byte request and the 9-byte answer) plus the bootloader's flash time.
#include "FirmwareUpgrade.h"
#include "MainWindow.h"
#include "Replay.h"
#include "SerialPort.h"
#include "Tevo7Application.h"
#include "ToolFixture.h"
#include "Ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

namespace {

constexpr double baud = 57600;
constexpr double bitsPerByte = 10;
constexpr int flashMs = 4;

QWidget *visible(const char *name)
{
    QWidget *w = findControl(QString::fromLatin1(name));
    return w && w->isVisible() ? w : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ToolFixture tool;
    if (!tool.start())
        return 1;
    tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
    tool.sim().setBootModel(QStringLiteral("PIC18F8722"));
    tool.sim().setBootFlashMs(flashMs);
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
    tool.watcher().fileAnswers << QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f8722.hex");
    auto *start = tool.app().mainWindow().findChild<QPushButton *>(QStringLiteral("cmdUpgrade"));
    QTest::mouseClick(start, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (!(visible("frm12Upg") && textOf(QStringLiteral("LblProc")) == "PIC18F8722")
        && waited.elapsed() < 5000)
        QTest::qWait(10);
    if (!visible("frm12Upg")) {
        std::printf("the upgrade window did not open\n");
        return 1;
    }
    tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });

    auto *upgrade = visible("frm12Upg")->findChild<QPushButton *>(QStringLiteral("cmdUpgrade"));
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
    std::printf("  messages: %lld\n", qlonglong(tool.watcher().messages.size()));
    return blocks == 1952 && tool.watcher().messages.isEmpty() ? 0 : 1;
}
