// tevo7-sim: the devices at the far end of the tool's two serial ports.

#include "Simulator.h"
#include "board/CommandFile.h"
#include "console/Console.h"
#include "console/ConsoleInput.h"
#include "receiver/IrWaveform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signal handlers write a byte to end [1], and the event loop watches end [0].
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Does nothing but write one byte, an async-signal-safe call; quitting is left to the event
    // loop.
    const char byte = 1;
    // The result is ignored, since a handler has no way to report it.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the event loop the ordinary way, so the links
// are removed on the way out.
bool watchSignals(QCoreApplication &app)
{
    // A socket pair serves as the pipe, and close-on-exec keeps its ends out of any child process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // Reads one byte and disables the notifier, so quit() is called from this slot once, however
    // many signals arrive.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, &app] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // Started in the background of an interactive shell, reading the terminal
    // must fail (and end the console) rather than stop the whole simulator.
    ::signal(SIGTTIN, SIG_IGN);
    // Fails if any of the three handlers cannot be installed.
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0
        && sigaction(SIGHUP, &action, nullptr) == 0;
}

void print(const QString &text)
{
    // Empty text prints nothing, so a command without output leaves no blank line.
    if (text.isEmpty())
        return;
    // Qt::endl flushes, so each line appears at once.
    QTextStream out(stdout);
    out << text << Qt::endl;
}

std::optional<int> intOption(
    const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16 and "010" is 8.
    const int value = parser.value(name).toInt(&ok, 0);
    // An unreadable or out-of-range value prints the allowed range and gives nullopt.
    if (!ok || value < min || value > max) {
        QTextStream(stderr) << "tevo7-sim: --" << name << " must be a number from " << min << " to "
                            << max << Qt::endl;
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tevo7-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVO7_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the TEVO7 board, the Varnel PLC gateway and the QMR/4 receiver "
                       "on two pseudo-terminals, DIR/board and DIR/receiver."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"),
        QStringLiteral("Directory of the links (default /tmp/tevo7-sim)."), QStringLiteral("DIR"),
        QStringLiteral("/tmp/tevo7-sim"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Store the demo commands."));
    const QCommandLineOption loadOption(QStringLiteral("load"),
        QStringLiteral("Store the commands of an all-commands "
                       "file."),
        QStringLiteral("FILE"));
    const QCommandLineOption boardAddressOption(QStringLiteral("board-address"),
        QStringLiteral("Bus address of the board "
                       "(default 1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption plcAddressOption(QStringLiteral("plc-address"),
        QStringLiteral("Bus address of the Varnel PLC "
                       "(default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption noGatewayOption(QStringLiteral("no-gateway"),
        QStringLiteral("No Varnel PLC in front of the "
                       "board."));
    const QCommandLineOption gatewayDelayOption(QStringLiteral("gateway-delay"),
        QStringLiteral("Extra delay of forwarded "
                       "answers in ms (default 50)."),
        QStringLiteral("MS"), QStringLiteral("50"));
    const QCommandLineOption boardSpeedOption(QStringLiteral("board-speed"),
        QStringLiteral("The board's line speed (default "
                       "57600)."),
        QStringLiteral("BAUD"), QStringLiteral("57600"));
    const QCommandLineOption receiverSpeedOption(QStringLiteral("receiver-speed"),
        QStringLiteral("The receiver's line speed "
                       "(default 115200)."),
        QStringLiteral("BAUD"), QStringLiteral("115200"));
    const QCommandLineOption wireDelayOption(QStringLiteral("wire-delay"),
        QStringLiteral("Send bytes no faster than the "
                       "line would carry them."));
    const QCommandLineOption busOption(QStringLiteral("bus"),
        QStringLiteral("Further boards on the bus, at these addresses "
                       "(comma-separated)."),
        QStringLiteral("N,N..."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Do not print requests, answers and "
                       "events."));
    parser.addOptions({dirOption, demoOption, loadOption, boardAddressOption, plcAddressOption,
        noGatewayOption, gatewayDelayOption, boardSpeedOption, receiverSpeedOption, wireDelayOption,
        busOption, quietOption});
    // Handles --help and --version itself, and exits on an unknown option.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "tevo7-sim: unexpected argument " << parser.positionalArguments()[0]
                            << Qt::endl;
        // Usage errors exit with status 2, failures after the options were accepted with status 1.
        return 2;
    }

    // All five options are parsed before the check, so every bad one is reported, not just the
    // first.
    const auto boardAddress = intOption(parser, boardAddressOption.names()[0], 0, 999);
    const auto plcAddress = intOption(parser, plcAddressOption.names()[0], 0, 0xFFFF);
    const auto gatewayDelay = intOption(parser, gatewayDelayOption.names()[0], 0, 200);
    const auto boardSpeed = intOption(parser, boardSpeedOption.names()[0], 300, 4000000);
    const auto receiverSpeed = intOption(parser, receiverSpeedOption.names()[0], 300, 4000000);
    if (!boardAddress || !plcAddress || !gatewayDelay || !boardSpeed || !receiverSpeed)
        return 2;

    sim::Simulator simulator(parser.value(dirOption));
    sim::Board &board = simulator.board();
    board.setAddress(quint16(*boardAddress));
    board.setSpeed(*boardSpeed);
    simulator.receiver().setSpeed(*receiverSpeed);
    simulator.gateway().setAddress(quint16(*plcAddress));
    simulator.gateway().setEnabled(!parser.isSet(noGatewayOption));
    simulator.gateway().setDelayMs(*gatewayDelay);
    simulator.setWireDelay(parser.isSet(wireDelayOption));
    if (parser.isSet(busOption)) {
        // Empty entries between commas are skipped. Each other entry must be a non-negative
        // decimal number that addBusBoard() accepts, or the program exits with status 2.
        for (const QString &text : parser.value(busOption).split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int address = text.trimmed().toInt(&ok);
            if (!ok || address < 0 || !simulator.boardLine().addBusBoard(quint16(address))) {
                QTextStream(stderr)
                    << "tevo7-sim: --bus: cannot add a board at " << text << Qt::endl;
                return 2;
            }
        }
    }
    if (parser.isSet(demoOption)) {
        // Demo commands are stored first, then those of a --load file.
        for (const auto &[index, record] : sim::IrWaveform::demoCommands())
            board.memory().store(index, record);
    }
    if (parser.isSet(loadOption)) {
        QFile file(parser.value(loadOption));
        QString error;
        // A failed open sets error from the file and gives false through the comma operator, so
        // both failures take the same report path.
        const bool loaded = file.open(QIODevice::ReadOnly)
            ? sim::commandfile::load(file.readAll(), board.memory(), &error)
            : (error = file.errorString(), false);
        if (!loaded) {
            QTextStream(stderr) << "tevo7-sim: " << file.fileName() << ": " << error << Qt::endl;
            return 1;
        }
    }

    // Watched before the links exist, so a signal from then on ends the loop normally and reaches
    // simulator.stop().
    if (!watchSignals(app)) {
        QTextStream(stderr) << "tevo7-sim: cannot watch signals" << Qt::endl;
        return 1;
    }
    QString error;
    if (!simulator.start(&error)) {
        QTextStream(stderr) << "tevo7-sim: " << error << Qt::endl;
        return 1;
    }

    sim::Console console(simulator);
    console.setVerbose(!parser.isSet(quietOption));
    // Event lines follow --quiet as given at start, while traffic lines ask console.isVerbose()
    // for each line.
    const bool quiet = parser.isSet(quietOption);
    QObject::connect(&simulator, &sim::Simulator::event, &app, [&](const QString &text) {
        if (!quiet)
            print(text);
    });
    QObject::connect(&simulator, &sim::Simulator::traffic, &app, [&](const QString &text) {
        if (console.isVerbose())
            print(text);
    });
    // Queued, so the command that asked to quit finishes and its output is printed before the loop
    // ends.
    QObject::connect(&console, &sim::Console::quitRequested, &app, &QCoreApplication::quit,
        Qt::QueuedConnection);

    sim::ConsoleInput input(STDIN_FILENO);
    // Each input line goes to the console, and its answer, if any, is printed.
    QObject::connect(&input, &sim::ConsoleInput::line, &app,
        [&](const QString &line) { print(console.execute(line)); });

    print(QStringLiteral("board: %1 -> %2")
              .arg(simulator.boardLinkPath(), simulator.boardDevicePath()));
    print(QStringLiteral("receiver: %1 -> %2")
              .arg(simulator.receiverLinkPath(), simulator.receiverDevicePath()));
    print(QStringLiteral("board address %1 at %2 baud, PLC %3 at address %4; %5 command(s) "
                         "stored; type help")
              .arg(board.address())
              .arg(board.speed())
              .arg(simulator.gateway().isEnabled() ? QStringLiteral("on") : QStringLiteral("off"))
              .arg(simulator.gateway().address())
              .arg(board.memory().usedIndices().size()));

    const int code = app.exec();
    // Runs however the loop ended, whether from a signal or from the console.
    simulator.stop();
    return code;
}
