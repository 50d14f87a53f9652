#include "cli/BusScan.h"
#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "receiver/ReceiverLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

namespace {

struct Entry
{
    const char *name;
    Handler handler;
};

// Every subcommand the help lists has its handler here.
const Entry entries[] = {
    {"ports", handlers::ports},
    {"scan", handlers::scan},
    {"receiver", handlers::receiver},
    {"capture", handlers::capture},
    {"read", handlers::read},
    {"list", handlers::list},
    {"write", handlers::write},
    {"delete", handlers::deleteCommand},
    {"export", handlers::exportCommands},
    {"import", handlers::importCommands},
    {"free", handlers::free},
    {"transmit", handlers::transmit},
    {"test-frame", handlers::testFrame},
    {"info", handlers::info},
    {"set-address", handlers::setAddress},
    {"set-mode", handlers::setMode},
    {"set-baud", handlers::setBaud},
    {"reset", handlers::reset},
    {"factory-config", handlers::factoryConfig},
    {"counter", handlers::counter},
    {"upgrade", handlers::upgrade},
    {"ir", handlers::ir},
    {"verify", handlers::verify},
    {"station", handlers::station},
};

StopCause receiverStopCause(ReceiverAnswer answer)
{
    switch (answer) {
    case ReceiverAnswer::BadCrc:
        return StopCause::BadCrc;
    case ReceiverAnswer::Incomplete:
        return StopCause::Incomplete;
    case ReceiverAnswer::PortClosed:
        return StopCause::PortClosed;
    case ReceiverAnswer::NoAnswer:
    case ReceiverAnswer::Answered:
        break;
    }
    return StopCause::NoAnswer;
}

QString numberedFile(const QString &path, int number)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base).arg(number)
                            : QStringLiteral("%1-%2.%3").arg(base).arg(number).arg(suffix);
}

int reportLostOutput(CtlOutput &out)
{
    std::fprintf(stderr, "tevo7ctl: standard output: %s\n", qPrintable(out.outputError()));
    return ExitCode::PortUnavailable;
}

} // namespace

Handler handlerFor(const QString &command)
{
    for (const Entry &e : entries) {
        if (command == QLatin1String(e.name))
            return e.handler;
    }
    return nullptr;
}

int runCtl(const QStringList &arguments)
{
    const CtlOptions options = CtlOptions::parse(arguments);
    // A command line that does not parse still gets its error in the form
    // the script asked for.
    CtlOutput out(
        options.has(QStringLiteral("json")) || arguments.contains(QStringLiteral("--json")),
        options.has(QStringLiteral("quiet")) || arguments.contains(QStringLiteral("--quiet")));
    if (options.help) {
        if (options.command.isEmpty()) {
            out.raw(helpText().toUtf8());
        } else if (const Subcommand *sub = findSubcommand(options.command)) {
            out.raw(subcommandHelp(*sub).toUtf8());
        } else {
            return out.usage(
                QString(), QStringLiteral("unknown command %1 (try --help)").arg(options.command));
        }
        return out.outputLost() ? reportLostOutput(out) : ExitCode::Done;
    }
    if (options.version) {
        std::printf("tevo7ctl %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return ExitCode::Done;
    }
    if (!options.error.isEmpty())
        return out.usage(options.command, options.error);
    CtlBench bench(options, out);
    // The IR conversions open no port: their --address is a protocol's
    // address, not a bus address.
    const QString problem
        = options.command == QLatin1String("ir") ? QString() : bench.checkOptions();
    if (!problem.isEmpty())
        return out.usage(options.command, problem);
    const Handler handler = handlerFor(options.command);
    if (!handler)
        return out.usage(options.command, QStringLiteral("not available in this build"));
    ScriptBusy::watchInterrupts();
    // Every error names the subcommand, whichever step inside it stopped.
    out.setOperation(
        options.command == QLatin1String("ir") || options.command == QLatin1String("station")
            ? QStringLiteral("%1 %2").arg(options.command, options.args.value(0)).trimmed()
            : options.command);
    CtlContext context{options, out, bench};
    bench.followProgress();
    int code = handler(context);
    // What was printed must have arrived: a full disk or a closed pipe under
    // standard output is an error, not a success.
    if (out.outputLost())
        code = reportLostOutput(out);
    // Ctrl-C during an operation that ran to its end anyway (a single
    // exchange) still means the script was interrupted.
    if (code == ExitCode::Done && ScriptBusy::interrupted())
        return ExitCode::Interrupted;
    return code;
}

namespace handlers {

int ports(CtlContext &c)
{
    QJsonArray list;
    for (const ListedPort &port : c.bench.enumerator().ports()) {
        const std::optional<PortIdentity> identity = port.identity();
        c.out.line(QStringLiteral("%1\t%2\t%3")
                       .arg(port.path, port.description, identity ? identity->text() : QString()));
        list.append(QJsonObject{{QStringLiteral("path"), port.path},
            {QStringLiteral("description"), port.description},
            {QStringLiteral("identity"), identity ? identity->text() : QString()}});
    }
    c.out.document(list);
    return ExitCode::Done;
}

// What a board needs to answer an identification, beside the answer's own
// time on the wire (which the link adds at the port's speed): its think time
// and a USB adapter's latency. The whole bus 0-999 at 57600 takes about half
// a minute; --timeout gives a slow board more.
constexpr int scanTimeoutMs = 20;

int scan(CtlContext &c)
{
    const QString op = QStringLiteral("scan");
    const auto from = wholeNumber(c.options.value(QStringLiteral("from")).isEmpty()
            ? QStringLiteral("0")
            : c.options.value(QStringLiteral("from")),
        0, 999);
    const auto to = wholeNumber(c.options.value(QStringLiteral("to")).isEmpty()
            ? QStringLiteral("999")
            : c.options.value(QStringLiteral("to")),
        0, 999);
    const auto timeout = wholeNumber(c.options.value(QStringLiteral("timeout")).isEmpty()
            ? QString::number(scanTimeoutMs)
            : c.options.value(QStringLiteral("timeout")),
        1, 10000);
    if (!from || !to || *from > *to)
        return c.out.usage(op, QStringLiteral("--from and --to must be addresses 0-999, in order"));
    if (!timeout)
        return c.out.usage(op, QStringLiteral("--timeout must be 1 to 10000 ms"));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    const BusScanResult result = scanBus(c.bench.link(), c.bench.progress(), *from, *to, *timeout);
    QJsonArray boards;
    for (const ScannedBoard &b : result.boards) {
        c.out.line(QStringLiteral("%1\t%2\tv%3").arg(b.address).arg(b.identification, b.version));
        boards.append(QJsonObject{{QStringLiteral("address"), b.address},
            {QStringLiteral("identification"), b.identification},
            {QStringLiteral("version"), b.version}});
    }
    // A scan that stops still tells the boards it found.
    if (result.portClosed || result.cancelled)
        c.out.setErrorDetails(QJsonObject{{QStringLiteral("boards"), boards}});
    if (result.portClosed)
        return c.out.stopped({op, -1, -1, StopCause::PortClosed, QString()});
    if (result.cancelled)
        return c.out.stopped({op, -1, -1, StopCause::Cancelled, QString()});
    c.out.document(boards);
    return ExitCode::Done;
}

int receiver(CtlContext &c)
{
    const QString op = QStringLiteral("receiver timeout");
    if (c.options.args[0] != QLatin1String("timeout"))
        return c.out.usage(
            QStringLiteral("receiver"), QStringLiteral("tevo7ctl receiver timeout [MS]"));
    std::optional<int> writeMs;
    if (c.options.args.size() == 2) {
        writeMs = wholeNumber(c.options.args[1], 10, 2500);
        if (!writeMs)
            return c.out.usage(
                op, QStringLiteral("Time Out Error. Imposta un valore tra 10 e 2500 mSec"));
    }
    if (!c.bench.openReceiver(op))
        return ExitCode::PortUnavailable;
    ReceiverLink &link = c.bench.receiverLink();
    if (writeMs) {
        const ReceiverAnswer answer = link.writeReceiverTimeout(*writeMs);
        if (answer != ReceiverAnswer::Answered)
            return c.out.stopped(
                {op, -1, -1, receiverStopCause(answer), stopCauseName(receiverStopCause(answer))});
    }
    const std::optional<int> ms = link.readReceiverTimeout();
    if (!ms) {
        const ReceiverAnswer answer = link.lastTimeoutAnswer();
        // A good answer that is not the register's reads nothing either.
        const StopCause cause = answer == ReceiverAnswer::Answered ? StopCause::Unexpected
                                                                   : receiverStopCause(answer);
        return c.out.stopped({op, -1, -1, cause, QString()});
    }
    c.out.line(QStringLiteral("%1 ms").arg(*ms));
    c.out.document(QJsonObject{{QStringLiteral("timeout"), *ms}});
    return ExitCode::Done;
}

int capture(CtlContext &c)
{
    const QString op = QStringLiteral("capture");
    const auto count = c.options.has(QStringLiteral("count"))
        ? wholeNumber(c.options.value(QStringLiteral("count")), 1, 100000)
        : std::optional<int>(1);
    if (!count)
        return c.out.usage(op, QStringLiteral("--count must be a whole number from 1"));
    std::optional<int> timeoutS;
    if (c.options.has(QStringLiteral("timeout"))) {
        timeoutS = wholeNumber(c.options.value(QStringLiteral("timeout")), 1, 86400);
        if (!timeoutS)
            return c.out.usage(op, QStringLiteral("--timeout must be 1 to 86400 seconds"));
    }
    const QString save = c.options.value(QStringLiteral("save"));
    if (c.options.has(QStringLiteral("save")) && save.isEmpty())
        return c.out.usage(op, QStringLiteral("--save needs a file name"));
    if (!c.bench.openReceiver(op))
        return ExitCode::PortUnavailable;
    ReceiverLink &link = c.bench.receiverLink();
    QList<DecodedCapture> captures;
    QObject::connect(
        &link, &ReceiverLink::captureDecoded, &link, [&](const DecodedCapture &capture) {
            captures << capture;
            c.out.line(QStringLiteral("%1 kHz\t%2\t%3")
                           .arg(capture.carrierKHz)
                           .arg(capture.frameLength())
                           .arg(capture.frameText()));
            c.out.progress(int(captures.size()), *count);
        });
    QObject::connect(&link, &ReceiverLink::captureRefused, &link, [&](CaptureRefusal refusal) {
        c.out.note(refusal == CaptureRefusal::TooLong
                ? QStringLiteral("a capture too long for the buffer was dropped")
                : QStringLiteral("an unreadable capture packet was dropped"));
    });
    c.out.note(QStringLiteral("waiting for %1 capture(s) from the QMR/4%2")
                   .arg(*count)
                   .arg(timeoutS ? QStringLiteral(" for at most %1 s").arg(*timeoutS) : QString()));
    QElapsedTimer waited;
    waited.start();
    // The poll takes what the instrument sent; between polls the port is
    // waited on, so a capture is taken as soon as its bytes are there.
    while (captures.size() < *count) {
        if (ScriptBusy::interrupted())
            break;
        if (timeoutS && waited.elapsed() >= qint64(*timeoutS) * 1000)
            break;
        c.bench.receiverPort().waitForBytes(100);
        if (!c.bench.receiverPort().isOpen())
            return c.out.stopped({op, -1, -1, StopCause::PortClosed, QString()});
        link.pollReceiver();
    }
    c.out.progressDone();
    QJsonArray list;
    for (qsizetype i = 0; i < captures.size(); ++i) {
        const DecodedCapture &capture = captures[i];
        QJsonObject entry{{QStringLiteral("carrier"), capture.carrierKHz},
            {QStringLiteral("length"), capture.frameLength()},
            {QStringLiteral("frame"), capture.frameText()}};
        // Every capture is kept: one asked for goes to the file named, more
        // to numbered files beside it (cap.txt: cap-1.txt, cap-2.txt...).
        if (!save.isEmpty()) {
            const QString file = *count == 1 ? save : numberedFile(save, int(i) + 1);
            const int code = saveCapture(c, capture, file);
            if (code != ExitCode::Done)
                return code;
            entry.insert(QStringLiteral("file"), file);
        }
        list.append(entry);
    }
    if (captures.size() < *count) {
        return ScriptBusy::interrupted()
            ? c.out.stopped({op, -1, -1, StopCause::Cancelled, QString()})
            : c.out.stopped({op, -1, -1, StopCause::NoAnswer,
                QStringLiteral("%1 of %2 capture(s) before the time-out")
                    .arg(captures.size())
                    .arg(*count)});
    }
    c.out.document(list);
    return ExitCode::Done;
}

} // namespace handlers
