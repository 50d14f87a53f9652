// tevo7ctl station on the simulated boards with their bytes delayed as a
// 57600 baud wire would: one board's run beside the floor of its steps (the
// wire time of every request and answer plus the store pause after every
// header and block written), four boards at once beside one, and the history
// of one serial number among 10,000 records.
#include "SimulatorThread.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "station/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

constexpr int commands = 24;
constexpr int frameBytes = 40; // one data block each
constexpr double bitsPerByte = 10.0;
constexpr double baud = 57600.0;
constexpr double storePauseS = 0.100;

double runCtl(const QStringList &args, const QString &dataHome, int *exitCode)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TEVO7CTL_PATH), args + QStringList{QStringLiteral("--quiet")});
    process.waitForFinished(600000);
    *exitCode = process.exitCode();
    return clock.nsecsElapsed() / 1e9;
}

std::unique_ptr<sim::SimulatorThread> board(const QString &folder)
{
    auto s = std::make_unique<sim::SimulatorThread>(folder);
    QString error;
    if (!s->start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return nullptr;
    }
    s->call([](sim::Simulator &sim) { sim.setWireDelay(true); });
    return s;
}

// The wire time of everything the board line carried.
double wireSeconds(sim::SimulatorThread &s)
{
    qint64 bytes = 0;
    for (const sim::Exchange &e : s.exchanges())
        bytes += e.request.size() + e.answer.size();
    return double(bytes) * bitsPerByte / baud;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QList<IrCommand> list;
    for (int i = 1; i <= commands; ++i) {
        IrCommand c;
        c.index = i;
        c.name = QStringLiteral("CMD%1").arg(i);
        c.carrierKHz = 38;
        for (int k = 0; k < frameBytes; ++k)
            c.frame.append(char((i * 7 + k * 13) & 0xFF));
        c.length = frameBytes;
        list << c;
    }
    if (!CommandFiles::writeAllCommandsFile(dir.filePath("all.txt"), list).ok())
        return 1;
    QFile recipe(dir.filePath("recipe.toml"));
    if (!recipe.open(QIODevice::WriteOnly))
        return 1;
    recipe.write("name = \"bench\"\n"
                 "[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                 "[[step]]\nkind = \"erase\"\n"
                 "[[step]]\nkind = \"load\"\nfile = \"all.txt\"\n"
                 "[[step]]\nkind = \"verify-memory\"\n"
                 "[[step]]\nkind = \"counters\"\nranges = { 8 = [0, 0] }\n"
                 "[[step]]\nkind = \"info\"\n");
    recipe.close();

    int code = 0;
    const QString db = QStringLiteral("sqlite:") + dir.filePath("line.sqlite");
    // A station's first run also creates its database and report folder; the
    // line runs on a station that has them, so one board goes first.
    {
        auto first = board(dir.filePath("first"));
        if (!first)
            return 1;
        const double t = runCtl({"station", "run", recipe.fileName(), "--serial", "SN-0", "--port",
                                    first->boardLinkPath(), "--db", db},
            dir.filePath("data"), &code);
        const double f = wireSeconds(*first) + commands * 2 * storePauseS;
        std::printf("first run    %.3f s on a new database, floor %.3f s, ratio %.3f (exit %d)\n",
            t, f, t / f, code);
    }

    // One board, beside its floor.
    auto one = board(dir.filePath("one"));
    if (!one)
        return 1;
    const double single = runCtl({"station", "run", recipe.fileName(), "--serial", "SN-1", "--port",
                                     one->boardLinkPath(), "--db", db},
        dir.filePath("data"), &code);
    if (code != 0)
        std::printf("one board: exit %d\n", code);
    // Each command written is a header and one block, each followed by the
    // board's store pause.
    const double floor = wireSeconds(*one) + commands * 2 * storePauseS;
    std::printf("one board    run %.3f s, floor %.3f s (wire %.3f s + store pauses), ratio %.3f "
                "(goal under 1.05 with the process start-up: %s)\n",
        single, floor, wireSeconds(*one), single / floor,
        single / floor < 1.05 ? "met" : "NOT met");

    // Where the run's time went, from its record beside the database.
    for (const QFileInfo &f : QDir(dir.path()).entryInfoList({QStringLiteral("SN-1.*.json")})) {
        QFile record(f.filePath());
        if (!record.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(record.readAll()).object();
        std::printf("  record: started %s ended %s\n", qPrintable(o.value("start").toString()),
            qPrintable(o.value("end").toString()));
        for (const QJsonValue &v : o.value(QStringLiteral("steps")).toArray())
            std::printf("  step %-14s %8lld ms\n",
                qPrintable(v.toObject().value("kind").toString()),
                v.toObject().value("duration_ms").toInteger());
    }

    // Four boards, one simulator (one bus) each.
    std::vector<std::unique_ptr<sim::SimulatorThread>> four;
    QStringList args{"station", "run", recipe.fileName(), "--db", db};
    for (int i = 0; i < 4; ++i) {
        four.push_back(board(dir.filePath(QStringLiteral("b%1").arg(i))));
        if (!four.back())
            return 1;
        args << "--board" << QStringLiteral("SN-P%1:%2").arg(i).arg(four.back()->boardLinkPath());
    }
    const double parallel = runCtl(args, dir.filePath("data"), &code);
    if (code != 0)
        std::printf("four boards: exit %d\n", code);
    std::printf("four boards  %.3f s, one board %.3f s, ratio %.3f (goal under 1.2: %s)\n",
        parallel, single, parallel / single, parallel / single < 1.2 ? "met" : "NOT met");

    // 10,000 records, then one serial number's history.
    QString error;
    const DatabaseUrl url = *DatabaseUrl::parse(db, &error);
    {
        RecordStore store(url);
        if (!store.open(&error))
            return 1;
        StationRecord r;
        r.station = QStringLiteral("st");
        r.recipeName = QStringLiteral("bench");
        r.outcome = Verdict::Pass;
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < 10000; ++i) {
            r.serial = QStringLiteral("SN-%1").arg(i % 2500);
            r.start = t0.addSecs(i * 60);
            r.end = r.start.addSecs(30);
            if (!store.write(r, &error)) {
                std::printf("write: %s\n", qPrintable(error));
                return 1;
            }
        }
        QElapsedTimer clock;
        clock.start();
        HistoryQuery q;
        q.serial = QStringLiteral("SN-1234");
        const auto found = store.history(q, &error);
        const double ms = clock.nsecsElapsed() / 1e6;
        std::printf("history      %lld of 10000+ records in %.2f ms (goal under 50 ms: %s)\n",
            found ? qint64(found->size()) : -1LL, ms, ms < 50 ? "met" : "NOT met");
        clock.restart();
        HistoryQuery last;
        last.station = QStringLiteral("st");
        last.limit = 20;
        store.history(last, &error);
        const double lastMs = clock.nsecsElapsed() / 1e6;
        std::printf("last 20      of the station in %.2f ms (goal under 50 ms: %s)\n", lastMs,
            lastMs < 50 ? "met" : "NOT met");
    }
    const double process = runCtl(
        {"station", "history", "--serial", "SN-1234", "--db", db}, dir.filePath("data"), &code);
    std::printf("tevo7ctl station history --serial, the whole process: %.1f ms\n", process * 1000);
    return 0;
}
