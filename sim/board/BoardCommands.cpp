// The board's console commands: its command memory, settings and counters.

#include "board/Board.h"
#include "board/CommandFile.h"
#include "console/ConsoleCommands.h"
#include "receiver/IrWaveform.h"

#include <QFile>

namespace sim {

namespace {

using C = ConsoleCommands;

// Shared reply of memory, load, erase and demo. It gives one line per used index, with the index
// right-aligned in three columns and the record's description after it, or a placeholder when
// nothing is stored. A final line always gives used blocks, capacity and free percent.
QString memoryText(const CommandStore &store)
{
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

QString showText(const CommandStore &store, const QStringList &args)
{
    // With no argument, or one that is not a number from 1 to SlotCount, the reply is the usage
    // text.
    const std::optional<int> index
        = args.isEmpty() ? std::nullopt : C::number(args[0], 1, CommandStore::SlotCount);
    if (!index)
        return QStringLiteral("usage: show N (1-128)");
    const IrRecord *r = store.record(*index);
    if (!r)
        return QStringLiteral("command %1: empty").arg(*index);
    QStringList lines;
    lines << QStringLiteral("command %1: %2").arg(*index).arg(r->describe());
    lines << QStringLiteral("config: %1").arg(spaced(r->config));
    // Blocks are numbered from 1, as the bus numbers data blocks after header block 0. Each is
    // printed as upper-case hex without separators.
    for (int k = 1; k <= r->blockCount(); ++k)
        lines << QStringLiteral("block %1: %2")
                     .arg(k)
                     .arg(QString::fromLatin1(r->block(k).toHex().toUpper()));
    return lines.join(QLatin1Char('\n'));
}

QString load(CommandStore &store, const QStringList &args)
{
    // Takes exactly one argument; the whole file is read before anything is stored.
    if (args.size() != 1)
        return QStringLiteral("usage: load FILE");
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(args[0], file.errorString());
    QString error;
    // On failure the error text filled in by commandfile::load is shown.
    if (!commandfile::load(file.readAll(), store, &error))
        return QStringLiteral("%1: %2; memory unchanged").arg(args[0], error);
    return memoryText(store);
}

QString dump(const CommandStore &store, const QStringList &args)
{
    if (args.size() != 1)
        return QStringLiteral("usage: dump FILE");
    QFile file(args[0]);
    // Truncate keeps the tail of a longer, older file from trailing after the new dump.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(args[0], file.errorString());
    file.write(commandfile::dump(store));
    return QStringLiteral("%1 command(s) written to %2")
        .arg(store.usedIndices().size())
        .arg(args[0]);
}

QString erase(CommandStore &store, const QStringList &args)
{
    // "all" is checked before the number parse, since it is not a number.
    if (args.size() == 1 && args[0] == QLatin1String("all")) {
        store.clear();
        return memoryText(store);
    }
    const std::optional<int> index
        = args.size() == 1 ? C::number(args[0], 1, CommandStore::SlotCount) : std::nullopt;
    if (!index)
        return QStringLiteral("usage: erase N|all");
    // Removes directly through the store, with no write enable; the board's deletion list is left
    // untouched.
    store.remove(*index);
    return memoryText(store);
}

QString demo(CommandStore &store)
{
    // Each demo slot is emptied before its record is stored, so the record goes into an empty
    // slot.
    for (const auto &[index, record] : IrWaveform::demoCommands()) {
        store.remove(index);
        store.store(index, record);
    }
    return memoryText(store);
}

QString capacity(CommandStore &store, const QStringList &args)
{
    // With no argument it only reports. Accepted sizes run from 0 to 1<<20 = 1048576 blocks.
    if (!args.isEmpty()) {
        const std::optional<int> blocks = C::number(args[0], 0, 1 << 20);
        if (!blocks)
            return QStringLiteral("usage: capacity [BLOCKS]");
        store.setCapacityBlocks(*blocks);
    }
    // Bytes are blocks times BlockSize, so 1024 blocks of 64 bytes report 65536 bytes.
    return QStringLiteral("data memory %1 blocks (%2 bytes), %3 used, %4% free")
        .arg(store.capacityBlocks())
        .arg(store.capacityBlocks() * IrRecord::BlockSize)
        .arg(store.usedBlocks())
        .arg(store.freePercent());
}

QString countersText(const Board &board)
{
    // Indexed by counter number: 0 is PowerOnCounter, 2 SoftwareResetCounter, 7 CrcFailedCounter
    // and 8 CutShortCounter.
    static const char *const names[Board::CounterCount] = {"power-on resets", "brown-out resets",
        "software resets", "stack full resets", "stack underflow resets", "watchdog resets",
        "MCLR resets", "CRC1: requests whose CRC failed", "CRC2: requests cut short"};
    QStringList lines;
    // Values are right-aligned in five columns, enough for any quint16 (65535).
    for (int i = 0; i < Board::CounterCount; ++i)
        lines << QStringLiteral("%1  %2  %3")
                     .arg(i)
                     .arg(board.counter(i), 5)
                     .arg(QLatin1String(names[i]));
    return lines.join(QLatin1Char('\n'));
}

QString transmittedText(const Board &board)
{
    QStringList lines;
    for (const Transmission &t : board.transmissions())
        lines << t.describe();
    if (lines.isEmpty())
        return QStringLiteral("nothing transmitted");
    return lines.join(QLatin1Char('\n'));
}

// For a mode modeName does not know, the parentheses are left empty, as in "mode 7 ()".
QString modeText(int mode)
{
    return QStringLiteral("mode %1 (%2)").arg(mode).arg(Board::modeName(mode));
}

QString thinkText(const Board &board)
{
    return QStringLiteral("board answers %1 ms after each request").arg(board.thinkMs());
}

QString firmwareText(const Board &board)
{
    return QStringLiteral("firmware %1.%2, identification \"%3\"")
        .arg(board.firmware().major)
        .arg(board.firmware().minor)
        .arg(QString::fromLatin1(board.firmware().identification));
}

// A single-line form for the status block: the values in index order, separated by spaces.
QString countersLine(const Board &board)
{
    QStringList values;
    for (int i = 0; i < Board::CounterCount; ++i)
        values << QString::number(board.counter(i));
    return QStringLiteral("counters %1").arg(values.join(QLatin1Char(' ')));
}

QString deletedText(const Board &board)
{
    QStringList lines;
    for (int index : board.deletions())
        lines << Board::deletionText(index);
    if (lines.isEmpty())
        return QStringLiteral("nothing deleted");
    return lines.join(QLatin1Char('\n'));
}

std::optional<Board::Program> programNamed(const QString &name)
{
    // The argument is lower-cased and compared with each program's name; nothing is returned when
    // no name matches.
    for (Board::Program p : {Board::Program::Application, Board::Program::Bootloader})
        if (Board::programName(p) == name.toLower())
            return p;
    return std::nullopt;
}

} // namespace

// Every handler captures this, so the registered commands may be used only while the board lives.
// The settings commands here write the members directly, without the write enable the bus
// requires.
void Board::declareCommands(ConsoleCommands &commands)
{
    // Evaluated each time status is asked for, so it shows the state at that moment.
    commands.addStatus([this] {
        return QStringList{
            QStringLiteral("write enable %1, open record %2")
                .arg(C::onOffText(m_writeEnabled))
                .arg(m_openRecord ? QString::number(m_openRecord) : QStringLiteral("none")),
            QStringLiteral("runs the %1; a software reset starts the %2")
                .arg(programName(m_program), programName(m_programAfterReset)),
            thinkText(*this), firmwareText(*this), countersLine(*this),
            QStringLiteral("%1 transmission(s), %2 delete(s) carried out")
                .arg(m_transmissions.size())
                .arg(m_deletions.size())};
    });

    // Three names reach the same listing.
    commands.add({QStringLiteral("memory"), QStringLiteral("mem"), QStringLiteral("list")},
        {{QStringLiteral("memory"),
            QStringLiteral("the stored commands and the free memory (also: mem, list)")}},
        [this](const QStringList &) { return memoryText(m_memory); });
    commands.add({QStringLiteral("show")},
        {{QStringLiteral("show N"), QStringLiteral("config frame and data of command N")}},
        [this](const QStringList &args) { return showText(m_memory, args); });
    commands.add({QStringLiteral("load")},
        {{QStringLiteral("load FILE"),
            QStringLiteral(
                "store the commands of an all-commands file (their slots are replaced)")}},
        [this](const QStringList &args) { return load(m_memory, args); });
    commands.add({QStringLiteral("dump")},
        {{QStringLiteral("dump FILE"),
            QStringLiteral("write the command memory as an all-commands file")}},
        [this](const QStringList &args) { return dump(m_memory, args); });
    commands.add({QStringLiteral("erase")},
        {{QStringLiteral("erase N|all"), QStringLiteral("delete command N or every command")}},
        [this](const QStringList &args) { return erase(m_memory, args); });
    commands.add({QStringLiteral("demo")},
        {{QStringLiteral("demo"), QStringLiteral("store the demo commands in slots 1-3")}},
        [this](const QStringList &) { return demo(m_memory); });
    commands.add({QStringLiteral("capacity")},
        {{QStringLiteral("capacity [BLOCKS]"),
            QStringLiteral("size of the data memory in 64-byte blocks (default %1 = %2 KiB)")
                .arg(CommandStore::DefaultCapacityBlocks)
                .arg(CommandStore::DefaultCapacityBlocks * IrRecord::BlockSize / 1024)}},
        [this](const QStringList &args) { return capacity(m_memory, args); });

    commands.add({QStringLiteral("board")},
        {{QStringLiteral("board delay MS"),
            QStringLiteral("the board's think time before each answer (0-%1; 0: at once)")
                .arg(MaxThinkMs)}},
        [this](const QStringList &args) {
            // With no arguments only the think time is shown. Only "delay MS" sets it, and the
            // word "delay" is matched without regard to case.
            if (args.size() == 2 && args[0].toLower() == QLatin1String("delay")) {
                const std::optional<int> ms = C::number(args[1], 0, MaxThinkMs);
                if (!ms)
                    return QStringLiteral("usage: board delay MS (0-%1)").arg(MaxThinkMs);
                setThinkMs(*ms);
            } else if (!args.isEmpty()) {
                return QStringLiteral("usage: board delay MS");
            }
            return thinkText(*this);
        });
    commands.add({QStringLiteral("address")},
        {{QStringLiteral("address [N]"), QStringLiteral("the board's bus address (0-999)")}},
        [this](const QStringList &args) {
            if (!args.isEmpty()) {
                // Accepts 0 as well as 1 to MaxAddress. The new address takes effect at once, with
                // no acknowledgement at the old one.
                const std::optional<int> a = C::number(args[0], 0, MaxAddress);
                if (!a)
                    return QStringLiteral("usage: address [0-999]");
                m_address = quint16(*a);
            }
            return QStringLiteral("board address %1").arg(m_address);
        });
    commands.add({QStringLiteral("mode")},
        {{QStringLiteral("mode [1-6]"),
            QStringLiteral("the board's operating mode: 1-3 send 3 speeds, 4-6 a setpoint")}},
        [this](const QStringList &args) {
            if (!args.isEmpty()) {
                // Only modes 1 to 6 are accepted here.
                const std::optional<int> m = C::number(args[0], 1, 6);
                if (!m)
                    return QStringLiteral("usage: mode [1-6]");
                m_mode = *m;
            }
            return modeText(m_mode);
        });
    commands.add({QStringLiteral("firmware")},
        {{QStringLiteral("firmware [MAJOR MINOR [TEXT]]"),
            QStringLiteral("version and identification text the board reports")}},
        [this](const QStringList &args) {
            // Both numbers are parsed only when at least two arguments are given; otherwise both
            // stay empty and only the current firmware is shown.
            const std::optional<int> major
                = args.size() >= 2 ? C::number(args[0], 0, 255) : std::nullopt;
            const std::optional<int> minor
                = args.size() >= 2 ? C::number(args[1], 0, 255) : std::nullopt;
            // Arguments from the third onward are joined with single spaces as Latin-1. "firmware
            // 2 0 MY BOARD" gives major 2, minor 0 and the 8-byte text "MY BOARD".
            const QByteArray text = args.mid(2).join(QLatin1Char(' ')).toLatin1();
            // Refuses a lone argument, either number out of 0 to 255, or a text longer than one
            // answer frame can carry.
            if (args.size() == 1 || (!args.isEmpty() && (!major || !minor))
                || text.size() > MaxIdentification)
                return QStringLiteral("usage: firmware [MAJOR MINOR [TEXT]] (0-255, TEXT up to "
                                      "%1 characters)")
                    .arg(MaxIdentification);
            // Passing the check with major set means minor is set too. With exactly two arguments
            // the current identification is kept.
            if (major)
                setFirmware({quint8(*major), quint8(*minor),
                    args.size() > 2 ? text : m_firmware.identification});
            return firmwareText(*this);
        });
    commands.add({QStringLiteral("counters")},
        {{QStringLiteral("counters"), QStringLiteral("the nine status counters")}},
        [this](const QStringList &) { return countersText(*this); });
    commands.add({QStringLiteral("counter")},
        {{QStringLiteral("counter I VALUE"), QStringLiteral("set counter I (0-8)")}},
        [this](const QStringList &args) {
            // Exactly two arguments: an index 0 to CounterCount-1 and a value 0 to 65535.
            const std::optional<int> index
                = args.size() == 2 ? C::number(args[0], 0, CounterCount - 1) : std::nullopt;
            const std::optional<int> value
                = args.size() == 2 ? C::number(args[1], 0, 0xFFFF) : std::nullopt;
            if (!index || !value)
                return QStringLiteral("usage: counter I VALUE (I 0-8, VALUE 0-65535)");
            setCounter(*index, quint16(*value));
            return countersText(*this);
        });
    commands.add({QStringLiteral("transmitted")},
        {{QStringLiteral("transmitted"), QStringLiteral("what the board was asked to transmit")}},
        [this](const QStringList &) { return transmittedText(*this); });
    commands.add({QStringLiteral("deleted")},
        {{QStringLiteral("deleted"),
            QStringLiteral("the deletes the board carried out, in order")}},
        [this](const QStringList &) { return deletedText(*this); });
    commands.add({QStringLiteral("program")},
        {{QStringLiteral("program [application|bootloader]"),
             QStringLiteral("what the board runs now (the bootloader: see boot)")},
            {QStringLiteral("program reset application|bootloader"),
                QStringLiteral("what a software reset starts")}},
        [this](const QStringList &args) {
            // "reset" is matched case-sensitively, unlike the program name after it.
            const bool afterReset = !args.isEmpty() && args[0] == QLatin1String("reset");
            const QStringList rest = afterReset ? args.mid(1) : args;
            const std::optional<Program> p
                = rest.size() == 1 ? programNamed(rest[0]) : std::nullopt;
            // "program reset" with no name is refused; a bare "program" only reports.
            if (rest.size() > 1 || (rest.size() == 1 && !p) || (afterReset && !p))
                return QStringLiteral("usage: program [application|bootloader] | program reset "
                                      "application|bootloader");
            // "program reset X" only chooses what a later reset starts. "program X" starts X at
            // once through setProgram, even when X is already running.
            if (p && afterReset)
                m_programAfterReset = *p;
            else if (p)
                setProgram(*p);
            return QStringLiteral("runs the %1; a software reset starts the %2")
                .arg(programName(m_program), programName(m_programAfterReset));
        });
}

} // namespace sim
