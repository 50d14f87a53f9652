// IR codes: decoding the largest capture the instrument can send and
// converting every remote of lirc-compat-remotes into board commands, each
// beside its budget (1 ms and 1 s); then how often the decoder names the
// right code, per protocol, on clean signals and on signals a receiver
// distorted: every mark stretched or shrunk by up to 150 us and every edge
// jittered by up to 50 us (seeded, so every run draws the same signals).
#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"
#include "ir/LircConfig.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace {

// The instrument sends at most 3000 runs of up to 127 samples.
constexpr int maxRuns = 3000;
constexpr int maxRunSamples = 127;

QByteArray framePacked(const QList<bool> &samples)
{
    QByteArray frame((samples.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (samples[i])
            frame[i / 8] = char(quint8(frame[i / 8]) | (0x80 >> (i % 8)));
    }
    return frame;
}

// A frame of the capture's largest size: `runs` runs of the longest length,
// mark and space in turn.
QByteArray alternatingCapture()
{
    QList<bool> samples;
    for (int run = 0; run < maxRuns; ++run)
        samples.append(QList<bool>(maxRunSamples, run % 2 == 0));
    return framePacked(samples);
}

// A button held down: a NEC frame and its repeat codes for as many runs as
// the instrument sends (a long space takes several runs of 127 samples).
QByteArray heldNecCapture()
{
    const IrSignal signal = *IrProtocols::encode(QStringLiteral("NEC"), 0x04, 0x08, 0);
    const IrSignal repeat = *IrProtocols::encode(QStringLiteral("NEC"), 0x04, 0x08, 1);
    const QList<int> repeatCode = repeat.durations.mid(signal.durations.size());
    QList<int> held = signal.durations;
    auto runsOf = [](const QList<int> &durations) {
        int runs = 0;
        for (int d : durations)
            runs += (d / 50 + maxRunSamples - 1) / maxRunSamples;
        return runs;
    };
    while (runsOf(held + repeatCode) <= maxRuns)
        held += repeatCode;
    // Samples, not through the frame conversion under test.
    QList<bool> samples;
    qint64 at = 0;
    for (qsizetype i = 0; i < held.size(); ++i) {
        at += held[i];
        while (samples.size() < (at + 25) / 50)
            samples.append(i % 2 == 0);
    }
    return framePacked(samples);
}

double medianMs(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return double(ns[ns.size() / 2]) / 1e6;
}

void decodeLargestCapture()
{
    std::printf("Decoding the largest capture (budget 1 ms)\n");
    struct Case
    {
        const char *what;
        QByteArray frame;
    };
    for (const Case &c : {Case{"3000 runs of 127 samples", alternatingCapture()},
             Case{"NEC held down, 3000 runs", heldNecCapture()}}) {
        QList<qint64> times;
        IrCode code;
        for (int i = 0; i < 201; ++i) {
            QElapsedTimer t;
            t.start();
            code = IrProtocols::decode(IrFrame::toSignal(c.frame, 38000));
            times << t.nsecsElapsed();
        }
        std::printf("  %-28s %6lld bytes  median %.3f ms of 1 ms  (%s)\n", c.what,
            qint64(c.frame.size()), medianMs(times), qPrintable(IrProtocols::describe(code)));
    }
}

void convertCorpus()
{
    const QString dir = QStringLiteral("/usr/share/lirc/remotes");
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    std::printf("\nConverting lirc-compat-remotes into board commands (budget 1 s)\n");
    if (files.isEmpty()) {
        std::printf("  no remotes in %s: install lirc-compat-remotes\n", qPrintable(dir));
        return;
    }
    QList<QString> texts;
    for (const QString &path : files) {
        QFile f(path);
        texts << (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    }
    QList<qint64> times;
    int commands = 0, refusedFiles = 0, leftOut = 0;
    for (int round = 0; round < 5; ++round) {
        commands = refusedFiles = leftOut = 0;
        QElapsedTimer t;
        t.start();
        for (const QString &text : texts) {
            const auto buttons = LircConfig::buttons(text);
            if (!buttons) {
                ++refusedFiles;
                continue;
            }
            const BoardCommandSet set = IrBoard::fromSignals(buttons.value());
            commands += int(set.commands.size());
            leftOut += int(buttons->size() - set.commands.size());
        }
        times << t.nsecsElapsed();
    }
    std::printf("  %lld files, %d commands (%d buttons left out, %d files refused)\n",
        qint64(files.size()), commands, leftOut, refusedFiles);
    std::printf("  median %.1f ms of 1000 ms\n", medianMs(times));
}

// The widest address and command a protocol of the table takes.
quint32 widest(const QString &protocol, bool address)
{
    for (int bits = 26; bits > 0; --bits) {
        const quint32 v = (1u << bits) - 1;
        if (IrProtocols::encode(protocol, address ? v : 0, address ? 0 : v).ok())
            return v;
    }
    return 0;
}

// What a receiver does to a signal: marks stretched or shrunk (the space
// after a mark giving or taking what it gained) by `bias` us, the same for
// every mark as one receiver does, and by up to `perMark` us more, drawn for
// each mark; every edge moved by up to `jitter` us.
IrSignal distorted(
    const IrSignal &clean, int bias, int perMark, int jitter, QRandomGenerator &random)
{
    IrSignal s = clean;
    int carried = 0; // what the previous duration took from this one
    for (qsizetype i = 0; i < s.durations.size(); ++i) {
        int d = s.durations[i] - carried;
        carried = 0;
        if (i % 2 == 0) {
            const int by = bias + (perMark ? random.bounded(-perMark, perMark + 1) : 0);
            d += by;
            carried = by;
        }
        if (jitter > 0) {
            const int edge = random.bounded(-jitter, jitter + 1);
            d += edge;
            carried += edge;
        }
        s.durations[i] = qMax(1, d);
    }
    return s;
}

// A corpus of every protocol's codes, some clean, some as receivers distort
// them, decoded in one process: how long 36,000 take, and how often the
// decoder names the right code, and how often it claims a wrong one.
void accuracy()
{
    constexpr int trials = 400;
    const QStringList protocols = IrProtocols::names();
    std::printf("\nDecoding accuracy over the protocol table, %d codes each (seeded)\n", trials);
    std::printf("  clean: as encoded; receiver: every mark of a signal stretched or shrunk by\n"
                "  the same random amount up to 150 us, every edge jittered by up to 50 us;\n"
                "  each mark: a random amount up to 150 us drawn for every mark, and the\n"
                "  same jitter. wrong: a code claimed that is not the one sent\n");
    std::printf(
        "  %-10s %9s %10s %10s %7s\n", "protocol", "clean", "receiver", "each mark", "wrong");
    QRandomGenerator random(19);
    int total[3] = {0, 0, 0};
    int all = 0, wrongAll = 0, decodes = 0;
    qint64 decodeNs = 0;
    for (const QString &protocol : protocols) {
        const quint32 maxAddress = widest(protocol, true), maxCommand = widest(protocol, false);
        const bool toggles
            = IrProtocols::info(protocol)->parameters.join(u' ').contains(QLatin1String("T:"));
        int right[3] = {0, 0, 0};
        int wrong = 0;
        int done = 0;
        while (done < trials) {
            const quint32 address = quint32(random.bounded(quint64(maxAddress) + 1));
            const quint32 command = quint32(random.bounded(quint64(maxCommand) + 1));
            const int toggle = toggles ? int(random.bounded(2)) : 0;
            const auto signal = IrProtocols::encode(protocol, address, command, 0, toggle);
            // A value the protocol cannot carry is drawn again; so is a code
            // an earlier protocol of the table also reads (an NECext address
            // whose bytes complement each other is NEC's).
            if (!signal)
                continue;
            const IrCode clean = IrProtocols::decode(*signal);
            if (clean.protocol != protocol)
                continue;
            ++done;
            auto isRight = [&](const IrCode &code) {
                const bool ok = code.protocol == protocol && code.address == address
                    && code.command == command && (!toggles || code.toggle == toggle);
                wrong += !ok && code.known() ? 1 : 0;
                return ok;
            };
            const int bias = random.bounded(-150, 151);
            const IrSignal receiver = distorted(*signal, bias, 0, 50, random);
            const IrSignal eachMark = distorted(*signal, 0, 150, 50, random);
            QElapsedTimer t;
            t.start();
            const IrCode a = IrProtocols::decode(*signal);
            const IrCode b = IrProtocols::decode(receiver);
            const IrCode c = IrProtocols::decode(eachMark);
            decodeNs += t.nsecsElapsed();
            decodes += 3;
            right[0] += isRight(a);
            right[1] += isRight(b);
            right[2] += isRight(c);
        }
        std::printf("  %-10s %8.2f%% %9.2f%% %9.2f%% %7d\n", qPrintable(protocol),
            100.0 * right[0] / trials, 100.0 * right[1] / trials, 100.0 * right[2] / trials, wrong);
        for (int k = 0; k < 3; ++k)
            total[k] += right[k];
        all += trials;
        wrongAll += wrong;
    }
    std::printf("  %-10s %8.2f%% %9.2f%% %9.2f%% %7d   (wanted: 100%%, then at least 99%%, 0)\n",
        "all", 100.0 * total[0] / all, 100.0 * total[1] / all, 100.0 * total[2] / all, wrongAll);
    std::printf("  %d signals decoded in %.0f ms: 36,000 in %.0f ms of 2000 ms\n", decodes,
        decodeNs / 1e6, decodeNs / 1e6 * 36000.0 / decodes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    decodeLargestCapture();
    convertCorpus();
    accuracy();
    return 0;
}
