// tevo7ctl beside the windows on the simulated board with its bytes delayed as
// a 57600 baud wire would: export and import of the same memory by each (the
// same requests and pauses, so the script should take no longer than the
// window), a scan of the whole bus beside its floor of 1000 x (request wire time + T), and
// the program's start-up to its first answered request.
#include "ToolFixture.h"
#include "app/Tevo7Application.h"
#include "commands/ui/CommandActions.h"
#include "platform/SerialPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

namespace {

double runCtl(const QStringList &args, int *exitCode, QByteArray *out = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TEVO7CTL_PATH), args + QStringList{QStringLiteral("--quiet")});
    process.waitForFinished(600000);
    *exitCode = process.exitCode();
    if (out)
        *out = process.readAllStandardOutput();
    return clock.nsecsElapsed() / 1e9;
}

void ratio(const char *what, double window, double script)
{
    std::printf("%-8s window %.3f s, tevo7ctl %.3f s, ratio %.3f (goal under 1.05: %s)\n", what,
        window, script, script / window, script / window < 1.05 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ToolFixture tool;
    if (!tool.start())
        return 1;
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
    for (int i = 1; i <= 64; ++i) {
        QByteArray frame;
        for (int k = 0; k < 40; ++k)
            frame.append(char((i * 7 + k * 13) & 0xFF));
        tool.sim().store(i, sim::IrRecord::make(QStringLiteral("CMD %1").arg(i), 0, 38, frame));
    }
    CommandActions &actions = tool.app().commandActions();
    const QString file = tool.path(QStringLiteral("all.txt"));
    const QStringList port{QStringLiteral("--port"), tool.sim().boardLinkPath()};
    int code = 0;

    QElapsedTimer clock;
    clock.start();
    actions.exportAllCommands(file);
    const double windowExport = clock.nsecsElapsed() / 1e9;
    tool.sim().call([](sim::Simulator &s) { s.board().memory().clear(); });
    clock.start();
    actions.importAllCommands(file);
    const double windowImport = clock.nsecsElapsed() / 1e9;

    // The script takes the port the windows let go.
    tool.app().boardPort().close();
    const double scriptExport = runCtl(port + QStringList{QStringLiteral("export"), file}, &code);
    const int exportCode = code;
    tool.sim().call([](sim::Simulator &s) { s.board().memory().clear(); });
    const double scriptImport = runCtl(port + QStringList{QStringLiteral("import"), file}, &code);
    const int importCode = code;
    std::printf("64 commands of 40 bytes, wire delay at 57600 baud (exit codes %d, %d)\n",
        exportCode, importCode);
    ratio("export", windowExport, scriptExport);
    ratio("import", windowImport, scriptImport);

    const QList<int> busBoards{40, 99, 512, 998};
    tool.sim().call([&](sim::Simulator &s) {
        for (int address : busBoards)
            s.boardLine().addBusBoard(address);
    });
    constexpr int timeoutMs = 20;
    QByteArray found;
    const double scan = runCtl(port
            + QStringList{QStringLiteral("scan"), QStringLiteral("--to"), QStringLiteral("999"),
                QStringLiteral("--timeout"), QString::number(timeoutMs), QStringLiteral("--json")},
        &code, &found);
    QStringList addresses;
    for (const QJsonValue &board : QJsonDocument::fromJson(found).array())
        addresses << QString::number(board.toObject().value(QStringLiteral("address")).toInt());
    // Six bytes of request at ten bits a byte, and the time-out, per address.
    const double floor = 1000 * (6 * 10 / 57600.0 + timeoutMs / 1000.0);
    std::printf("scan     0..999, T %d ms: floor %.3f s, measured %.3f s (start-up included), "
                "ratio %.3f (goal under 1.05: %s), exit %d, found %s (placed 1, 40, 99, 512, "
                "998)\n",
        timeoutMs, floor, scan, scan / floor, scan / floor < 1.05 ? "met" : "NOT met", code,
        qPrintable(addresses.join(QStringLiteral(", "))));

    double best = 1e9;
    for (int i = 0; i < 10; ++i)
        best = qMin(best,
            runCtl(port
                    + QStringList{QStringLiteral("scan"), QStringLiteral("--from"),
                        QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("1")},
                &code));
    std::printf("start-up to an answered request and exit: best of 10 %.1f ms (goal under 50 ms "
                "to the first request: %s)\n",
        best * 1000, best < 0.050 ? "met" : "NOT met");
    return 0;
}
