// How soon the tool notices a complete answer: the time from the answer's last
// byte leaving the simulated board to waitAnswer returning, over 1000
// exchanges on pseudo-terminals. Beside it, the same figure for a wait that
// sleeps 1 ms per pass and then reads what arrived, measured in the same run.
#include "ProcessCpu.h"
#include "ToolFixture.h"
#include "app/Tevo7Application.h"
#include "link/BoardLink.h"
#include "platform/SerialPort.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures
{
    double medianMs = 0;
    double p99Ms = 0;
    double cpuPerExchangeMs = 0;
    int failures = 0;
};

Figures summarise(std::vector<double> latencies, double cpu, int failures)
{
    Figures f;
    f.failures = failures;
    if (latencies.empty())
        return f;
    std::sort(latencies.begin(), latencies.end());
    f.medianMs = latencies[latencies.size() / 2];
    f.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.cpuPerExchangeMs = cpu * 1000.0 / double(latencies.size() + size_t(failures));
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int exchanges = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    ToolFixture tool;
    if (!tool.start())
        return 1;
    tool.watcher().stop();
    const sim::PseudoTerminal *line
        = tool.sim().call([](sim::Simulator &s) { return &s.boardTerminal(); });
    BoardLink &link = tool.app().link();
    SerialPort &port = tool.app().boardPort();
    const QByteArray writeEnable("\x01\xFE", 2);

    // The tool's wait.
    std::vector<double> latencies;
    int failures = 0;
    double cpu = processCpuSeconds();
    for (int i = 0; i < exchanges; ++i) {
        link.sendRequest(1, 0, 0x18, writeEnable);
        const bool ok = bool(link.waitAnswer(100, false));
        const qint64 returned = nowNs();
        if (!ok) {
            ++failures;
            continue;
        }
        latencies.push_back(double(returned - line->lastWriteNs()) / 1e6);
    }
    const Figures tool1 = summarise(latencies, processCpuSeconds() - cpu, failures);

    // The reference: sleep 1 ms, read what arrived, test for a whole answer.
    latencies.clear();
    failures = 0;
    cpu = processCpuSeconds();
    for (int i = 0; i < exchanges; ++i) {
        link.sendRequest(1, 0, 0x18, writeEnable);
        QByteArray answer;
        const qint64 start = nowNs();
        bool ok = false;
        while (nowNs() - start < 100'000'000) {
            QThread::msleep(1);
            answer += port.readAll();
            if (answer.size() > 3 && answer.size() == (quint8(answer[2]) & 0x7F)) {
                ok = true;
                break;
            }
        }
        const qint64 returned = nowNs();
        if (!ok) {
            ++failures;
            continue;
        }
        latencies.push_back(double(returned - line->lastWriteNs()) / 1e6);
    }
    const Figures sleep1 = summarise(latencies, processCpuSeconds() - cpu, failures);

    std::printf(
        "%d exchanges each, time from the answer's last byte to the wait returning:\n", exchanges);
    std::printf("  tool (waits on the port):   median %.3f ms  p99 %.3f ms  cpu %.3f ms/exchange"
                "  failed %d\n",
        tool1.medianMs, tool1.p99Ms, tool1.cpuPerExchangeMs, tool1.failures);
    std::printf("  1 ms sleep per pass:        median %.3f ms  p99 %.3f ms  cpu %.3f ms/exchange"
                "  failed %d\n",
        sleep1.medianMs, sleep1.p99Ms, sleep1.cpuPerExchangeMs, sleep1.failures);
    std::printf("  ratio tool / sleep loop:    median %.3f  p99 %.3f\n",
        sleep1.medianMs > 0 ? tool1.medianMs / sleep1.medianMs : 0.0,
        sleep1.p99Ms > 0 ? tool1.p99Ms / sleep1.p99Ms : 0.0);
    std::printf("  goal: median under 0.3 ms: %s\n", tool1.medianMs < 0.3 ? "met" : "NOT met");
    return 0;
}
