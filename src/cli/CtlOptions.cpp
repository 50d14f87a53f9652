#include "cli/CtlOptions.h"

namespace {

struct OptionInfo
{
    QString name;
    bool takesValue;
};

// Options every subcommand takes: where to talk and how to print.
const QList<OptionInfo> &commonOptions()
{
    static const QList<OptionInfo> options{
        {QStringLiteral("port"), true},
        {QStringLiteral("baud"), true},
        {QStringLiteral("address"), true},
        {QStringLiteral("gateway"), true},
        {QStringLiteral("protocol"), true},
        {QStringLiteral("receiver-port"), true},
        {QStringLiteral("receiver-baud"), true},
        {QStringLiteral("json"), false},
        {QStringLiteral("quiet"), false},
    };
    return options;
}

// The subcommands' own options.
const QList<OptionInfo> &ownOptions()
{
    static const QList<OptionInfo> options{
        {QStringLiteral("from"), true},
        {QStringLiteral("to"), true},
        {QStringLiteral("timeout"), true},
        {QStringLiteral("name"), true},
        {QStringLiteral("carrier"), true},
        {QStringLiteral("repeat"), true},
        {QStringLiteral("frame"), true},
        {QStringLiteral("file"), true},
        {QStringLiteral("count"), true},
        {QStringLiteral("save"), true},
        {QStringLiteral("button"), true},
        {QStringLiteral("remote"), true},
        {QStringLiteral("command"), true},
        {QStringLiteral("repeats"), true},
        {QStringLiteral("output"), true},
        {QStringLiteral("all"), false},
        {QStringLiteral("tolerance-us"), true},
        {QStringLiteral("tolerance-pct"), true},
        {QStringLiteral("tolerance-khz"), true},
        {QStringLiteral("serial"), true},
        {QStringLiteral("board"), true},
        {QStringLiteral("db"), true},
        {QStringLiteral("report-dir"), true},
        {QStringLiteral("operator"), true},
        {QStringLiteral("station"), true},
        {QStringLiteral("since"), true},
        {QStringLiteral("csv"), false},
    };
    return options;
}

std::optional<OptionInfo> findOption(const QString &name)
{
    for (const auto *list : {&commonOptions(), &ownOptions()}) {
        for (const OptionInfo &option : *list) {
            if (option.name == name)
                return option;
        }
    }
    return std::nullopt;
}

bool isCommon(const QString &name)
{
    for (const OptionInfo &option : commonOptions()) {
        if (option.name == name)
            return true;
    }
    return false;
}

} // namespace

const QList<Subcommand> &subcommands()
{
    static const QList<Subcommand> list{
        {QStringLiteral("ports"), QString(), QStringLiteral("the serial ports the system reports"),
            {}, 0, 0},
        {QStringLiteral("scan"), QStringLiteral("[--from N] [--to M] [--timeout MS]"),
            QStringLiteral("which bus addresses answer, with identification and version"),
            {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("timeout")}, 0, 0},
        {QStringLiteral("info"), QString(),
            QStringLiteral("identification, version, mode, free memory and status counters"), {}, 0,
            0},
        {QStringLiteral("read"), QStringLiteral("N"), QStringLiteral("one stored command (1-128)"),
            {}, 1, 1},
        {QStringLiteral("list"), QString(), QStringLiteral("every stored command"), {}, 0, 0},
        {QStringLiteral("write"),
            QStringLiteral("N --name NAME --carrier KHZ --repeat MS --frame HEX | N --file FILE"),
            QStringLiteral("store a command"),
            {QStringLiteral("name"), QStringLiteral("carrier"), QStringLiteral("repeat"),
                QStringLiteral("frame"), QStringLiteral("file")},
            1, 1},
        {QStringLiteral("delete"), QStringLiteral("N|all"),
            QStringLiteral("delete one command or all of them"), {}, 1, 1},
        {QStringLiteral("export"), QStringLiteral("FILE"),
            QStringLiteral("every stored command into an all-commands file"), {}, 1, 1},
        {QStringLiteral("import"), QStringLiteral("FILE"),
            QStringLiteral("the commands of an all-commands file onto the board"), {}, 1, 1},
        {QStringLiteral("free"), QString(), QStringLiteral("free command memory in percent"), {}, 0,
            0},
        {QStringLiteral("transmit"), QStringLiteral("N..."),
            QStringLiteral("transmit one stored command, or several at once"), {}, 1, -1},
        {QStringLiteral("test-frame"), QStringLiteral("HEX [--carrier KHZ]"),
            QStringLiteral("transmit a frame that is not stored"), {QStringLiteral("carrier")}, 1,
            1},
        {QStringLiteral("set-address"), QStringLiteral("N"),
            QStringLiteral("give the board a new bus address (0-999)"), {}, 1, 1},
        {QStringLiteral("set-mode"), QStringLiteral("1..6"),
            QStringLiteral("the board's operating mode"), {}, 1, 1},
        {QStringLiteral("set-baud"), QStringLiteral("BAUD"),
            QStringLiteral("the board's line speed (2400 to 115200)"), {}, 1, 1},
        {QStringLiteral("reset"), QString(), QStringLiteral("restart the board"), {}, 0, 0},
        {QStringLiteral("factory-config"), QString(),
            QStringLiteral("restore the factory configuration"), {}, 0, 0},
        {QStringLiteral("counter"), QStringLiteral("I VALUE"),
            QStringLiteral("set status counter I (1-9)"), {}, 2, 2},
        {QStringLiteral("upgrade"), QStringLiteral("FILE.hex"),
            QStringLiteral("rewrite the firmware through the bootloader"), {}, 1, 1},
        {QStringLiteral("receiver"), QStringLiteral("timeout [MS]"),
            QStringLiteral("the QMR/4's end-of-command time-out"), {}, 1, 2},
        {QStringLiteral("capture"), QStringLiteral("[--count N] [--save FILE] [--timeout S]"),
            QStringLiteral("wait for captures from the QMR/4"),
            {QStringLiteral("count"), QStringLiteral("save"), QStringLiteral("timeout")}, 0, 0},
        {QStringLiteral("verify"),
            QStringLiteral("N...|--all [--tolerance-us U] [--tolerance-pct P] [--tolerance-khz K]"),
            QStringLiteral("transmit stored commands and judge what the QMR/4 captures of them"),
            {QStringLiteral("all"), QStringLiteral("tolerance-us"), QStringLiteral("tolerance-pct"),
                QStringLiteral("tolerance-khz")},
            0, -1},
        {QStringLiteral("ir"),
            QStringLiteral(
                "convert INPUT [--from FORMAT] [--remote NAME] [--button [REMOTE/]NAME] "
                "--to FORMAT [-o OUT]\n"
                "     | ir decode INPUT [--from FORMAT] [--remote NAME] [--button NAME]\n"
                "     | ir encode PROTOCOL --address A --command C [--repeats N] "
                "--to FORMAT [-o OUT]\n"
                "     | ir protocols"),
            QStringLiteral("IR codes in and out of the outside formats, no board needed"),
            {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("button"),
                QStringLiteral("remote"), QStringLiteral("command"), QStringLiteral("repeats"),
                QStringLiteral("output")},
            1, 2},
        {QStringLiteral("station"),
            QStringLiteral("run RECIPE --serial SN --port PORT [--receiver-port PORT]\n"
                           "     | station run RECIPE --board SERIAL:PORT[,RECEIVER_PORT]...\n"
                           "       [--db URL] [--report-dir DIR] [--operator NAME] [--station ID]\n"
                           "     | station history [--serial SN] [--since DATE] [--json|--csv]"),
            QStringLiteral("production line: run a recipe on boards, keep one record each"),
            {QStringLiteral("serial"), QStringLiteral("board"), QStringLiteral("db"),
                QStringLiteral("report-dir"), QStringLiteral("operator"), QStringLiteral("station"),
                QStringLiteral("since"), QStringLiteral("csv")},
            1, 2},
    };
    return list;
}

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &sub : subcommands()) {
        if (sub.name == name)
            return &sub;
    }
    return nullptr;
}

CtlOptions CtlOptions::parse(const QStringList &arguments)
{
    CtlOptions o;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("-V") || arg == QLatin1String("--version")) {
            o.version = true;
            continue;
        }
        if (arg == QLatin1String("--")) {
            positional << arguments.mid(i + 1);
            break;
        }
        // A negative number is an argument (a counter's value), not an option.
        if (!arg.startsWith(u'-') || arg.size() == 1 || arg[1].isDigit()) {
            positional << arg;
            continue;
        }
        // -o is the one short option: where a conversion writes.
        QString spelled = arg;
        if (arg == QLatin1String("-o"))
            spelled = QStringLiteral("--output");
        else if (arg.startsWith(QLatin1String("-o")) && !arg.startsWith(QLatin1String("--")))
            spelled = QStringLiteral("--output=") + arg.mid(2);
        if (!spelled.startsWith(QLatin1String("--"))) {
            o.error = QStringLiteral("unknown option %1").arg(arg);
            return o;
        }
        QString name = spelled.mid(2);
        std::optional<QString> value;
        if (const int eq = name.indexOf(u'='); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const std::optional<OptionInfo> info = findOption(name);
        if (!info) {
            o.error = QStringLiteral("unknown option --%1").arg(name);
            return o;
        }
        if (info->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("--%1 needs a value").arg(name);
                return o;
            }
            value = arguments[++i];
        } else if (!info->takesValue && value) {
            o.error = QStringLiteral("--%1 takes no value").arg(name);
            return o;
        }
        o.m_values.insert(name, value.value_or(QString()));
        o.m_lists[name] << value.value_or(QString());
    }
    if (o.help || o.version)
        return o;
    if (positional.isEmpty()) {
        o.error = QStringLiteral("no command given (try --help)");
        return o;
    }
    o.command = positional.takeFirst();
    o.args = positional;
    const Subcommand *sub = findSubcommand(o.command);
    if (!sub) {
        o.error = QStringLiteral("unknown command %1 (try --help)").arg(o.command);
        return o;
    }
    for (auto it = o.m_values.cbegin(); it != o.m_values.cend(); ++it) {
        if (!isCommon(it.key()) && !sub->options.contains(it.key())) {
            o.error = QStringLiteral("%1 takes no --%2").arg(o.command, it.key());
            return o;
        }
    }
    if (o.args.size() < sub->minArgs || (sub->maxArgs >= 0 && o.args.size() > sub->maxArgs)) {
        o.error = QStringLiteral("usage: tevo7ctl %1 %2").arg(sub->name, sub->synopsis).trimmed();
        return o;
    }
    return o;
}

QString helpText()
{
    QString text = QStringLiteral(
        "Usage: tevo7ctl [options] COMMAND [arguments]\n"
        "Drives TEVO7 IR transmitter/receiver boards and the QMR/4 IR receiver from\n"
        "scripts: the same operations, frames and files as the windows of tevo7,\n"
        "with no display.\n"
        "\n"
        "Commands:\n");
    for (const Subcommand &sub : subcommands()) {
        text += QStringLiteral("  %1 %2").arg(sub.name, sub.synopsis).trimmed().prepend(u"  ")
            + u'\n';
        text += QStringLiteral("        ") + sub.summary + u'\n';
    }
    text += QStringLiteral(
        "\n"
        "Options:\n"
        "  --port PATH|COMn      the board port: a device path as it is, or COMn as\n"
        "                        the settings of tevo7 map it (default: CommPort1)\n"
        "  --baud BAUD           the board port's speed (default: Settings1)\n"
        "  --address N           the board's bus address, 0-999 (default 1)\n"
        "  --gateway PLC         talk through the Varnel PLC at bus address PLC\n"
        "  --protocol binary|modbus\n"
        "                        the framing (default: as the settings say)\n"
        "  --receiver-port PATH|COMn\n"
        "                        the QMR/4 port (default: CommPort2)\n"
        "  --receiver-baud BAUD  its speed (default: Settings2)\n"
        "  --json                print one JSON document on standard output\n"
        "  --quiet               no progress on standard error\n"
        "  -h, --help            this help\n"
        "  -V, --version         the version\n"
        "\n"
        "IR codes (tevo7ctl ir):\n"
        "  FORMAT is mode2 (\"pulse N\" / \"space N\" lines, us), raw (\"+9000 -4500 ...\"),\n"
        "  pronto (Pronto Hex), flipper (Flipper .ir), lirc (lircd.conf), command (a\n"
        "  single-command file) or commands (an all-commands file for import: the\n"
        "  first 128 buttons, names cut to 15 characters, what was cut or left out on\n"
        "  standard error); both are read as input too. Without --from the input's\n"
        "  format is recognised from its content; INPUT - reads standard input;\n"
        "  without -o the result goes to standard output. With ir encode, --address\n"
        "  is the protocol's address (decimal or 0x hex), not a bus address.\n"
        "  PROTOCOL is one of the protocols tevo7ctl ir protocols lists (name, IRP\n"
        "  notation, parameters). An entry that cannot be read is left out and named\n"
        "  on standard error (and in notes with --json): exit status 1 when something\n"
        "  was left out, 2 when nothing could be read.\n"
        "  --button NAME   one button of a remote (REMOTE/NAME where a lircd.conf\n"
        "                  holds several remotes)\n"
        "  --remote NAME   the buttons of one remote of a lircd.conf\n"
        "  --command C     the protocol's command (decimal or 0x hex)\n"
        "  --repeats N     repeat frames after the first (default 0)\n"
        "  -o, --output OUT  the file written\n"
        "\n"
        "Verifying (tevo7ctl verify): the board transmits each command, the QMR/4\n"
        "captures it and the capture is compared with the stored command, edge by\n"
        "edge from the first mark, with the edge count and the carrier. An edge\n"
        "passes within U us or within P % of its time (defaults from the settings\n"
        "of tevo7, else 100 us and 5 %; P at most 50); the carrier within K kHz\n"
        "(default 1).\n"
        "  --all               every stored command (empty slots left out)\n"
        "  --tolerance-us U    the edges' tolerance in us\n"
        "  --tolerance-pct P   the edges' tolerance in percent\n"
        "  --tolerance-khz K   the carrier's tolerance in kHz\n"
        "Exit status 0 when every command passes, 1 when one fails. A verify that\n"
        "stops (a silent board or instrument) still lists, with --json, the\n"
        "verdicts given before it stopped.\n"
        "\n"
        "Production station (tevo7ctl station):\n"
        "  RECIPE is a TOML file: name = \"...\", then one [[step]] table per step\n"
        "  (kind = upgrade, set-address, set-mode, set-baud, factory-config, erase,\n"
        "  load, verify-memory, verify-ir, counters or info; retries = N;\n"
        "  continue_on_failure = true). Each run ends with a record, PASS, FAIL,\n"
        "  ERROR or ABORTED, written to the database and to DIR as SERIAL.START.json,\n"
        "  SERIAL.START.xml (JUnit) and a line of records.csv.\n"
        "  --serial SN        the board's serial number (no control characters)\n"
        "  --board SERIAL:PORT[,RECEIVER_PORT]\n"
        "                     a board of a parallel run; repeat for each board\n"
        "  --db URL           sqlite:PATH, postgresql://user@host/db or\n"
        "                     postgresql://user@/db?host=/socket/dir (default: an\n"
        "                     SQLite file in the user's data folder)\n"
        "  --report-dir DIR   where the report files go (default: beside the database)\n"
        "  --operator NAME    who runs the station (default: the login name)\n"
        "  --station ID       the station's name (default: the host name)\n"
        "  --since DATE       history from this day (YYYY-MM-DD) or time on\n"
        "  --csv              history as CSV\n"
        "  A record that cannot reach the database waits in a local spool and is\n"
        "  written by the next run that reaches it; the run then exits 5 if it\n"
        "  passed.\n"
        "\n"
        "Progress goes to standard error as \"progress N/M\" lines (a bar on a\n"
        "terminal). Ctrl-C stops between two exchanges and leaves the board and\n"
        "the files consistent: an export keeps the earlier file, an import\n"
        "finishes the command under way.\n"
        "\n"
        "Exit status:\n"
        "  0    done\n"
        "  1    the board refused or a check failed (refused header, memory full,\n"
        "       verification)\n"
        "  2    usage error or bad input file (nothing sent)\n"
        "  3    no answer or link error (time-out, CRC, port gone)\n"
        "  4    the port cannot be opened\n"
        "  5    station run passed, its record waits in the spool (database away)\n"
        "  130  interrupted\n");
    return text;
}

std::optional<int> wholeNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}
