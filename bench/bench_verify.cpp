// VERIFICA TUTTI of 128 stored NEC commands through the receiver window, the
// simulated board and QMR/4 delaying their bytes as the wire would, beside its
// floor: per command the transmit request's wire time, the signal's own
// length, the instrument's end-of-command time-out and the capture packet's
// wire time.
#include "ToolFixture.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"
#include "receiver/BoardVerification.h"
#include "receiver/IrWaveform.h"
#include "receiver/ui/ReceiverWindow.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/VerifyResultsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ToolFixture tool;
    if (!tool.start())
        return 1;
    constexpr int commands = 128;
    tool.sim().call([](sim::Simulator &s) {
        s.setWireDelay(true);
        s.instrument().setLoopback(true);
        // Room for 128 NEC commands of three blocks each.
        s.board().memory().setCapacityBlocks(commands * 3);
    });
    QList<QByteArray> frames;
    for (int i = 1; i <= commands; ++i) {
        frames << sim::IrWaveform::nec(0x04, quint8(i));
        tool.sim().store(
            i, sim::IrRecord::make(QStringLiteral("TASTO %1").arg(i), 0, 38, frames.last()));
    }
    tool.app().receiverWorkbench().openWorkbench();
    ReceiverWindow *window = tool.app().receiverWorkbench().window();
    if (!window || !tool.app().receiverPort().isOpen()) {
        std::printf("the receiver window did not open its port\n");
        return 1;
    }
    // The operator's first click comes once the window is up.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const int timeoutMs = tool.sim().receiverTimeoutRegister() * 10;
    // The request "s" N: address (2), length, function, letter, index, CRC
    // (2): 8 bytes of 10 bits at the board's 57600 baud. The packet at the
    // receiver's 115200 baud.
    double floorS = 0;
    for (const QByteArray &frame : frames) {
        floorS += 8 * 10 / 57600.0;
        floorS += frame.size() * 8 * 50e-6;
        floorS += timeoutMs / 1000.0;
        floorS += BoardVerification::capturePacketBytes(frame) * 10 / 115200.0;
    }

    auto *verifyAll = window->findChild<QPushButton *>(QStringLiteral("cmdVerifyAll"));
    QElapsedTimer clock;
    clock.start();
    verifyAll->click();
    const double measured = clock.nsecsElapsed() / 1e9;

    int rows = 0;
    int passed = 0;
    if (VerifyResultsDialog *results = window->verifyResults()) {
        rows = results->table()->rowCount();
        for (int row = 0; row < rows; ++row)
            passed += results->table()->item(row, 2)->text() == QLatin1String("PASS") ? 1 : 0;
    }
    if (rows == 0)
        for (const QString &line : tool.sim().log())
            std::printf("log: %s\n", qPrintable(line));
    for (const QString &message : tool.watcher().texts())
        std::printf("message: %s\n", qPrintable(message));
    std::printf("VERIFICA TUTTI, %d NEC commands, time-out %d ms, wire delay on: %d verified, "
                "%d PASS\n",
        commands, timeoutMs, rows, passed);
    std::printf("floor %.3f s, measured %.3f s, ratio %.3f (goal under 1.10: %s)\n", floorS,
        measured, measured / floorS, measured / floorS < 1.10 ? "met" : "NOT met");
    return rows == commands ? 0 : 1;
}
