// Processor time of the idle tool (connected to the simulated board, main
// window open, nothing to do) over 10 s, beside the same figure for a main
// loop that runs pending events and sleeps 1 ms per pass.
#include "ProcessCpu.h"
#include "ToolFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;

    ToolFixture tool;
    if (!tool.start())
        return 1;
    tool.watcher().stop();
    QElapsedTimer wall;

    // Let start-up finish before measuring.
    QTimer::singleShot(500, &app, &QApplication::quit);
    QApplication::exec();

    double before = processCpuSeconds();
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
    QApplication::exec();
    const double toolCpu = processCpuSeconds() - before;
    const double toolWall = wall.elapsed() / 1000.0;

    // The reference: pump events, sleep 1 ms, repeat.
    before = processCpuSeconds();
    wall.start();
    while (wall.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    const double loopCpu = processCpuSeconds() - before;

    std::printf("idle tool over %.1f s:            %.4f s processor (%.3f%%)\n", toolWall, toolCpu,
        100.0 * toolCpu / toolWall);
    std::printf("1 ms sleep loop over %d s:         %.4f s processor (%.3f%%)\n", seconds, loopCpu,
        100.0 * loopCpu / seconds);
    std::printf("ratio tool / sleep loop:           %.3f\n", loopCpu > 0 ? toolCpu / loopCpu : 0.0);
    return 0;
}
