/*
 * Turns a line typed at the console into an action on the Simulator and returns the text to print.
 * execute() splits the line on whitespace, lowercases the first word and dispatches to one handler
 * per command. Each handler checks its arguments with the local number() and onOff() helpers. On
 * bad input it returns a usage line and leaves state unchanged; otherwise it changes the board,
 * its command memory, the gateway, the faults or the wire delay, then reports the result. The
 * console's own state is the verbose flag; quitting is only signalled through quitRequested.
 */
#include "Console.h"

#include "CommandFile.h"
#include "IrWaveform.h"
#include "Simulator.h"

#include <QFile>
#include <QRegularExpression>

namespace sim {

namespace {

// Returned as it stands by help(). execute() does not read it, so a command added to the dispatch
// must also be added here by hand.
const char HelpText[] = R"(commands:
  help                     this list
  status                   address, speeds, mode, write enable, gateway, faults, links
  memory                   the stored commands and the free memory (also: mem, list)
  show N                   config frame and data of command N
  load FILE                store the commands of an all-commands file (their slots are replaced)
  dump FILE                write the command memory as an all-commands file
  erase N|all              delete command N or every command
  demo                     store the demo commands in slots 1-3
  capacity [BLOCKS]        size of the data memory in 64-byte blocks (default 256 = 16 KiB)
  fault NAME [always] [after N]
                           NAME on the next answer, or on every answer until cleared;
                           with after, once N more requests have been answered as usual:
                           silence, crc, busy, refused, split, extra, double, vanish
  fault vanish             unplug the board now: its pseudo-terminal closes
  plug                     plug the vanished board in again behind the same link
  fault clear | clear      clear every fault
  faults                   the faults set
  speed [BAUD]             the board's line speed (2400 to 115200)
  address [N]              the board's bus address (0-999)
  plc [N]                  the Varnel PLC's bus address
  gateway on|off           the Varnel PLC gateway in front of the board
  gateway delay MS         extra delay of forwarded answers (0-200)
  mode [1-6]               the board's operating mode
  counters                 the nine status counters
  counter I VALUE          set counter I (0-8)
  transmitted              what the board was asked to transmit
  wire on|off              let bytes take the time the line needs at its speed
  verbose on|off           print every request and answer
  quit                     end the simulator (also: exit))";

std::optional<int> number(const QString &text, int min, int max)
{
    bool ok = false;
    // Base 0 lets the prefix pick the base: "0x10" gives 16, "010" gives 8 (octal), and "08"
    // fails. A value outside [min, max] is refused like non-numeric text.
    const int value = text.toInt(&ok, 0);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<bool> onOff(const QString &text)
{
    // The match is exact and case-sensitive: "On" or "ON" gives no value.
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

QString onOffText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

Console::Console(Simulator &simulator, QObject *parent)
    : QObject(parent)
    , m_sim(simulator)
{ }

QString Console::help()
{
    return QString::fromLatin1(HelpText);
}

QString Console::execute(const QString &line)
{
    // Runs of whitespace count as one separator, and leading or trailing blanks are dropped, so a
    // blank line yields no words and an empty reply.
    QStringList words
        = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // Only the command word is lowercased. Arguments keep their case, which matters for file
    // names.
    const QString command = words.takeFirst().toLower();
    if (command == QLatin1String("help") || command == QLatin1String("?"))
        return help();
    if (command == QLatin1String("status"))
        return status();
    if (command == QLatin1String("memory") || command == QLatin1String("mem")
        || command == QLatin1String("list"))
        return memory();
    if (command == QLatin1String("show"))
        return show(words);
    if (command == QLatin1String("load"))
        return load(words);
    if (command == QLatin1String("dump"))
        return dump(words);
    if (command == QLatin1String("erase"))
        return erase(words);
    if (command == QLatin1String("demo"))
        return demo();
    if (command == QLatin1String("capacity"))
        return capacity(words);
    if (command == QLatin1String("fault"))
        return fault(words);
    if (command == QLatin1String("faults"))
        return QStringLiteral("faults: ") + m_sim.faults().describe();
    // "clear" on its own is the same as "fault clear".
    if (command == QLatin1String("clear"))
        return fault({QStringLiteral("clear")});
    if (command == QLatin1String("plug"))
        return plug();
    if (command == QLatin1String("speed"))
        return speed(words);
    if (command == QLatin1String("address"))
        return address(words);
    if (command == QLatin1String("plc"))
        return plc(words);
    if (command == QLatin1String("gateway"))
        return gateway(words);
    if (command == QLatin1String("mode"))
        return mode(words);
    if (command == QLatin1String("counters"))
        return counters();
    if (command == QLatin1String("counter"))
        return counter(words);
    if (command == QLatin1String("transmitted"))
        return transmitted();
    if (command == QLatin1String("wire"))
        return wire(words);
    if (command == QLatin1String("verbose"))
        return verbose(words);
    if (command == QLatin1String("quit") || command == QLatin1String("exit")) {
        // The signal is emitted before "bye" is returned; whatever receives quitRequested ends the
        // program.
        emit quitRequested();
        return QStringLiteral("bye");
    }
    return QStringLiteral("unknown command \"%1\"; type help").arg(command);
}

QString Console::status() const
{
    const Board &b = m_sim.board();
    const VarnelGateway &g = m_sim.gateway();
    QStringList lines;
    lines << QStringLiteral("board: %1 -> %2")
                 .arg(m_sim.boardLinkPath(),
                     m_sim.isBoardPresent() ? m_sim.boardDevicePath()
                                            : QStringLiteral("(unplugged)"));
    lines << QStringLiteral("receiver: %1 -> %2")
                 .arg(m_sim.receiverLinkPath(), m_sim.receiverDevicePath());
    lines << QStringLiteral("board address %1, speed %2 baud (tool's port at %3), mode %4")
                 .arg(b.address())
                 .arg(b.speed())
                 .arg(m_sim.boardPortSpeed())
                 .arg(b.mode());
    lines << QStringLiteral("write enable %1, open record %2")
                 .arg(onOffText(b.writeEnabled()))
                 .arg(b.openRecord() ? QString::number(b.openRecord()) : QStringLiteral("none"));
    lines << QStringLiteral("gateway %1, PLC address %2, delay %3 ms")
                 .arg(onOffText(g.isEnabled()))
                 .arg(g.address())
                 .arg(g.delayMs());
    lines << QStringLiteral("receiver speed %1 baud (tool's port at %2)")
                 .arg(m_sim.receiver().speed())
                 .arg(m_sim.receiverPortSpeed());
    lines << QStringLiteral("wire delay %1, faults: %2")
                 .arg(onOffText(m_sim.wireDelay()), m_sim.faults().describe());
    return lines.join(QLatin1Char('\n'));
}

QString Console::memory() const
{
    const CommandStore &store = m_sim.board().memory();
    QStringList lines;
    for (int index : store.usedIndices())
        lines << QStringLiteral("%1  %2").arg(index, 3).arg(store.record(index)->describe());
    if (lines.isEmpty())
        lines << QStringLiteral("no commands stored");
    lines << QStringLiteral("%1 of %2 blocks used, %3% free")
                 .arg(store.usedBlocks())
                 .arg(store.capacityBlocks())
                 .arg(store.freePercent());
    return lines.join(QLatin1Char('\n'));
}

QString Console::show(const QStringList &args) const
{
    // A missing argument and one outside 1-128 both give the usage line.
    const std::optional<int> index = args.isEmpty() ? std::nullopt : number(args[0], 1, 128);
    if (!index)
        return QStringLiteral("usage: show N (1-128)");
    const IrRecord *r = m_sim.board().memory().record(*index);
    if (!r)
        return QStringLiteral("command %1: empty").arg(*index);
    QStringList lines;
    lines << QStringLiteral("command %1: %2").arg(*index).arg(r->describe());
    lines << QStringLiteral("config: %1").arg(spaced(r->config));
    // Blocks are numbered from 1 up to blockCount(), and each is printed as uppercase hex with no
    // spaces.
    for (int k = 1; k <= r->blockCount(); ++k)
        lines << QStringLiteral("block %1: %2")
                     .arg(k)
                     .arg(QString::fromLatin1(r->block(k).toHex().toUpper()));
    return lines.join(QLatin1Char('\n'));
}

QString Console::load(const QStringList &args)
{
    if (args.size() != 1)
        return QStringLiteral("usage: load FILE");
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(args[0], file.errorString());
    QString error;
    // On failure commandfile::load leaves the memory untouched, which is why the message can say
    // so. On success the new memory listing is returned.
    if (!commandfile::load(file.readAll(), m_sim.board().memory(), &error))
        return QStringLiteral("%1: %2; memory unchanged").arg(args[0], error);
    return memory();
}

QString Console::dump(const QStringList &args) const
{
    if (args.size() != 1)
        return QStringLiteral("usage: dump FILE");
    QFile file(args[0]);
    // Truncate replaces any earlier contents of the file rather than writing over its start.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(args[0], file.errorString());
    file.write(commandfile::dump(m_sim.board().memory()));
    return QStringLiteral("%1 command(s) written to %2")
        .arg(m_sim.board().memory().usedIndices().size())
        .arg(args[0]);
}

QString Console::erase(const QStringList &args)
{
    CommandStore &store = m_sim.board().memory();
    // Only the exact lowercase word "all" clears everything; other words go through number() and
    // give the usage when they are not 1-128.
    if (args.size() == 1 && args[0] == QLatin1String("all")) {
        store.clear();
        return memory();
    }
    const std::optional<int> index = args.size() == 1 ? number(args[0], 1, 128) : std::nullopt;
    if (!index)
        return QStringLiteral("usage: erase N|all");
    store.remove(*index);
    return memory();
}

QString Console::demo()
{
    CommandStore &store = m_sim.board().memory();
    for (const auto &[index, record] : IrWaveform::demoCommands()) {
        // Each demo slot is emptied first, so the demo record replaces whatever was stored there.
        store.remove(index);
        store.store(index, record);
    }
    return memory();
}

QString Console::capacity(const QStringList &args)
{
    CommandStore &store = m_sim.board().memory();
    if (!args.isEmpty()) {
        // The upper bound is 1<<20, i.e. 1048576 blocks. The byte figure below is blocks times
        // IrRecord::BlockSize; with the 64-byte blocks of the help text, 256 blocks give 16384
        // bytes.
        const std::optional<int> blocks = number(args[0], 0, 1 << 20);
        if (!blocks)
            return QStringLiteral("usage: capacity [BLOCKS]");
        store.setCapacityBlocks(*blocks);
    }
    return QStringLiteral("data memory %1 blocks (%2 bytes), %3 used, %4% free")
        .arg(store.capacityBlocks())
        .arg(store.capacityBlocks() * IrRecord::BlockSize)
        .arg(store.usedBlocks())
        .arg(store.freePercent());
}

QString Console::fault(const QStringList &args)
{
    if (args.isEmpty())
        return QStringLiteral("faults: ") + m_sim.faults().describe();
    const QString name = args[0].toLower();
    if (name == QLatin1String("clear") || name == QLatin1String("none")) {
        m_sim.faults().clearAll();
        return QStringLiteral("faults cleared");
    }
    // "fault vanish" alone unplugs the board at once; with further words, vanish is set like any
    // other fault through the Faults path below.
    if (name == QLatin1String("vanish") && args.size() == 1) {
        m_sim.vanishBoard();
        return QStringLiteral("board unplugged; plug brings it back");
    }
    const std::optional<Fault> f = Faults::fromName(name);
    QStringList rest = args.mid(1);
    const bool always = !rest.isEmpty() && rest[0].toLower() == QLatin1String("always");
    if (always)
        rest.removeFirst();
    // With no "after", the delay is 0. Any leftover words other than exactly "after N" clear the
    // delay, so the usage is returned.
    std::optional<int> after = 0;
    if (rest.size() == 2 && rest[0].toLower() == QLatin1String("after"))
        after = number(rest[1], 0, 1'000'000);
    else if (!rest.isEmpty())
        after.reset();
    // For example, "fault crc always after 3" sets crc until cleared, starting after 3 more normal
    // answers. "fault crc after" leaves one stray word, so only the usage comes back.
    if (!f || !after)
        return QStringLiteral("usage: fault %1|clear [always] [after N]")
            .arg(Faults::names().join(QLatin1Char('|')));
    m_sim.faults().set(*f, always ? FaultScope::UntilCleared : FaultScope::NextAnswer, *after);
    return QStringLiteral("faults: ") + m_sim.faults().describe();
}

QString Console::plug()
{
    QString error;
    // On failure the reason comes back in error and the board stays unplugged.
    if (!m_sim.reappearBoard(&error))
        return QStringLiteral("cannot plug the board in: %1").arg(error);
    return QStringLiteral("board: %1 -> %2").arg(m_sim.boardLinkPath(), m_sim.boardDevicePath());
}

QString Console::speed(const QStringList &args)
{
    Board &b = m_sim.board();
    if (!args.isEmpty()) {
        // The speeds of the tool's port settings.
        static const QList<int> speeds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
        // The range check rejects text that is not a number; the list check then keeps only the
        // speeds the tool's port offers, so 1200 or 600 fail.
        const std::optional<int> baud = number(args[0], 1, 115200);
        if (!baud || !speeds.contains(*baud))
            return QStringLiteral("usage: speed [2400|4800|9600|19200|38400|57600|115200]");
        b.setSpeed(*baud);
    }
    return QStringLiteral("board speed %1 baud (tool's port at %2)")
        .arg(b.speed())
        .arg(m_sim.boardPortSpeed());
}

QString Console::address(const QStringList &args)
{
    Board &b = m_sim.board();
    if (!args.isEmpty()) {
        // Board addresses stop at Board::MaxAddress, while the PLC below takes any 16-bit address.
        const std::optional<int> a = number(args[0], 0, Board::MaxAddress);
        if (!a)
            return QStringLiteral("usage: address [0-999]");
        b.setAddress(quint16(*a));
    }
    return QStringLiteral("board address %1").arg(b.address());
}

QString Console::plc(const QStringList &args)
{
    VarnelGateway &g = m_sim.gateway();
    if (!args.isEmpty()) {
        const std::optional<int> a = number(args[0], 0, 0xFFFF);
        if (!a)
            return QStringLiteral("usage: plc [N]");
        g.setAddress(quint16(*a));
    }
    return QStringLiteral("PLC address %1").arg(g.address());
}

QString Console::gateway(const QStringList &args)
{
    VarnelGateway &g = m_sim.gateway();
    // "delay" needs exactly one value, from 0 to VarnelGateway::MaxDelayMs.
    if (args.size() == 2 && args[0] == QLatin1String("delay")) {
        const std::optional<int> ms = number(args[1], 0, VarnelGateway::MaxDelayMs);
        if (!ms)
            return QStringLiteral("usage: gateway delay MS (0-200)");
        g.setDelayMs(*ms);
    } else if (args.size() == 1 && onOff(args[0])) {
        g.setEnabled(*onOff(args[0]));
    } else if (!args.isEmpty()) {
        // Wrong arguments give the usage; no arguments only report the gateway's state.
        return QStringLiteral("usage: gateway on|off | gateway delay MS");
    }
    return QStringLiteral("gateway %1, PLC address %2, delay %3 ms")
        .arg(onOffText(g.isEnabled()))
        .arg(g.address())
        .arg(g.delayMs());
}

QString Console::mode(const QStringList &args)
{
    Board &b = m_sim.board();
    if (!args.isEmpty()) {
        // Modes outside 1-6 are refused before reaching the board.
        const std::optional<int> m = number(args[0], 1, 6);
        if (!m)
            return QStringLiteral("usage: mode [1-6]");
        b.setMode(*m);
    }
    return QStringLiteral("mode %1").arg(b.mode());
}

QString Console::counters() const
{
    // One label per status counter, in counter order; the index printed beside each label is the
    // one the counter command takes.
    static const char *const names[Board::CounterCount] = {"power-on resets", "brown-out resets",
        "software resets", "stack full resets", "stack underflow resets", "watchdog resets",
        "MCLR resets", "CRC errors 1", "CRC errors 2"};
    QStringList lines;
    for (int i = 0; i < Board::CounterCount; ++i)
        lines << QStringLiteral("%1  %2  %3")
                     .arg(i)
                     .arg(m_sim.board().counter(i), 5)
                     .arg(QLatin1String(names[i]));
    return lines.join(QLatin1Char('\n'));
}

QString Console::counter(const QStringList &args)
{
    const std::optional<int> index
        = args.size() == 2 ? number(args[0], 0, Board::CounterCount - 1) : std::nullopt;
    const std::optional<int> value = args.size() == 2 ? number(args[1], 0, 0xFFFF) : std::nullopt;
    if (!index || !value)
        return QStringLiteral("usage: counter I VALUE (I 0-8, VALUE 0-65535)");
    m_sim.board().setCounter(*index, quint16(*value));
    return counters();
}

QString Console::transmitted() const
{
    QStringList lines;
    // Lists every transmission the board has recorded, in the order transmissions() returns them.
    for (const Transmission &t : m_sim.board().transmissions())
        lines << t.describe();
    if (lines.isEmpty())
        return QStringLiteral("nothing transmitted");
    return lines.join(QLatin1Char('\n'));
}

QString Console::wire(const QStringList &args)
{
    // Bad input gives the usage and leaves the wire delay as it was.
    if (args.size() == 1 && onOff(args[0]))
        m_sim.setWireDelay(*onOff(args[0]));
    else if (!args.isEmpty())
        return QStringLiteral("usage: wire on|off");
    return QStringLiteral("wire delay %1").arg(onOffText(m_sim.wireDelay()));
}

QString Console::verbose(const QStringList &args)
{
    if (args.size() == 1 && onOff(args[0]))
        m_verbose = *onOff(args[0]);
    else if (!args.isEmpty())
        return QStringLiteral("usage: verbose on|off");
    return QStringLiteral("verbose %1").arg(onOffText(m_verbose));
}

} // namespace sim
