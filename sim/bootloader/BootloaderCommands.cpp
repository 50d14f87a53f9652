// The bootloader's console commands: the part it reports, its timing, its
// faults and its program memory.

#include "bootloader/Bootloader.h"
#include "console/ConsoleCommands.h"

#include <QFile>

namespace sim {

namespace {

using C = ConsoleCommands;

// "0x1F000" or "126976".
std::optional<quint32> addressArg(const QString &text)
{
    bool ok = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const qulonglong value = hex ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFF)
        return std::nullopt;
    return quint32(value);
}

QString faultText(const std::optional<quint32> &address)
{
    return address ? Bootloader::addressText(*address) : QStringLiteral("off");
}

QString modelsText()
{
    QStringList names;
    for (const PicModel &m : PicModel::all())
        names << m.name;
    return names.join(QLatin1Char(' '));
}

} // namespace

void Bootloader::declareCommands(ConsoleCommands &commands)
{
    const auto status = [this] {
        QString last;
        if (!m_blockWrites.isEmpty())
            last = QStringLiteral(", the last at %1").arg(addressText(m_blockWrites.last()));
        return QStringList{describe(),
            QStringLiteral("bootloader flash %1 ms per block, fail at %2, silent at %3%4%5")
                .arg(m_flashMs)
                .arg(faultText(m_failAt), faultText(m_silentAt),
                    m_hung ? QStringLiteral(" (hangs now)") : QString(),
                    m_shortAt ? QStringLiteral(", short answer at %1").arg(faultText(m_shortAt))
                              : QString()),
            QStringLiteral("bootloader start %1, %2 block request(s)%3")
                .arg(m_startBytes ? spaced(*m_startBytes) : QStringLiteral("not received"))
                .arg(m_blockWrites.size())
                .arg(last)};
    };
    commands.addStatus(status);
    commands.add({QStringLiteral("boot")},
        {{QStringLiteral("boot"), QStringLiteral("the bootloader: part, version, faults, blocks")},
            {QStringLiteral("boot model [NAME]"),
                QStringLiteral("the PIC18 part, a new erased one; without NAME the list")},
            {QStringLiteral("boot id WORD"),
                QStringLiteral("device id word to report, bits 0-4 the revision: 0x1087")},
            {QStringLiteral("boot revision N"), QStringLiteral("the part's revision (0-31)")},
            {QStringLiteral("boot version MAJOR MINOR"),
                QStringLiteral("the bootloader's version (default 1 5)")},
            {QStringLiteral("boot flash MS"),
                QStringLiteral("time to flash and verify a block before its answer (default %1)")
                    .arg(DefaultFlashMs)},
            {QStringLiteral("boot fail ADDRESS|off"),
                QStringLiteral("the block at ADDRESS fails its verification until off")},
            {QStringLiteral("boot silent ADDRESS|off"),
                QStringLiteral("hang at the block at ADDRESS: no answers until off or a reset")},
            {QStringLiteral("boot short ADDRESS|off"),
                QStringLiteral("the block at ADDRESS is answered without its result until off")},
            {QStringLiteral("boot leave"),
                QStringLiteral("leave the bootloader for the application")},
            {QStringLiteral("boot erase"), QStringLiteral("erase the program memory")},
            {QStringLiteral("boot dump FILE"),
                QStringLiteral("write the program memory as an Intel HEX file")}},
        [this, status](const QStringList &args) {
            const QString what = args.value(0).toLower();
            const QStringList rest = args.mid(1);
            if (what.isEmpty())
                return status().join(QLatin1Char('\n'));
            if (what == QLatin1String("model")) {
                if (rest.isEmpty())
                    return QStringLiteral("%1; models: %2").arg(describe(), modelsText());
                const PicModel *m = rest.size() == 1 ? PicModel::named(rest[0]) : nullptr;
                if (!m)
                    return QStringLiteral("usage: boot model [%1]").arg(modelsText());
                setModel(*m);
                return describe();
            }
            if (what == QLatin1String("id")) {
                const std::optional<quint32> word
                    = rest.size() == 1 ? addressArg(rest[0]) : std::nullopt;
                if (!word || *word > 0xFFFF)
                    return QStringLiteral("usage: boot id WORD (0-0xFFFF)");
                setDeviceIdWord(quint16(*word));
                return describe();
            }
            if (what == QLatin1String("revision")) {
                const std::optional<int> r
                    = rest.size() == 1 ? C::number(rest[0], 0, RevisionMask) : std::nullopt;
                if (!r)
                    return QStringLiteral("usage: boot revision N (0-31)");
                setRevision(*r);
                return describe();
            }
            if (what == QLatin1String("version")) {
                const std::optional<int> major
                    = rest.size() == 2 ? C::number(rest[0], 0, 255) : std::nullopt;
                const std::optional<int> minor
                    = rest.size() == 2 ? C::number(rest[1], 0, 255) : std::nullopt;
                if (!major || !minor)
                    return QStringLiteral("usage: boot version MAJOR MINOR (0-255)");
                setVersion({quint8(*major), quint8(*minor)});
                return describe();
            }
            if (what == QLatin1String("flash")) {
                const std::optional<int> ms
                    = rest.size() == 1 ? C::number(rest[0], 0, MaxFlashMs) : std::nullopt;
                if (!ms)
                    return QStringLiteral("usage: boot flash MS (0-%1)").arg(MaxFlashMs);
                setFlashMs(*ms);
                return QStringLiteral("bootloader flash %1 ms per block").arg(m_flashMs);
            }
            if (what == QLatin1String("fail") || what == QLatin1String("silent")
                || what == QLatin1String("short")) {
                const bool off = rest.size() == 1 && rest[0].toLower() == QLatin1String("off");
                const std::optional<quint32> address
                    = rest.size() == 1 && !off ? addressArg(rest[0]) : std::nullopt;
                if (!off && !address)
                    return QStringLiteral("usage: boot %1 ADDRESS|off").arg(what);
                if (what == QLatin1String("fail"))
                    setFailAt(address);
                else if (what == QLatin1String("short"))
                    setShortAt(address);
                else
                    setSilentAt(address);
                return status().at(1);
            }
            if (what == QLatin1String("leave") && rest.isEmpty()) {
                if (m_board.program() != Board::Program::Bootloader)
                    return QStringLiteral("the bootloader is not running");
                leave();
                return QStringLiteral("the application runs");
            }
            if (what == QLatin1String("erase") && rest.isEmpty()) {
                erase();
                return describe() + QStringLiteral(", erased");
            }
            if (what == QLatin1String("dump")) {
                if (rest.size() != 1)
                    return QStringLiteral("usage: boot dump FILE");
                QFile file(rest[0]);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return QStringLiteral("cannot write %1: %2").arg(rest[0], file.errorString());
                file.write(intelHex());
                return QStringLiteral("program memory (%1 bytes) written to %2 as Intel HEX")
                    .arg(m_memory.size())
                    .arg(rest[0]);
            }
            return QStringLiteral("usage: boot [model|id|revision|version|flash|fail|silent|"
                                  "short|leave|erase|dump] ...");
        });
}

} // namespace sim
