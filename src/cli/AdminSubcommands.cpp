// The board administration, status conditions and firmware upgrade
// subcommands: what the administration panel, the status window and the
// upgrade window run.

#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "cli/BusScan.h"
#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "commands/CommandMemory.h"
#include "upgrade/FirmwareUpgrade.h"
#include "upgrade/HexImage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

namespace {

int done(CtlContext &c, const QString &text, const QJsonObject &json)
{
    c.out.line(text);
    c.out.document(json);
    return ExitCode::Done;
}

} // namespace

namespace handlers {

int info(CtlContext &c)
{
    const QString op = QStringLiteral("info");
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    StatusConditions status(c.bench.link());
    BoardAdministration administration(c.bench.link());
    CommandMemory memory(c.bench.link());

    const Outcome<BoardIdentification> id = status.readIdentification();
    if (!id)
        return c.out.stopped(id.stopped());
    const Outcome<int> mode = administration.readBoardMode();
    if (!mode)
        return c.out.stopped(mode.stopped());
    const Outcome<int> free = memory.freeMemory();
    if (!free)
        return c.out.stopped(free.stopped());
    const Outcome<Counters> counters = status.readCounters();
    if (!counters)
        return c.out.stopped(counters.stopped());

    const QString version = QStringLiteral("%1.%2").arg(id->major).arg(id->minor);
    c.out.line(QStringLiteral("identification\t%1").arg(id->name.trimmed()));
    c.out.line(QStringLiteral("version\t%1").arg(version));
    c.out.line(QStringLiteral("mode\t%1").arg(*mode));
    c.out.line(QStringLiteral("free\t%1%").arg(*free));
    QJsonArray values;
    for (int i = 0; i < StatusConditions::counterCount; ++i) {
        c.out.line(QStringLiteral("%1\t%2")
                       .arg(StatusConditions::counterCaption(i))
                       .arg(counters->values[size_t(i)]));
        values.append(int(counters->values[size_t(i)]));
    }
    c.out.document(QJsonObject{{QStringLiteral("address"), c.bench.address()},
        {QStringLiteral("identification"), id->name.trimmed()},
        {QStringLiteral("version"), version}, {QStringLiteral("mode"), *mode},
        {QStringLiteral("free"), *free}, {QStringLiteral("counters"), values}});
    return ExitCode::Done;
}

int setAddress(CtlContext &c)
{
    const QString op = QStringLiteral("set-address");
    const auto address = wholeNumber(c.options.args[0], 0, BoardAdministration::highestAddress);
    if (!address)
        return c.out.usage(op, BoardAdministration::addressWarningText());
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    // Two boards at one address answer over each other: the new address
    // must be free on the bus, unless --force says the operator knows.
    if (*address != c.bench.address() && !c.options.has(QStringLiteral("force"))) {
        OperationProgress quiet;
        const BusScanResult there = scanBus(c.bench.link(), quiet, *address, *address, 20);
        // The scan points the link at the address it asked; the change goes
        // to the board named on the command line.
        c.bench.link().setAddressSource([board = c.bench.address()] { return board; });
        if (there.portClosed)
            return c.out.stopped({op, -1, -1, StopCause::PortClosed, QString()});
        if (!there.boards.isEmpty())
            return c.out.stopped({op, -1, -1, StopCause::Refused,
                QStringLiteral("l'indirizzo %1 è già di un'altra scheda (%2): nulla cambiato; "
                               "--force per assegnarlo comunque")
                    .arg(*address)
                    .arg(there.boards.first().identification)});
    }
    BoardAdministration administration(c.bench.link());
    const Outcome<Done> set = administration.setBoardAddress(*address);
    if (!set)
        return c.out.stopped(set.stopped());
    return done(c, BoardAdministration::addressTakenText(*address),
        QJsonObject{{QStringLiteral("address"), *address}});
}

int setMode(CtlContext &c)
{
    const QString op = QStringLiteral("set-mode");
    const auto mode = wholeNumber(
        c.options.args[0], BoardAdministration::firstMode, BoardAdministration::lastMode);
    if (!mode)
        return c.out.usage(op, BoardAdministration::modeOutOfRangeText());
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    BoardAdministration administration(c.bench.link());
    const Outcome<Done> set = administration.writeBoardMode(*mode);
    if (!set)
        return c.out.stopped(set.stopped());
    return done(
        c, QStringLiteral("mode %1").arg(*mode), QJsonObject{{QStringLiteral("mode"), *mode}});
}

int setBaud(CtlContext &c)
{
    const QString op = QStringLiteral("set-baud");
    const auto baud = wholeNumber(c.options.args[0], 1, 4000000);
    const std::optional<int> speedIndex
        = baud ? BoardAdministration::speedIndexOfBaud(*baud) : std::nullopt;
    if (!speedIndex)
        return c.out.usage(
            op, QStringLiteral("the board's speed must be one of 9600 19200 38400 57600 115200"));
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    BoardAdministration administration(c.bench.link());
    const Outcome<Done> set = administration.setBoardBaudRate(*speedIndex);
    if (!set)
        return c.out.stopped(set.stopped());
    return done(c, BoardAdministration::baudRateTakenText(*speedIndex),
        QJsonObject{{QStringLiteral("baud"), *baud}});
}

int reset(CtlContext &c)
{
    const QString op = QStringLiteral("reset");
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    BoardAdministration administration(c.bench.link());
    const Outcome<Done> sent = administration.resetBoard();
    if (!sent)
        return c.out.stopped(sent.stopped());
    return done(c, QStringLiteral("reset sent"), QJsonObject{{QStringLiteral("reset"), true}});
}

int factoryConfig(CtlContext &c)
{
    const QString op = QStringLiteral("factory-config");
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    StatusConditions status(c.bench.link());
    const Outcome<Done> restored = status.restoreFactoryConfiguration();
    if (!restored)
        return c.out.stopped(restored.stopped());
    return done(c, StatusConditions::factoryConfigurationText(),
        QJsonObject{{QStringLiteral("factory_configuration"), true}});
}

int counter(CtlContext &c)
{
    const QString op = QStringLiteral("counter");
    const auto index = wholeNumber(c.options.args[0], 1, StatusConditions::counterCount);
    if (!index)
        return c.out.usage(
            op, QStringLiteral("the counter is 1 to %1").arg(StatusConditions::counterCount));
    const std::optional<qint64> value = StatusConditions::parseCounterEntry(c.options.args[1]);
    if (!value)
        return c.out.usage(op, StatusConditions::notNumericText());
    if (*value < 0 || *value > StatusConditions::highestCounterValue)
        return c.out.usage(op, StatusConditions::outOfRangeText());
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    StatusConditions status(c.bench.link());
    const Outcome<Done> written = status.writeCounter(*index - 1, *value);
    if (!written)
        return c.out.stopped(written.stopped());
    return done(c,
        QStringLiteral("%1\t%2").arg(StatusConditions::counterCaption(*index - 1)).arg(*value),
        QJsonObject{{QStringLiteral("counter"), *index}, {QStringLiteral("value"), *value}});
}

int upgrade(CtlContext &c)
{
    const QString op = FirmwareUpgrade::upgradeOperation;
    const QString hexPath = c.options.args[0];
    // A file that cannot be read, or is no Intel HEX at all, is refused
    // before the board is reset into its bootloader.
    QFile file(hexPath);
    if (!file.open(QIODevice::ReadOnly))
        return c.out.stopped({op, -1, -1, StopCause::FileError, file.errorString()});
    const QByteArray start = file.read(1);
    if (start != ":")
        return c.out.badInput(op, QStringLiteral("%1 is not an Intel HEX file").arg(hexPath));
    file.close();
    // Every line is read and its checksum checked before the board is reset
    // into its bootloader: a damaged file must not leave it there. The part
    // is not known yet, so the widest program memory is the frame; what the
    // part cannot hold is refused once the bootloader has named it.
    {
        auto image = std::make_unique<FirmwareImage>();
        const HexTarget widest{
            QStringLiteral("PIC18"), firmwareImageSize - 1, int(programSpaceEnd)};
        const Outcome<Done> checked = loadHexImage(hexPath, widest, *image);
        if (!checked && checked.stopped().message == hexReadErrorText())
            return c.out.badInput(
                op, QStringLiteral("%1: %2 (nothing was sent)").arg(hexPath, hexReadErrorText()));
    }
    if (!c.bench.openBoard(op))
        return ExitCode::PortUnavailable;
    FirmwareUpgrade upgrade(c.bench.link());
    QString portProblem;
    QObject::connect(&upgrade, &FirmwareUpgrade::portOpenFailed, &upgrade,
        [&](const QString &text) { portProblem = text; });
    const Outcome<Done> reset = upgrade.resetIntoBootloader();
    if (!reset)
        return c.out.stopped(reset.stopped());
    // The bootloader talks at its own speed.
    SerialPort &port = c.bench.boardPort();
    port.close();
    port.setSettings(FirmwareUpgrade::bootloaderSettings);
    if (!port.open())
        return c.out.portUnavailable(op, port.errorString());
    const Outcome<BootloaderIdentity> identity = upgrade.identifyBootloader();
    if (!identity)
        return c.out.stopped(identity.stopped());
    c.out.note(QStringLiteral("bootloader %1, processor %2")
                   .arg(identity->firmwareVersion, identity->processorName));
    // Progress in 64-byte blocks from the application's start, not in
    // addresses as the window's bar: "progress 480/480" when done.
    c.bench.setProgressMap([](int value, int maximum) {
        const int blocks = (maximum + 1 - applicationStartAddress) / 64;
        return std::pair{qBound(0, (value - applicationStartAddress) / 64 + 1, blocks), blocks};
    });
    const Outcome<UpgradeDone> run = upgrade.runFirmwareUpgrade(hexPath, c.bench.progress());
    if (!portProblem.isEmpty())
        return c.out.portUnavailable(op, portProblem);
    if (!run) {
        // A script runs the upgrade again, not a window's button.
        Stopped stop = run.stopped();
        stop.message.replace(QStringLiteral("premi UPGRADE per riscriverla"),
            QStringLiteral("rilancia tevo7ctl upgrade per riscriverla"));
        if (stop.block >= 0)
            c.out.setErrorDetails(QJsonObject{{QStringLiteral("stopped_at_address"), stop.block}});
        return c.out.stopped(stop);
    }
    return done(c, run->message,
        QJsonObject{{QStringLiteral("blocks"), run->blocks},
            {QStringLiteral("processor"), run->partName},
            {QStringLiteral("message"), run->message}});
}

} // namespace handlers
