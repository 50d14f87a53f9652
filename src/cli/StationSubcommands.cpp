// The production station on the command line: a recipe run on one board or
// on several at once (a thread and a port each), and the history of the
// records.

#include "cli/ExitCode.h"
#include "cli/Handlers.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "platform/QtClock.h"
#include "platform/QtSerialPort.h"
#include "station/RecordFiles.h"
#include "station/RecordStore.h"
#include "station/StationRun.h"
#include "station/StationSession.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <memory>

namespace {

const QString settingsGroup = QStringLiteral("Settings");

struct BoardOrder
{
    QString serial;
    QString portText; // as given
    QString device; // the device it stands for
    QString receiverText;
    QString receiverDevice;
    QString recordedPort; // "COMn (/dev/...)" or an absolute path
};

// What one board's run left: its record and where the record went.
struct BoardResult : RecordDelivery
{
    StationRecord record;
};

// Everything a board's thread needs, fixed before the threads start.
struct RunSetup
{
    const Recipe *recipe = nullptr;
    DatabaseUrl database;
    QString reportDir;
    QString station;
    QString operatorName;
    QString boardSettings;
    QString receiverSettings;
    int address = 1;
    LinkProtocol protocol = LinkProtocol::Binary;
    int endCode = 13;
    std::optional<int> gateway;
    bool quiet = false;
};

QMutex printLock;

void progressLine(const RunSetup &setup, const QString &text)
{
    if (setup.quiet)
        return;
    QMutexLocker lock(&printLock);
    std::fputs((text + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// The device a port argument stands for, as the rest of tevo7ctl reads it.
QString deviceOf(CtlContext &c, const QString &text)
{
    static const QRegularExpression com(
        QStringLiteral("^COM([0-9]{1,5})$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(text);
    if (m.hasMatch())
        return c.bench.portDirectory().deviceFor(m.captured(1).toInt());
    return CtlBench::deviceOfPath(text);
}

// The device as a file: the serial library reads a bare name as one under /dev.
QString absoluteDevice(const QString &device)
{
    if (!device.contains(u'/'))
        return QStringLiteral("/dev/") + device;
    return QFileInfo(device).absoluteFilePath();
}

// How a record names a port: a bench that reads it later needs the device,
// not a name relative to where the command ran.
QString recordedPort(const QString &text, const QString &device)
{
    if (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !text.contains(u'/'))
        return QStringLiteral("%1 (%2)").arg(text.toUpper(), absoluteDevice(device));
    return absoluteDevice(device);
}

// Two names of one device (a link and its target) are one port.
QString sameDeviceKey(const QString &device)
{
    const QFileInfo info(absoluteDevice(device));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Writes the record to the files and the database, or the spool.
void keepRecord(const RunSetup &setup, BoardResult &result)
{
    RecordSpool spool;
    static_cast<RecordDelivery &>(result)
        = StationSession::keepRecord(result.record, setup.database, setup.reportDir, spool);
}

BoardResult runBoard(const RunSetup &setup, const BoardOrder &order)
{
    BoardResult result;
    const StationIdentity who{order.serial, setup.station, setup.operatorName, order.recordedPort};
    QtClock clock;
    LinkIndicators indicators;
    OperationProgress progress;
    ScriptBusy busy(progress);
    const QString device = order.device;
    QtSerialPort port([device](int) { return device; });
    port.setSettings(setup.boardSettings);
    if (!port.open()) {
        result.record = StationRun::unreached(*setup.recipe, who,
            QStringLiteral("Impossibile aprire %1: %2").arg(order.portText, port.errorString()));
        progressLine(setup, QStringLiteral("%1: %2").arg(order.serial, result.record.failure));
        keepRecord(setup, result);
        return result;
    }
    std::unique_ptr<QtSerialPort> receiver;
    if (!order.receiverDevice.isEmpty()) {
        const QString r = order.receiverDevice;
        receiver = std::make_unique<QtSerialPort>([r](int) { return r; });
        receiver->setSettings(setup.receiverSettings);
        if (!receiver->open()) {
            result.record = StationRun::unreached(*setup.recipe, who,
                QStringLiteral("Impossibile aprire %1: %2")
                    .arg(order.receiverText, receiver->errorString()));
            progressLine(setup, QStringLiteral("%1: %2").arg(order.serial, result.record.failure));
            keepRecord(setup, result);
            return result;
        }
    }
    BoardLink link(port, clock, indicators, &busy);
    link.setProtocol(setup.protocol);
    link.setEndCode(setup.endCode);
    if (setup.gateway) {
        link.setGatewayAddress(*setup.gateway);
        link.setGatewayMode(true);
    }
    StationRun run(*setup.recipe, link, port, progress);
    run.setBoardAddress(setup.address);
    run.setReceiverPort(receiver.get());
    run.setAbortCheck([] { return ScriptBusy::interrupted(); });
    const int total = int(setup.recipe->steps.size());
    QObject::connect(
        &run, &StationRun::stepStarted, &run, [&](int number, const QString &kind, int attempt) {
            progressLine(setup,
                QStringLiteral("%1: step %2/%3 %4%5")
                    .arg(order.serial)
                    .arg(number)
                    .arg(total)
                    .arg(kind,
                        attempt > 1 ? QStringLiteral(" (attempt %1)").arg(attempt) : QString()));
        });
    QObject::connect(&run, &StationRun::stepFinished, &run, [&](const StepRecord &step) {
        progressLine(setup,
            QStringLiteral("%1: step %2/%3 %4 %5 %6 ms%7")
                .arg(order.serial)
                .arg(step.number)
                .arg(total)
                .arg(step.kind, verdictName(step.verdict))
                .arg(step.durationMs)
                .arg(step.message.isEmpty() ? QString() : QStringLiteral(": ") + step.message));
    });
    result.record = run.run(who);
    port.close();
    if (receiver)
        receiver->close();
    keepRecord(setup, result);
    return result;
}

std::optional<DatabaseUrl> databaseOf(CtlContext &c, QString *error)
{
    const QString text = c.options.value(QStringLiteral("db"));
    if (text.isEmpty())
        return StationSession::configuredDatabase(c.bench.settings(), error);
    return DatabaseUrl::parse(text, error);
}

void warn(const QString &text)
{
    QMutexLocker lock(&printLock);
    std::fputs((text + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int stationRun(CtlContext &c)
{
    const QString op = QStringLiteral("station run");
    if (c.options.args.size() != 2)
        return c.out.usage(op,
            QStringLiteral("tevo7ctl station run RECIPE --serial SN "
                           "--port PORT | --board SERIAL:PORT..."));
    const RecipeLoad recipe = RecipeReader::load(c.options.args[1]);
    if (!recipe)
        return c.out.usage(op, recipe.error().text());

    QList<BoardOrder> orders;
    const QStringList boards = c.options.values(QStringLiteral("board"));
    if (!boards.isEmpty()) {
        if (c.options.has(QStringLiteral("serial")))
            return c.out.usage(
                op, QStringLiteral("--board takes the place of --serial and --port"));
        for (const QString &b : boards) {
            const int colon = int(b.lastIndexOf(u':'));
            BoardOrder o;
            if (colon > 0) {
                o.serial = b.left(colon);
                o.portText = b.mid(colon + 1).section(u',', 0, 0);
                o.receiverText = b.mid(colon + 1).section(u',', 1);
            }
            if (o.serial.isEmpty() || o.portText.isEmpty())
                return c.out.usage(
                    op, QStringLiteral("--board %1: expected SERIAL:PORT[,RECEIVER_PORT]").arg(b));
            orders << o;
        }
    } else {
        if (!c.options.has(QStringLiteral("serial")))
            return c.out.usage(op, QStringLiteral("station run needs --serial SN (or --board)"));
        if (!c.options.has(QStringLiteral("port")))
            return c.out.usage(op, QStringLiteral("station run needs --port PORT (or --board)"));
        orders << BoardOrder{c.options.value(QStringLiteral("serial")),
            c.options.value(QStringLiteral("port")), QString(),
            c.options.value(QStringLiteral("receiver-port")), QString(), QString()};
    }
    // Pre-flight: everything that needs no board is checked for every board
    // before the first request goes to any of them.
    const int irStep = recipe->firstStepOf(StepKind::VerifyIr);
    QStringList serials;
    QHash<QString, QString> users; // device -> who has it, as given
    for (BoardOrder &o : orders) {
        const QString problem = serialNumberProblem(o.serial);
        if (!problem.isEmpty())
            return c.out.usage(op, problem);
        if (serials.contains(o.serial))
            return c.out.usage(op, QStringLiteral("serial number %1 given twice").arg(o.serial));
        serials << o.serial;
        if (irStep > 0 && o.receiverText.isEmpty())
            return c.out.usage(op,
                QStringLiteral("%1: step %2 (verify-ir) needs the receiver's port: "
                               "--receiver-port PORT, or --board %1:PORT,RECEIVER_PORT")
                    .arg(o.serial)
                    .arg(irStep));
        o.device = deviceOf(c, o.portText);
        o.recordedPort = recordedPort(o.portText, o.device);
        if (!o.receiverText.isEmpty())
            o.receiverDevice = deviceOf(c, o.receiverText);
        const QList<std::pair<QString, QString>> uses{
            {o.device, QStringLiteral("%1's board port %2").arg(o.serial, o.portText)},
            {o.receiverDevice,
                QStringLiteral("%1's receiver port %2").arg(o.serial, o.receiverText)}};
        for (const auto &[device, use] : uses) {
            if (device.isEmpty())
                continue;
            const QString key = sameDeviceKey(device);
            if (users.contains(key))
                return c.out.usage(op,
                    QStringLiteral("%1 and %2 are one device (%3): every port serves one board "
                                   "and one purpose")
                        .arg(users.value(key), use, key));
            users.insert(key, use);
        }
    }

    QString error;
    const std::optional<DatabaseUrl> database = databaseOf(c, &error);
    if (!database)
        return c.out.usage(op, error);
    RunSetup setup;
    setup.recipe = &recipe.recipe();
    setup.database = *database;
    setup.reportDir = c.options.has(QStringLiteral("report-dir"))
        ? c.options.value(QStringLiteral("report-dir"))
        : StationSession::defaultReportDir(*database);
    setup.station = c.options.has(QStringLiteral("station"))
        ? c.options.value(QStringLiteral("station"))
        : StationSession::defaultStationId();
    setup.operatorName = c.options.has(QStringLiteral("operator"))
        ? c.options.value(QStringLiteral("operator")).trimmed()
        : StationSession::defaultOperatorName();
    // Every record says who ran it.
    if (setup.operatorName.isEmpty())
        return c.out.usage(op,
            c.options.has(QStringLiteral("operator"))
                ? QStringLiteral("--operator needs a name")
                : QStringLiteral("no operator: the login name is unknown here, give --operator "
                                 "NAME"));
    for (const QString &text : {setup.station, setup.operatorName}) {
        for (const QChar ch : text) {
            if (ch.category() == QChar::Other_Control)
                return c.out.usage(
                    op, QStringLiteral("--station and --operator take no control characters"));
        }
    }
    setup.boardSettings = QStringLiteral("%1,n,8,1").arg(c.bench.boardBaud());
    setup.receiverSettings = c.options.has(QStringLiteral("receiver-baud"))
        ? c.options.value(QStringLiteral("receiver-baud")).trimmed() + QStringLiteral(",n,8,1")
        : c.bench.settings().value(
            settingsGroup, QStringLiteral("Settings2"), QStringLiteral("115200,n,8,1"));
    setup.address = c.bench.address();
    if (c.options.has(QStringLiteral("gateway")))
        setup.gateway = c.options.value(QStringLiteral("gateway")).toInt();
    if (c.options.has(QStringLiteral("protocol"))) {
        if (c.options.value(QStringLiteral("protocol")) == QLatin1String("modbus"))
            setup.protocol = LinkProtocol::Modbus;
    } else if (c.bench.settings().boolValue(
                   settingsGroup, QStringLiteral("Protocollo ASCII"), false)) {
        setup.protocol = LinkProtocol::Ascii;
    } else if (c.bench.settings().boolValue(
                   settingsGroup, QStringLiteral("Protocollo MODBUS"), false)) {
        setup.protocol = LinkProtocol::Modbus;
    }
    bool ok = false;
    const int end = c.bench.settings()
                        .value(settingsGroup, QStringLiteral("Endcode"), QStringLiteral("13"))
                        .trimmed()
                        .toInt(&ok);
    setup.endCode = ok && end >= 0 && end <= 255 ? end : 13;
    setup.quiet = c.options.has(QStringLiteral("quiet"));
    // A receiver port that will not open would stop the run at verify-ir,
    // after the board was erased and loaded.
    if (irStep > 0) {
        for (const BoardOrder &o : std::as_const(orders)) {
            const QString r = o.receiverDevice;
            QtSerialPort probe([r](int) { return r; });
            probe.setSettings(setup.receiverSettings);
            if (!probe.open())
                return c.out.portUnavailable(op,
                    QStringLiteral("%1: the receiver's port %2 cannot be opened (%3): nothing was "
                                   "sent")
                        .arg(o.serial, o.receiverText, probe.errorString()));
            probe.close();
        }
    }

    // One thread per board: each has its own port, link and record, and a
    // board that fails leaves the others running.
    QList<BoardResult> results(orders.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < orders.size(); ++i) {
        threads.emplace_back(QThread::create(
            [&setup, &orders, &results, i] { results[i] = runBoard(setup, orders[i]); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();

    QJsonArray documents;
    bool aborted = false, errored = false, failed = false, spooled = false, lost = false,
         refused = false;
    for (const BoardResult &r : results) {
        aborted = aborted || r.record.outcome == Verdict::Aborted;
        errored = errored || r.record.outcome == Verdict::Error;
        failed = failed || r.record.outcome == Verdict::Fail;
        spooled = spooled || !r.inDatabase;
        refused = refused || (!r.inDatabase && r.databaseRefused);
        lost = lost || r.lost();
        QString line = QStringLiteral("%1\t%2\t%3 ms")
                           .arg(r.record.serial, verdictName(r.record.outcome))
                           .arg(r.record.start.msecsTo(r.record.end));
        if (!r.record.failure.isEmpty())
            line += u'\t' + r.record.failure;
        c.out.line(line);
        if (r.flushed > 0)
            c.out.note(QStringLiteral("%1 record(s) from the spool written to the database")
                           .arg(r.flushed));
        // Said even with --quiet: a record that missed its database must be seen.
        if (!r.inDatabase && r.spoolPath.isEmpty()) {
            warn(QStringLiteral("%1: the record could not be written to %2 (%3)")
                     .arg(r.record.serial, setup.database.text(), r.databaseError));
        } else if (!r.inDatabase && r.databaseRefused) {
            // Waiting alone will not get it in: say what to mend.
            warn(QStringLiteral("%1: the database %2 refused the record (%3): it waits in %4 "
                                "until that is put right; \"tevo7ctl station spool flush\" "
                                "then writes it")
                     .arg(r.record.serial, setup.database.text(), r.databaseError, r.spoolPath));
        } else if (!r.inDatabase) {
            warn(QStringLiteral("%1: the database %2 cannot be reached (%3): the record waits in "
                                "%4 and goes in with the next run that reaches it")
                     .arg(r.record.serial, setup.database.text(), r.databaseError, r.spoolPath));
        }
        if (!r.filesError.isEmpty())
            warn(QStringLiteral("%1: report files not written: %2")
                     .arg(r.record.serial, r.filesError));
        QJsonObject doc = r.record.toJson();
        QJsonArray files;
        for (const QString &f : r.files)
            files.append(f);
        doc.insert(QStringLiteral("files"), files);
        doc.insert(QStringLiteral("database"),
            r.inDatabase ? QStringLiteral("written") : QStringLiteral("spooled"));
        if (!r.spoolPath.isEmpty())
            doc.insert(QStringLiteral("spool"), r.spoolPath);
        documents.append(doc);
    }
    c.out.document(documents);
    if (aborted || ScriptBusy::interrupted())
        return ExitCode::Interrupted;
    if (errored || refused)
        return ExitCode::Link;
    if (failed)
        return ExitCode::Refused;
    if (spooled || lost)
        return ExitCode::Spooled;
    return ExitCode::Done;
}

// A history bound: a day (YYYY-MM-DD, UTC; for --until the whole day is
// in) or a time of day, "2026-03-01T14:30[:05[.250]]" with "Z" or an offset
// for UTC, without one for local time.
std::optional<QDateTime> historyTime(const QString &given, bool until)
{
    const QString text = given.trimmed();
    static const QRegularExpression dayOnly(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (dayOnly.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        return QDateTime(until ? day.addDays(1) : day, QTime(0, 0), Qt::UTC);
    }
    static const QRegularExpression timeOfDay(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,3})?)?"
        "(Z|[+-][0-9]{2}:?[0-9]{2})?$"));
    if (!timeOfDay.match(text).hasMatch())
        return std::nullopt;
    QString iso = text;
    iso[10] = u'T';
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

int stationHistory(CtlContext &c)
{
    const QString op = QStringLiteral("station history");
    if (c.options.args.size() != 1)
        return c.out.usage(op,
            QStringLiteral("tevo7ctl station history [--serial SN] [--station ID] [--since TIME] "
                           "[--until TIME] [--outcome PASS,FAIL,...] [--limit N] [--json|--csv]"));
    if (c.options.has(QStringLiteral("csv")) && c.options.has(QStringLiteral("json")))
        return c.out.usage(op, QStringLiteral("--json or --csv, not both"));
    HistoryQuery query;
    query.serial = c.options.value(QStringLiteral("serial"));
    query.station = c.options.value(QStringLiteral("station"));
    for (const bool until : {false, true}) {
        const QString name = until ? QStringLiteral("until") : QStringLiteral("since");
        if (!c.options.has(name))
            continue;
        const std::optional<QDateTime> time = historyTime(c.options.value(name), until);
        if (!time)
            return c.out.usage(op,
                QStringLiteral("--%1 must be a day (YYYY-MM-DD) or a time "
                               "(YYYY-MM-DDTHH:MM[:SS], then Z or +HH:MM for UTC or an offset, "
                               "nothing for local time)")
                    .arg(name));
        (until ? query.until : query.since) = *time;
    }
    if (c.options.has(QStringLiteral("outcome"))) {
        for (const QString &word :
            c.options.value(QStringLiteral("outcome")).split(u',', Qt::SkipEmptyParts)) {
            const std::optional<Verdict> v = verdictOf(word.trimmed().toUpper());
            if (!v || *v == Verdict::Skipped)
                return c.out.usage(op,
                    QStringLiteral("--outcome takes PASS, FAIL, ERROR or ABORTED (several with "
                                   "commas), not \"%1\"")
                        .arg(word));
            query.outcomes << *v;
        }
        if (query.outcomes.isEmpty())
            return c.out.usage(op, QStringLiteral("--outcome needs PASS, FAIL, ERROR or ABORTED"));
    }
    // The newest 50 unless told: a line's history runs to thousands.
    int limit = 50;
    if (c.options.has(QStringLiteral("limit"))) {
        bool ok = false;
        limit = c.options.value(QStringLiteral("limit")).trimmed().toInt(&ok);
        if (!ok || limit < 0)
            return c.out.usage(op, QStringLiteral("--limit takes a whole number, 0 for all"));
    }
    // One more than shown tells whether there were more.
    query.limit = limit > 0 ? limit + 1 : 0;
    QString error;
    const std::optional<DatabaseUrl> database = databaseOf(c, &error);
    if (!database)
        return c.out.usage(op, error);
    RecordStore store(*database);
    if (!store.open(&error))
        return c.out.stopped({op, -1, -1, StopCause::NoAnswer,
            QStringLiteral("%1: %2").arg(database->text(), error)});
    std::optional<QList<StationRecord>> records = store.history(query, &error);
    if (!records)
        return c.out.stopped({op, -1, -1, StopCause::NoAnswer, error});
    if (limit > 0 && records->size() > limit) {
        records->resize(limit);
        c.out.note(QStringLiteral("the newest %1 records; --limit N for more, --limit 0 for all")
                       .arg(limit));
    }
    if (c.options.has(QStringLiteral("csv"))) {
        QString text = RecordFiles::csvHeader() + u'\n';
        for (const StationRecord &r : std::as_const(*records))
            text += RecordFiles::csvLine(r) + u'\n';
        c.out.raw(text.toUtf8());
        return ExitCode::Done;
    }
    c.out.line(QStringLiteral("START\tSERIAL\tOUTCOME\tRECIPE\tSTATION\tFAILURE"));
    QJsonArray list;
    for (const StationRecord &r : std::as_const(*records)) {
        c.out.line(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                       .arg(recordTime(r.start), r.serial, verdictName(r.outcome), r.recipeName,
                           r.station, r.failure));
        list.append(r.toJson());
    }
    c.out.document(list);
    return ExitCode::Done;
}

// The records that wait for their database: list, show ID, flush.
int stationSpool(CtlContext &c)
{
    const QString op = QStringLiteral("station spool");
    const QString what = c.options.args.value(1);
    const QString usage
        = QStringLiteral("tevo7ctl station spool list | show ID | flush [--db URL]");
    RecordSpool spool;
    if (what == QLatin1String("list") && c.options.args.size() == 2) {
        const QList<RecordSpool::Entry> entries = spool.entries();
        if (!entries.isEmpty())
            c.out.line(QStringLiteral("ID\tSTART\tSERIAL\tOUTCOME\tDATABASE"));
        QJsonArray list;
        for (const RecordSpool::Entry &e : entries) {
            c.out.line(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                           .arg(e.id, recordTime(e.record.start), e.record.serial,
                               verdictName(e.record.outcome), e.database));
            list.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("path"), e.path},
                {QStringLiteral("database"), e.database},
                {QStringLiteral("serial"), e.record.serial},
                {QStringLiteral("start"), recordTime(e.record.start)},
                {QStringLiteral("outcome"), verdictName(e.record.outcome)}});
        }
        if (entries.isEmpty())
            c.out.note(QStringLiteral("no record waits in %1").arg(RecordSpool::defaultFolder()));
        c.out.document(list);
        return ExitCode::Done;
    }
    if (what == QLatin1String("show") && c.options.args.size() == 3) {
        const std::optional<RecordSpool::Entry> e = spool.entry(c.options.args[2]);
        if (!e)
            return c.out.usage(op,
                QStringLiteral("no record %1 waits in %2 (tevo7ctl station spool list)")
                    .arg(c.options.args[2], RecordSpool::defaultFolder()));
        QJsonObject doc = e->record.toJson();
        doc.insert(QStringLiteral("database"), e->database);
        doc.insert(QStringLiteral("spool"), e->path);
        c.out.document(doc);
        if (!c.out.json())
            c.out.raw(QJsonDocument(doc).toJson(QJsonDocument::Indented));
        return ExitCode::Done;
    }
    if (what == QLatin1String("flush") && c.options.args.size() == 2) {
        QString error;
        const std::optional<DatabaseUrl> database = databaseOf(c, &error);
        if (!database)
            return c.out.usage(op, error);
        const int waiting = spool.pending(*database);
        RecordStore store(*database);
        int written = 0;
        if (store.open(&error))
            written = spool.flush(store, &error);
        const int left = spool.pending(*database);
        c.out.line(QStringLiteral("%1 record(s) written to %2, %3 still waiting")
                       .arg(written)
                       .arg(database->text())
                       .arg(left));
        c.out.document(QJsonObject{{QStringLiteral("database"), database->text()},
            {QStringLiteral("written"), written}, {QStringLiteral("waiting"), left}});
        if (left > 0 || written < waiting)
            return c.out.stopped({op, -1, -1, StopCause::NoAnswer,
                QStringLiteral("%1: %2").arg(database->text(),
                    error.isEmpty() ? QStringLiteral("records left in the spool") : error)});
        return ExitCode::Done;
    }
    return c.out.usage(op, usage);
}

} // namespace

namespace handlers {

int station(CtlContext &c)
{
    const QString what = c.options.args.value(0);
    if (what == QLatin1String("run"))
        return stationRun(c);
    if (what == QLatin1String("history"))
        return stationHistory(c);
    if (what == QLatin1String("spool"))
        return stationSpool(c);
    return c.out.usage(QStringLiteral("station"),
        QStringLiteral(
            "tevo7ctl station run RECIPE ... | station history ... | station spool ..."));
}

} // namespace handlers
