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
        {QStringLiteral("verbose"), false},
    };
    return options;
}

// The short spellings of the common options, as serial tools spell them.
QString longOption(QChar letter)
{
    switch (letter.unicode()) {
    case 'P':
        return QStringLiteral("port");
    case 'b':
        return QStringLiteral("baud");
    case 'a':
        return QStringLiteral("address");
    case 'q':
        return QStringLiteral("quiet");
    case 'v':
        return QStringLiteral("verbose");
    case 'o':
        return QStringLiteral("output");
    }
    return {};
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
        {QStringLiteral("until"), true},
        {QStringLiteral("outcome"), true},
        {QStringLiteral("limit"), true},
        {QStringLiteral("csv"), false},
        {QStringLiteral("force"), false},
        {QStringLiteral("replace"), false},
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
        {QStringLiteral("import"), QStringLiteral("FILE [--replace]"),
            QStringLiteral("the commands of an all-commands file onto the board"),
            {QStringLiteral("replace")}, 1, 1},
        {QStringLiteral("free"), QString(), QStringLiteral("free command memory in percent"), {}, 0,
            0},
        {QStringLiteral("transmit"), QStringLiteral("N..."),
            QStringLiteral("transmit one stored command, or several at once"), {}, 1, -1},
        {QStringLiteral("test-frame"), QStringLiteral("HEX [--carrier KHZ]"),
            QStringLiteral("transmit a frame that is not stored"), {QStringLiteral("carrier")}, 1,
            1},
        {QStringLiteral("set-address"), QStringLiteral("N [--force]"),
            QStringLiteral("give the board a new bus address (0-999)"), {QStringLiteral("force")},
            1, 1},
        {QStringLiteral("set-mode"), QStringLiteral("1..6"),
            QStringLiteral("the board's operating mode"), {}, 1, 1},
        {QStringLiteral("set-baud"), QStringLiteral("BAUD"),
            QStringLiteral("the board's line speed (9600, 19200, 38400, 57600 or 115200)"), {}, 1,
            1},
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
                           "     | station history [--serial SN] [--station ID] [--since TIME]\n"
                           "       [--until TIME] [--outcome PASS,FAIL,...] [--limit N] "
                           "[--json|--csv]\n"
                           "     | station spool list | show ID | flush [--db URL]"),
            QStringLiteral("production line: run a recipe on boards, keep one record each"),
            {QStringLiteral("serial"), QStringLiteral("board"), QStringLiteral("db"),
                QStringLiteral("report-dir"), QStringLiteral("operator"), QStringLiteral("station"),
                QStringLiteral("since"), QStringLiteral("until"), QStringLiteral("outcome"),
                QStringLiteral("limit"), QStringLiteral("csv")},
            1, 3},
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
        QString spelled = arg;
        if (!arg.startsWith(QLatin1String("--"))) {
            // -q, -vv, -P PATH, -P/dev/ttyUSB0, -b9600: one letter each, a
            // letter that takes a value takes the rest or the next argument.
            const QString name = longOption(arg[1]);
            if (name.isEmpty()) {
                o.error = QStringLiteral("unknown option %1 (try --help)").arg(arg);
                return o;
            }
            if (findOption(name)->takesValue) {
                spelled = arg.size() > 2 ? QStringLiteral("--%1=%2").arg(name, arg.mid(2))
                                         : QStringLiteral("--") + name;
            } else {
                for (qsizetype k = 2; k < arg.size(); ++k) {
                    if (longOption(arg[k]) != name) {
                        o.error = QStringLiteral("unknown option %1 (try --help)").arg(arg);
                        return o;
                    }
                    o.m_values.insert(name, QString());
                    o.m_lists[name] << QString();
                }
                spelled = QStringLiteral("--") + name;
            }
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
    // "help SUBCOMMAND" is "SUBCOMMAND --help".
    if (!positional.isEmpty() && positional.first() == QLatin1String("help")) {
        positional.removeFirst();
        o.help = true;
    }
    if (o.help || o.version) {
        if (!positional.isEmpty())
            o.command = positional.first();
        return o;
    }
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
        o.error = QStringLiteral("tevo7ctl %1 %2 (try tevo7ctl help %1)")
                      .arg(sub->name, sub->synopsis)
                      .simplified();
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
        "  -P, --port PATH|COMn  the board port: a device path as it is, or COMn as\n"
        "                        the settings of tevo7 map it (default: CommPort1)\n"
        "  -b, --baud BAUD       the board port's speed (default: Settings1)\n"
        "  -a, --address N       the board's bus address, 0-999 (default 1)\n"
        "  --gateway PLC         talk through the Varnel PLC at bus address PLC\n"
        "  --protocol binary|modbus\n"
        "                        the framing (default: as the settings say)\n"
        "  --receiver-port PATH|COMn\n"
        "                        the QMR/4 port (default: CommPort2)\n"
        "  --receiver-baud BAUD  its speed (default: Settings2)\n"
        "  --json                print one JSON document on standard output\n"
        "  -q, --quiet           no progress on standard error\n"
        "  -v, --verbose         every frame sent and received on standard error\n"
        "                        (hex, with the time); -vv adds each wait that ends\n"
        "                        without an answer\n"
        "  -h, --help            this help; tevo7ctl help COMMAND (or COMMAND --help)\n"
        "                        for one command\n"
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
        "  --since TIME       history from this day (YYYY-MM-DD, UTC) or time on\n"
        "                     (YYYY-MM-DDTHH:MM[:SS], Z or +HH:MM: UTC or offset;\n"
        "                     nothing: local time)\n"
        "  --until TIME       history of boards started before this time (a day: to\n"
        "                     its end)\n"
        "  --outcome LIST     history of these outcomes only (PASS,FAIL,ERROR,ABORTED)\n"
        "  --limit N          the newest N records of a history (default 50; 0: all)\n"
        "  --csv              history as CSV\n"
        "  A record that cannot reach the database waits in a local spool and is\n"
        "  written by the next run that reaches it; the run then exits 5 if it\n"
        "  passed. A database that refuses the station (authentication, unknown\n"
        "  database, permission) exits 3 with the reason; its records wait too.\n"
        "  \"station spool list\", \"show ID\" and \"flush\" handle what waits.\n"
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
        "  4    the port cannot be opened, or an output cannot be written\n"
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

namespace {

// What each subcommand's own options mean, as its help lists them.
QString ownOptionHelp(const QString &name)
{
    static const QMap<QString, QString> help{
        {QStringLiteral("from"),
            QStringLiteral("--from N|FORMAT   first bus address, or the input's format")},
        {QStringLiteral("to"),
            QStringLiteral("--to M|FORMAT     last bus address, or the output's format")},
        {QStringLiteral("timeout"),
            QStringLiteral("--timeout T       scan: ms per address beside the answer's wire time\n"
                           "                    (default 20: 0-999 at 57600 in about 30 s);\n"
                           "                    capture: seconds")},
        {QStringLiteral("name"),
            QStringLiteral("--name NAME       the command's name (at most 15 characters)")},
        {QStringLiteral("carrier"), QStringLiteral("--carrier KHZ     the carrier in kHz (1-255)")},
        {QStringLiteral("repeat"),
            QStringLiteral("--repeat MS       repeat time-out: 0 or 10-2500 ms")},
        {QStringLiteral("frame"),
            QStringLiteral("--frame HEX       the frame, pairs of hex digits")},
        {QStringLiteral("file"),
            QStringLiteral("--file FILE       a single-command file (as SAVE COMMAND writes it)")},
        {QStringLiteral("count"), QStringLiteral("--count N         how many captures")},
        {QStringLiteral("save"),
            QStringLiteral("--save FILE       keep the captures as single-command files (more\n"
                           "                    than one: FILE-1, FILE-2...)")},
        {QStringLiteral("button"), QStringLiteral("--button NAME     one button of a remote")},
        {QStringLiteral("command"),
            QStringLiteral("--command C       the protocol's command (decimal or 0x hex)")},
        {QStringLiteral("repeats"),
            QStringLiteral("--repeats N       repeat frames after the first (default 0)")},
        {QStringLiteral("output"),
            QStringLiteral("-o, --output OUT  the file written (- for standard output)")},
        {QStringLiteral("all"), QStringLiteral("--all             every stored command")},
        {QStringLiteral("tolerance-us"),
            QStringLiteral("--tolerance-us U  the edges' tolerance in us")},
        {QStringLiteral("tolerance-pct"),
            QStringLiteral("--tolerance-pct P the edges' tolerance in percent")},
        {QStringLiteral("tolerance-khz"),
            QStringLiteral("--tolerance-khz K the carrier's tolerance in kHz")},
        {QStringLiteral("serial"), QStringLiteral("--serial SN       the board's serial number")},
        {QStringLiteral("board"),
            QStringLiteral("--board SN:PORT[,RECEIVER_PORT]  one board of a parallel run")},
        {QStringLiteral("db"), QStringLiteral("--db URL          sqlite:PATH or postgresql://...")},
        {QStringLiteral("report-dir"),
            QStringLiteral("--report-dir DIR  where the report files go")},
        {QStringLiteral("operator"), QStringLiteral("--operator NAME   who runs the station")},
        {QStringLiteral("station"), QStringLiteral("--station ID      the station's name")},
        {QStringLiteral("since"),
            QStringLiteral("--since TIME      history from this day or time on")},
        {QStringLiteral("until"), QStringLiteral("--until TIME      history before this time")},
        {QStringLiteral("outcome"), QStringLiteral("--outcome LIST    history of these outcomes")},
        {QStringLiteral("limit"), QStringLiteral("--limit N         the newest N records (50)")},
        {QStringLiteral("csv"), QStringLiteral("--csv             history as CSV")},
        {QStringLiteral("force"),
            QStringLiteral("--force           even when another board answers at that address")},
        {QStringLiteral("replace"),
            QStringLiteral(
                "--replace         delete each index of the file the board holds first")},
    };
    return help.value(name);
}

QString example(const QString &name)
{
    static const QMap<QString, QString> examples{
        {QStringLiteral("ports"), QStringLiteral("tevo7ctl ports")},
        {QStringLiteral("scan"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 scan --from 1 --to 20")},
        {QStringLiteral("info"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 -a 3 --json info")},
        {QStringLiteral("read"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 read 5")},
        {QStringLiteral("list"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 --json list | jq '.[].name'")},
        {QStringLiteral("write"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 write 9 --name TV_ON --carrier 38 --repeat 0 "
                           "--frame FFFF00")},
        {QStringLiteral("delete"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 delete 9")},
        {QStringLiteral("export"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 export board.txt")},
        {QStringLiteral("import"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 import board.txt")},
        {QStringLiteral("free"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 free")},
        {QStringLiteral("transmit"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 transmit 1 2 3")},
        {QStringLiteral("test-frame"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 test-frame FFFF00 --carrier 38")},
        {QStringLiteral("set-address"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 -a 1 set-address 7")},
        {QStringLiteral("set-mode"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 set-mode 2")},
        {QStringLiteral("set-baud"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 set-baud 115200")},
        {QStringLiteral("reset"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 reset")},
        {QStringLiteral("factory-config"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 factory-config")},
        {QStringLiteral("counter"), QStringLiteral("tevo7ctl -P /dev/ttyUSB0 counter 3 0")},
        {QStringLiteral("upgrade"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 upgrade firmware.hex")},
        {QStringLiteral("receiver"),
            QStringLiteral("tevo7ctl --receiver-port /dev/ttyUSB1 receiver timeout 100")},
        {QStringLiteral("capture"),
            QStringLiteral(
                "tevo7ctl --receiver-port /dev/ttyUSB1 capture --count 2 --save cap.txt")},
        {QStringLiteral("verify"),
            QStringLiteral("tevo7ctl -P /dev/ttyUSB0 --receiver-port /dev/ttyUSB1 verify --all")},
        {QStringLiteral("ir"),
            QStringLiteral("tevo7ctl ir convert tv.ir --to commands -o all.txt")},
        {QStringLiteral("station"),
            QStringLiteral("tevo7ctl station run recipe.toml --serial SN-0001 -P /dev/ttyUSB0")},
    };
    return examples.value(name);
}

} // namespace

QString subcommandHelp(const Subcommand &sub)
{
    QString text = QStringLiteral("Usage: tevo7ctl [options] %1 %2\n").arg(sub.name, sub.synopsis);
    text += sub.summary + QStringLiteral(".\n");
    if (!sub.options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const QString &option : sub.options)
            text += QStringLiteral("  ") + ownOptionHelp(option) + u'\n';
    }
    text += QStringLiteral(
        "\nCommon options: -P, --port PATH|COMn; -b, --baud BAUD; -a, --address N;\n"
        "  --gateway PLC; --protocol binary|modbus; --receiver-port PATH|COMn;\n"
        "  --receiver-baud BAUD; --json; -q, --quiet; -v, --verbose (-vv)\n");
    text += QStringLiteral("\nExample:\n  %1\n").arg(example(sub.name));
    text += QStringLiteral(
        "\nExit status: 0 done; 1 refused or a check failed; 2 usage error or bad\n"
        "input (nothing sent); 3 no answer or link error; 4 the port cannot be\n"
        "opened or an output cannot be written; 130 interrupted.\n");
    return text;
}
