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
    const StationIdentity who{order.serial, setup.station, setup.operatorName, order.portText};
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
            c.options.value(QStringLiteral("receiver-port")), QString()};
    }
    QStringList serials, ports;
    for (BoardOrder &o : orders) {
        const QString problem = serialNumberProblem(o.serial);
        if (!problem.isEmpty())
            return c.out.usage(op, problem);
        if (serials.contains(o.serial))
            return c.out.usage(op, QStringLiteral("serial number %1 given twice").arg(o.serial));
        serials << o.serial;
        o.device = deviceOf(c, o.portText);
        if (ports.contains(o.device))
            return c.out.usage(op, QStringLiteral("port %1 given to two boards").arg(o.portText));
        ports << o.device;
        if (!o.receiverText.isEmpty())
            o.receiverDevice = deviceOf(c, o.receiverText);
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
        ? c.options.value(QStringLiteral("operator"))
        : StationSession::defaultOperatorName();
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
    bool aborted = false, errored = false, failed = false, spooled = false, lost = false;
    for (const BoardResult &r : results) {
        aborted = aborted || r.record.outcome == Verdict::Aborted;
        errored = errored || r.record.outcome == Verdict::Error;
        failed = failed || r.record.outcome == Verdict::Fail;
        spooled = spooled || !r.inDatabase;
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
        if (!r.inDatabase)
            warn(r.spoolPath.isEmpty()
                    ? QStringLiteral("%1: the record could not be written to %2 (%3)")
                          .arg(r.record.serial, setup.database.text(), r.databaseError)
                    : QStringLiteral("%1: the database %2 cannot be reached (%3): the record waits "
                                     "in %4 and goes in with the next run that reaches it")
                          .arg(r.record.serial, setup.database.text(), r.databaseError,
                              r.spoolPath));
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
    if (errored)
        return ExitCode::Link;
    if (failed)
        return ExitCode::Refused;
    if (spooled || lost)
        return ExitCode::Spooled;
    return ExitCode::Done;
}

int stationHistory(CtlContext &c)
{
    const QString op = QStringLiteral("station history");
    if (c.options.args.size() != 1)
        return c.out.usage(op,
            QStringLiteral("tevo7ctl station history [--serial SN] "
                           "[--since DATE] [--json|--csv]"));
    if (c.options.has(QStringLiteral("csv")) && c.options.has(QStringLiteral("json")))
        return c.out.usage(op, QStringLiteral("--json or --csv, not both"));
    HistoryQuery query;
    query.serial = c.options.value(QStringLiteral("serial"));
    query.station = c.options.value(QStringLiteral("station"));
    if (c.options.has(QStringLiteral("since"))) {
        const QString text = c.options.value(QStringLiteral("since"));
        const QDate day = QDate::fromString(text, Qt::ISODate);
        query.since = day.isValid() ? QDateTime(day, QTime(0, 0), Qt::UTC) : parseRecordTime(text);
        if (!query.since.isValid())
            return c.out.usage(op, QStringLiteral("--since must be a date (YYYY-MM-DD) or a time"));
    }
    QString error;
    const std::optional<DatabaseUrl> database = databaseOf(c, &error);
    if (!database)
        return c.out.usage(op, error);
    RecordStore store(*database);
    if (!store.open(&error))
        return c.out.stopped({op, -1, -1, StopCause::NoAnswer,
            QStringLiteral("%1: %2").arg(database->text(), error)});
    const std::optional<QList<StationRecord>> records = store.history(query, &error);
    if (!records)
        return c.out.stopped({op, -1, -1, StopCause::NoAnswer, error});
    if (c.options.has(QStringLiteral("csv"))) {
        QString text = RecordFiles::csvHeader() + u'\n';
        for (const StationRecord &r : *records)
            text += RecordFiles::csvLine(r) + u'\n';
        c.out.raw(text.toUtf8());
        return ExitCode::Done;
    }
    QJsonArray list;
    for (const StationRecord &r : *records) {
        c.out.line(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                       .arg(recordTime(r.start), r.serial, verdictName(r.outcome), r.recipeName,
                           r.station, r.failure));
        list.append(r.toJson());
    }
    c.out.document(list);
    return ExitCode::Done;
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
    return c.out.usage(QStringLiteral("station"),
        QStringLiteral("tevo7ctl station run RECIPE ... | station history ..."));
}

} // namespace handlers
