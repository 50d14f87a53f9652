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
    const IrSignal signal = *IrProtocols::encode(IrProtocol::Nec, 0x04, 0x08, 0);
    const IrSignal repeat = *IrProtocols::encode(IrProtocol::Nec, 0x04, 0x08, 1);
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

struct ProtocolCase
{
    IrProtocol protocol;
    quint32 maxAddress;
    quint32 maxCommand;
    bool toggles;
};

const ProtocolCase protocolTable[] = {
    {IrProtocol::Nec, 0xFF, 0xFF, false},
    {IrProtocol::NecExt, 0xFFFF, 0xFF, false},
    {IrProtocol::Rc5, 0x1F, 0x7F, true},
    {IrProtocol::Rc6, 0xFF, 0xFF, true},
    {IrProtocol::Sirc12, 0x1F, 0x7F, false},
    {IrProtocol::Sirc15, 0xFF, 0x7F, false},
    {IrProtocol::Sirc20, 0xFF1F, 0x7F, false},
    {IrProtocol::Jvc, 0xFF, 0xFF, false},
    {IrProtocol::Samsung32, 0xFF, 0xFF, false},
    {IrProtocol::Panasonic, 0xFFFF, 0xFF, false},
    {IrProtocol::Kaseikyo, 0xFFFF, 0xFFFFFFFF, false},
    {IrProtocol::Sharp, 0x1F, 0xFF, false},
};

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

void accuracy()
{
    constexpr int trials = 2000;
    std::printf("\nDecoding accuracy over the protocol table, %d codes each (seeded)\n", trials);
    std::printf("  clean: as encoded; receiver: every mark of a signal stretched or shrunk by\n"
                "  the same random amount up to 150 us, every edge jittered by up to 50 us;\n"
                "  each mark: a random amount up to 150 us drawn for every mark, and the\n"
                "  same jitter\n");
    std::printf("  %-10s %9s %10s %10s\n", "protocol", "clean", "receiver", "each mark");
    QRandomGenerator random(19);
    int total[3] = {0, 0, 0};
    int all = 0;
    for (const ProtocolCase &c : protocolTable) {
        int right[3] = {0, 0, 0};
        int done = 0;
        while (done < trials) {
            const quint32 address = quint32(random.bounded(quint64(c.maxAddress) + 1));
            const quint32 command = quint32(random.bounded(quint64(c.maxCommand) + 1));
            const int toggle = c.toggles ? int(random.bounded(2)) : 0;
            // An extended NEC address whose bytes complement each other is a
            // plain NEC code, and decodes as one.
            if (c.protocol == IrProtocol::NecExt && (address >> 8) == (~address & 0xFF))
                continue;
            const auto signal = IrProtocols::encode(c.protocol, address, command, 0, toggle);
            // A value the protocol cannot carry (SIRC-20's unused bits...) is
            // drawn again.
            if (!signal)
                continue;
            ++done;
            auto isRight = [&](const IrCode &code) {
                return code.protocol == c.protocol && code.address == address
                    && code.command == command && (!c.toggles || code.toggle == toggle);
            };
            const int bias = random.bounded(-150, 151);
            right[0] += isRight(IrProtocols::decode(*signal));
            right[1] += isRight(IrProtocols::decode(distorted(*signal, bias, 0, 50, random)));
            right[2] += isRight(IrProtocols::decode(distorted(*signal, 0, 150, 50, random)));
        }
        std::printf("  %-10s %8.2f%% %9.2f%% %9.2f%%\n", qPrintable(IrProtocols::name(c.protocol)),
            100.0 * right[0] / trials, 100.0 * right[1] / trials, 100.0 * right[2] / trials);
        for (int k = 0; k < 3; ++k)
            total[k] += right[k];
        all += trials;
    }
    std::printf("  %-10s %8.2f%% %9.2f%% %9.2f%%   (wanted: 100%%, then at least 99%%)\n", "all",
        100.0 * total[0] / all, 100.0 * total[1] / all, 100.0 * total[2] / all);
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
