// Processor time of the idle tool (connected to the simulated board, main
// window open, nothing to do) over 10 s, beside the same figure for a main
// loop that runs pending events and sleeps 1 ms per pass.
#include "ToolFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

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

    double before = cpuSeconds();
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
    QApplication::exec();
    const double toolCpu = cpuSeconds() - before;
    const double toolWall = wall.elapsed() / 1000.0;

    // The reference: pump events, sleep 1 ms, repeat.
    before = cpuSeconds();
    wall.start();
    while (wall.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    const double loopCpu = cpuSeconds() - before;

    std::printf("idle tool over %.1f s:            %.4f s processor (%.3f%%)\n", toolWall, toolCpu,
        100.0 * toolCpu / toolWall);
    std::printf("1 ms sleep loop over %d s:         %.4f s processor (%.3f%%)\n", seconds, loopCpu,
        100.0 * loopCpu / seconds);
    std::printf("ratio tool / sleep loop:           %.3f\n", loopCpu > 0 ? toolCpu / loopCpu : 0.0);
    return 0;
}
