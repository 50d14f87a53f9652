#include "station/StationRun.h"

#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "commands/CommandMemory.h"
#include "link/BoardLink.h"
#include "platform/OperationProgress.h"
#include "platform/SerialPort.h"
#include "upgrade/FirmwareUpgrade.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

Verdict verdictOf(StopCause cause)
{
    if (cause == StopCause::Cancelled)
        return Verdict::Aborted;
    return isLinkFailure(cause) ? Verdict::Error : Verdict::Fail;
}

// Where two frames first differ; -1 when they are equal.
qsizetype firstDifference(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? -1 : n;
}

// A command as the line knows it: the button's name from the load and the
// index it is stored at, "KEY_POWER (1)"; the index alone when it has no name.
QString buttonText(const QString &name, int index)
{
    return name.isEmpty() ? QStringLiteral("command %1").arg(index)
                          : QStringLiteral("%1 (%2)").arg(name).arg(index);
}

QString buttonText(const QList<IrCommand> &commands, int index)
{
    for (const IrCommand &c : commands) {
        if (c.index == index)
            return buttonText(c.name, index);
    }
    return buttonText(QString(), index);
}

} // namespace

StationRun::StationRun(const Recipe &recipe, BoardLink &link, SerialPort &boardPort,
    OperationProgress &progress, QObject *parent)
    : QObject(parent)
    , m_recipe(recipe)
    , m_link(link)
    , m_port(boardPort)
    , m_progress(progress)
{ }

StationRecord StationRun::unreached(
    const Recipe &recipe, const StationIdentity &who, const QString &message)
{
    StationRecord r;
    r.serial = who.serial;
    r.station = who.station;
    r.operatorName = who.operatorName;
    r.port = who.port;
    r.recipeName = recipe.name;
    r.recipeHash = recipe.sha256;
    r.recipePath = recipe.path;
    for (const RecipeFile &f : recipe.files)
        r.files.insert(f.path, f.sha256);
    r.start = QDateTime::currentDateTimeUtc();
    r.end = r.start;
    r.outcome = Verdict::Error;
    r.failure = message;
    int number = 0;
    for (const RecipeStep &step : recipe.steps) {
        StepRecord s;
        s.number = ++number;
        s.kind = step.kindName;
        s.line = step.line;
        s.parameters = step.parameters;
        s.verdict = Verdict::Skipped;
        r.steps << s;
    }
    return r;
}

StationRecord StationRun::run(const StationIdentity &who)
{
    StationRecord record = unreached(m_recipe, who, QString());
    record.start = QDateTime::currentDateTimeUtc();
    m_link.setAddressSource([this] { return m_address; });
    bool stop = false;
    bool wasAborted = false;
    for (int i = 0; i < m_recipe.steps.size() && !stop; ++i) {
        const RecipeStep &step = m_recipe.steps[i];
        StepRecord &s = record.steps[i];
        if (aborted()) {
            wasAborted = true;
            break;
        }
        QElapsedTimer timer;
        timer.start();
        Attempt result;
        for (int tried = 0; tried <= step.retries; ++tried) {
            s.retries = tried;
            emit stepStarted(s.number, s.kind, tried + 1);
            result = attempt(step);
            if (result.verdict == Verdict::Pass || result.verdict == Verdict::Aborted)
                break;
            if (aborted()) {
                result.verdict = Verdict::Aborted;
                break;
            }
        }
        s.durationMs = timer.elapsed();
        s.verdict = result.verdict;
        s.message = result.message;
        s.measurements = result.measurements;
        s.limits = result.limits;
        emit stepFinished(s);
        if (result.verdict == Verdict::Pass)
            continue;
        if (record.failure.isEmpty())
            record.failure
                = QStringLiteral("step %1 (%2): %3").arg(s.number).arg(s.kind, s.message);
        if (result.verdict == Verdict::Aborted) {
            wasAborted = true;
            stop = true;
        } else if (!step.continueOnFailure) {
            stop = true;
        }
    }
    bool error = false;
    bool fail = false;
    for (const StepRecord &s : record.steps) {
        error = error || s.verdict == Verdict::Error;
        fail = fail || s.verdict == Verdict::Fail;
    }
    record.outcome = wasAborted ? Verdict::Aborted
        : error                 ? Verdict::Error
        : fail                  ? Verdict::Fail
                                : Verdict::Pass;
    if (wasAborted && record.failure.isEmpty())
        record.failure = QStringLiteral("aborted by the operator");
    // What firmware the board carries, unless a step read it already or the
    // board cannot be asked any more.
    if (!m_identified && !wasAborted && !error && m_port.isOpen()) {
        StatusConditions status(m_link);
        const Outcome<BoardIdentification> id = status.readIdentification();
        if (id) {
            m_identification = id->name.trimmed();
            m_version = QStringLiteral("%1.%2").arg(id->major).arg(id->minor);
        }
    }
    record.identification = m_identification;
    record.version = m_version;
    record.end = QDateTime::currentDateTimeUtc();
    return record;
}

StationRun::Attempt StationRun::stopped(const Stopped &stop, QJsonObject measurements) const
{
    Attempt a;
    a.verdict = verdictOf(stop.cause);
    a.message = stop.message.isEmpty() ? stopCauseName(stop.cause) : stop.message;
    measurements.insert(QStringLiteral("cause"), stopCauseName(stop.cause));
    if (stop.index >= 0)
        measurements.insert(QStringLiteral("index"), stop.index);
    if (stop.block >= 0)
        measurements.insert(QStringLiteral("block"), stop.block);
    a.measurements = measurements;
    return a;
}

bool StationRun::reopen(const QString &settings, QString *error)
{
    m_port.close();
    m_port.setSettings(settings);
    if (m_port.open())
        return true;
    *error = m_port.errorString();
    return false;
}

StationRun::Attempt StationRun::attempt(const RecipeStep &step)
{
    BoardAdministration administration(m_link);
    StatusConditions status(m_link);
    CommandMemory memory(m_link);
    if (!m_port.isOpen())
        return stopped(Stopped{step.kindName, -1, -1, StopCause::PortClosed, QString()});
    switch (step.kind) {
    case StepKind::Upgrade:
        return upgrade(step);
    case StepKind::SetAddress: {
        const Outcome<Done> done = administration.setBoardAddress(step.number);
        if (!done)
            return stopped(done.stopped());
        m_address = step.number;
        return {};
    }
    case StepKind::SetMode: {
        const Outcome<Done> done = administration.writeBoardMode(step.number);
        return done ? Attempt{} : stopped(done.stopped());
    }
    case StepKind::SetBaud: {
        const Outcome<Done> done = administration.setBoardBaudRate(
            BoardAdministration::speedIndexOfBaud(step.number).value_or(0));
        if (!done)
            return stopped(done.stopped());
        // The board talks at its new speed from now on; so does the port.
        QString error;
        if (!reopen(QStringLiteral("%1,n,8,1").arg(step.number), &error))
            return stopped(Stopped{step.kindName, -1, -1, StopCause::PortClosed, error});
        return {};
    }
    case StepKind::FactoryConfig: {
        const Outcome<Done> done = status.restoreFactoryConfiguration();
        return done ? Attempt{} : stopped(done.stopped());
    }
    case StepKind::Erase: {
        const Outcome<Done> done = memory.deleteCommand(255);
        return done ? Attempt{} : stopped(done.stopped());
    }
    case StepKind::Load:
        return load(step);
    case StepKind::VerifyMemory:
        return verifyMemory(step);
    case StepKind::VerifyIr:
        return verifyIr(step);
    case StepKind::Counters:
        return counters(step);
    case StepKind::Info:
        return info(step);
    }
    return {};
}

StationRun::Attempt StationRun::upgrade(const RecipeStep &step)
{
    FirmwareUpgrade upgrade(m_link);
    const QString ownSettings = m_port.settings();
    const Outcome<Done> reset = upgrade.resetIntoBootloader();
    if (!reset)
        return stopped(reset.stopped());
    QString error;
    // Whatever happens, the port goes back to the board's own speed.
    auto back = [&](Attempt a) {
        QString e;
        if (!reopen(ownSettings, &e) && a.verdict == Verdict::Pass)
            return stopped(Stopped{step.kindName, -1, -1, StopCause::PortClosed, e});
        return a;
    };
    if (!reopen(FirmwareUpgrade::bootloaderSettings, &error))
        return back(stopped(Stopped{step.kindName, -1, -1, StopCause::PortClosed, error}));
    const Outcome<BootloaderIdentity> identity = upgrade.identifyBootloader();
    if (!identity)
        return back(stopped(identity.stopped()));
    QJsonObject measurements{{QStringLiteral("processor"), identity->processorName},
        {QStringLiteral("bootloader"), identity->firmwareVersion}};
    if (identity->processorName != step.processor) {
        Attempt a;
        a.verdict = Verdict::Fail;
        a.message = QStringLiteral("the bootloader reports %1, the recipe's HEX is for %2")
                        .arg(identity->processorName, step.processor);
        a.measurements = measurements;
        a.limits.insert(QStringLiteral("processor"), step.processor);
        return back(a);
    }
    const Outcome<UpgradeDone> run = upgrade.runFirmwareUpgrade(step.hexPath, m_progress);
    if (!run)
        return back(stopped(run.stopped(), measurements));
    measurements.insert(QStringLiteral("blocks"), run->blocks);
    Attempt a;
    a.measurements = measurements;
    a.limits.insert(QStringLiteral("processor"), step.processor);
    return back(a);
}

StationRun::Attempt StationRun::load(const RecipeStep &step)
{
    CommandMemory memory(m_link);
    int stored = 0;
    ProgressScope scope(
        m_progress, m_link.busy(), QStringLiteral("Scrittura comandi"), int(step.commands.size()));
    for (const IrCommand &command : step.commands) {
        if (scope.cancelled() || aborted()) {
            return stopped(Stopped{step.kindName, command.index, -1, StopCause::Cancelled,
                               QStringLiteral("aborted after %1 command(s)").arg(stored)},
                QJsonObject{{QStringLiteral("stored"), stored}});
        }
        const Outcome<Done> written = memory.writeCommand(command);
        if (!written) {
            // Which button the board did not take, and how far the load got.
            Stopped stop = written.stopped();
            stop.index = command.index;
            stop.message
                = QStringLiteral("%1 not stored: %2; %3 of %4 command(s) stored")
                      .arg(buttonText(command.name, command.index),
                          stop.message.isEmpty() ? stopCauseName(stop.cause) : stop.message)
                      .arg(stored)
                      .arg(step.commands.size());
            return stopped(stop, QJsonObject{{QStringLiteral("stored"), stored}});
        }
        scope.advance(++stored);
    }
    Attempt a;
    a.measurements.insert(QStringLiteral("stored"), stored);
    a.limits.insert(QStringLiteral("stored"), int(step.commands.size()));
    return a;
}

StationRun::Attempt StationRun::verifyMemory(const RecipeStep &step)
{
    CommandMemory memory(m_link);
    QJsonArray mismatches;
    int compared = 0;
    for (const IrCommand &expected : step.commands) {
        if (aborted())
            return stopped(Stopped{step.kindName, expected.index, -1, StopCause::Cancelled,
                QStringLiteral("aborted")});
        const Outcome<IrCommand> read = memory.readCommand(expected.index);
        if (!read) {
            // An empty slot is a mismatch; the link failing is not.
            if (read.stopped().cause == StopCause::BoardSaidNo) {
                mismatches.append(QStringLiteral("%1: not stored")
                                      .arg(buttonText(expected.name, expected.index)));
                ++compared;
                continue;
            }
            return stopped(read.stopped(), QJsonObject{{QStringLiteral("compared"), compared}});
        }
        ++compared;
        QStringList differences;
        if (read->name != expected.name)
            differences
                << QStringLiteral("name \"%1\", expected \"%2\"").arg(read->name, expected.name);
        if (read->repeatMs != expected.repeatMs)
            differences << QStringLiteral("repeat %1 ms, expected %2")
                               .arg(read->repeatMs)
                               .arg(expected.repeatMs);
        if (read->carrierKHz != expected.carrierKHz)
            differences << QStringLiteral("carrier %1 kHz, expected %2")
                               .arg(read->carrierKHz)
                               .arg(expected.carrierKHz);
        const qsizetype at = firstDifference(read->frame, expected.frame);
        if (at >= 0)
            differences << QStringLiteral("frame differs at byte %1 (length %2, expected %3)")
                               .arg(at)
                               .arg(read->frame.size())
                               .arg(expected.frame.size());
        if (!differences.isEmpty())
            mismatches.append(QStringLiteral("%1: %2").arg(
                buttonText(expected.name, expected.index), differences.join(u", ")));
    }
    Attempt a;
    a.measurements.insert(QStringLiteral("compared"), compared);
    a.measurements.insert(QStringLiteral("mismatches"), mismatches);
    a.limits.insert(QStringLiteral("mismatches"), 0);
    if (!mismatches.isEmpty()) {
        a.verdict = Verdict::Fail;
        a.message = QStringLiteral("%1 of %2 command(s) differ from what was loaded; first: %3")
                        .arg(mismatches.size())
                        .arg(compared)
                        .arg(mismatches.first().toString());
    }
    return a;
}

StationRun::Attempt StationRun::verifyIr(const RecipeStep &step)
{
    Attempt a;
    if (!m_irLoopCheck) {
        a.verdict = Verdict::Error;
        a.message = irLoopMissingText;
        return a;
    }
    if (!m_receiverPort || !m_receiverPort->isOpen()) {
        a.verdict = Verdict::Error;
        a.message = QStringLiteral("verify-ir needs the receiver's port (--receiver-port)");
        return a;
    }
    IrLoopRequest request;
    request.indexes = step.indexes;
    request.expected = step.commands;
    request.timingToleranceUs = step.timingToleranceUs;
    request.timingTolerancePercent = step.timingTolerancePercent;
    request.carrierToleranceKHz = step.carrierToleranceKHz;
    request.aborted = m_aborted;
    const Outcome<QList<IrLoopVerdict>> verdicts = m_irLoopCheck(m_link, *m_receiverPort, request);
    if (!verdicts)
        return stopped(verdicts.stopped());
    QJsonArray list;
    int failed = 0;
    QString first;
    for (const IrLoopVerdict &v : *verdicts) {
        QJsonObject o = v.measurements;
        o.insert(QStringLiteral("index"), v.index);
        o.insert(QStringLiteral("passed"), v.passed);
        if (!v.message.isEmpty())
            o.insert(QStringLiteral("message"), v.message);
        list.append(o);
        if (!v.passed) {
            ++failed;
            if (first.isEmpty())
                first = QStringLiteral("%1: %2").arg(buttonText(step.commands, v.index), v.message);
        }
    }
    a.measurements.insert(QStringLiteral("commands"), list);
    a.limits.insert(QStringLiteral("timing_tolerance_us"), step.timingToleranceUs);
    a.limits.insert(QStringLiteral("timing_tolerance_percent"), step.timingTolerancePercent);
    a.limits.insert(QStringLiteral("carrier_tolerance_khz"), step.carrierToleranceKHz);
    if (failed > 0) {
        a.verdict = Verdict::Fail;
        a.message = QStringLiteral("%1 of %2 command(s) out of tolerance; first: %3")
                        .arg(failed)
                        .arg(verdicts->size())
                        .arg(first);
    }
    return a;
}

StationRun::Attempt StationRun::counters(const RecipeStep &step)
{
    StatusConditions status(m_link);
    const Outcome<Counters> read = status.readCounters();
    if (!read)
        return stopped(read.stopped());
    Attempt a;
    QJsonArray values;
    for (quint16 v : read->values)
        values.append(int(v));
    a.measurements.insert(QStringLiteral("counters"), values);
    QStringList outside;
    for (const CounterRange &range : step.ranges) {
        const qint64 value = read->values[size_t(range.counter - 1)];
        a.limits.insert(QString::number(range.counter), QJsonArray{range.min, range.max});
        if (value < range.min || value > range.max)
            outside << QStringLiteral("%1 = %2, expected %3 to %4")
                           .arg(StatusConditions::counterCaption(range.counter - 1))
                           .arg(value)
                           .arg(range.min)
                           .arg(range.max);
    }
    if (!outside.isEmpty()) {
        a.verdict = Verdict::Fail;
        a.message = outside.join(QStringLiteral("; "));
    }
    return a;
}

StationRun::Attempt StationRun::info(const RecipeStep &step)
{
    StatusConditions status(m_link);
    const Outcome<BoardIdentification> id = status.readIdentification();
    if (!id)
        return stopped(id.stopped());
    m_identification = id->name.trimmed();
    m_version = QStringLiteral("%1.%2").arg(id->major).arg(id->minor);
    m_identified = true;
    Attempt a;
    a.measurements.insert(QStringLiteral("identification"), m_identification);
    a.measurements.insert(QStringLiteral("version"), m_version);
    QStringList wrong;
    const auto check = [&](const char *what, const QString &pattern, const QString &value) {
        if (pattern.isEmpty())
            return;
        a.limits.insert(QString::fromLatin1(what), pattern);
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        if (!re.match(value).hasMatch())
            wrong << QStringLiteral("%1 \"%2\" does not match %3").arg(what, value, pattern);
    };
    check("identification", step.identificationPattern, m_identification);
    check("version", step.versionPattern, m_version);
    if (!wrong.isEmpty()) {
        a.verdict = Verdict::Fail;
        a.message = wrong.join(QStringLiteral("; "));
    }
    return a;
}
