// Export and import of a full command memory against the simulated board with
// its bytes delayed as a 57600 baud wire would, beside the protocol's own
// floor for the same exchanges: the wire time of every request and answer at
// ten bits a byte, plus the 100 ms the board is given to store each header and
// data block of the import.
//
// The simulated memory holds 128 blocks, so a full memory of 128 commands is
// 128 commands of one data block each (40-byte frames here).
#include "Replay.h"
#include "ToolFixture.h"
#include "app/Tevo7Application.h"
#include "commands/ui/CommandActions.h"
#include "platform/SerialPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

constexpr double baud = 57600;
constexpr double bitsPerByte = 10;
constexpr double storePauseS = 0.100;
constexpr int frameBytes = 40;

struct Traffic
{
    int exchanges = 0;
    qint64 requestBytes = 0;
    qint64 answerBytes = 0;
    int storedBlocks = 0; // headers and data blocks written: each earns a pause
    int unanswered = 0;

    double wireSeconds() const { return double(requestBytes + answerBytes) * bitsPerByte / baud; }
};

Traffic trafficOf(const QList<sim::Exchange> &exchanges)
{
    Traffic t;
    for (const sim::Exchange &e : exchanges) {
        ++t.exchanges;
        t.requestBytes += e.request.size();
        t.answerBytes += e.answer.size();
        if (e.answer.isEmpty())
            ++t.unanswered;
        // Function 0x01 without the read flag, letter "t": a record write.
        const QByteArray &r = e.request;
        if (r.size() > 5 && quint8(r[3]) == 0x01 && !(quint8(r[2]) & 0x80) && r[4] == 't')
            ++t.storedBlocks;
    }
    return t;
}

void forgetTraffic(ToolFixture &tool)
{
    tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
}

QByteArray frameFor(int index)
{
    QByteArray frame;
    for (int i = 0; i < frameBytes; ++i)
        frame.append(char((index * 7 + i * 13) & 0xFF));
    return frame;
}

void report(const char *what, double seconds, const Traffic &t, double pauses)
{
    const double floor = t.wireSeconds() + pauses;
    std::printf("%-7s %4d exchanges (%d unanswered), %6lld request + %6lld answer bytes\n", what,
        t.exchanges, t.unanswered, static_cast<long long>(t.requestBytes),
        static_cast<long long>(t.answerBytes));
    std::printf("        floor %.3f s (wire %.3f s + pauses %.3f s), measured %.3f s, ratio %.3f\n",
        floor, t.wireSeconds(), pauses, seconds, floor > 0 ? seconds / floor : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int commands = argc > 1 ? qBound(1, QByteArray(argv[1]).toInt(), 128) : 128;

    ToolFixture tool;
    if (!tool.start())
        return 1;
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
    for (int i = 1; i <= commands; ++i) {
        const auto stored = tool.sim().store(i,
            sim::IrRecord::make(
                QStringLiteral("CMD %1").arg(i), 10 * (i % 40), 36 + i % 20, frameFor(i)));
        if (stored != sim::CommandStore::Result::Stored) {
            std::fprintf(stderr, "the simulated board did not take command %d\n", i);
            return 1;
        }
    }
    QList<std::optional<sim::IrRecord>> original;
    for (int i = 1; i <= commands; ++i)
        original << tool.sim().record(i);
    // The buttons' actions, as EXPORT and IMPORT run them.
    CommandActions &actions = tool.app().commandActions();
    const QString file = tool.path(QStringLiteral("all-commands.txt"));

    std::printf("%d commands of %d bytes (one data block each), wire delay at 57600 baud\n",
        commands, frameBytes);

    forgetTraffic(tool);
    QElapsedTimer clock;
    clock.start();
    const bool exported = actions.exportAllCommands(file);
    const double exportSeconds = clock.nsecsElapsed() / 1e9;
    const Traffic exportTraffic = trafficOf(tool.sim().exchanges());
    const QList<sim::Exchange> exportExchanges = tool.sim().exchanges();
    const double replaySeconds = replay(tool.app().boardPort(), exportExchanges, 100);
    QFile written(file);
    const int lines = written.open(QIODevice::ReadOnly) ? int(written.readAll().count("\r\n")) : -1;

    tool.sim().call([](sim::Simulator &s) { s.board().memory().clear(); });
    forgetTraffic(tool);
    clock.start();
    const bool imported = actions.importAllCommands(file);
    const double importSeconds = clock.nsecsElapsed() / 1e9;
    const Traffic importTraffic = trafficOf(tool.sim().exchanges());

    int restored = 0;
    for (int i = 1; i <= commands; ++i)
        restored += tool.sim().record(i) == original.at(i - 1) ? 1 : 0;

    const double importPauses = importTraffic.storedBlocks * storePauseS;
    report("export", exportSeconds, exportTraffic, 0.0);
    report("import", importSeconds, importTraffic, importPauses);
    const double floor = exportTraffic.wireSeconds() + importTraffic.wireSeconds() + importPauses;
    const double total = exportSeconds + importSeconds;
    std::printf("total   floor %.3f s, measured %.3f s, ratio %.3f (goal under 1.05: %s)\n", floor,
        total, total / floor, total / floor < 1.05 ? "met" : "NOT met");
    std::printf("check   export %s, %d file lines (expected %d); import %s, %d of %d commands "
                "restored; %lld message box(es)\n",
        exported ? "ok" : "FAILED", lines, commands * 6, imported ? "ok" : "FAILED", restored,
        commands, static_cast<long long>(tool.watcher().messages.size()));
    std::printf("        the export's %d requests replayed by a bare write-and-wait loop: %.3f s; "
                "export / replay ratio %.3f\n",
        exportTraffic.exchanges, replaySeconds, exportSeconds / replaySeconds);
    return 0;
}
