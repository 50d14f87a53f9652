// The station window on the simulated board: a recipe chosen through the
// file dialog, a serial number typed into txtSerial and Enter as a barcode
// reader sends them, the verdict, the steps, the record in an SQLite file of
// the test's own and the history read back from it.
#include "StationFixtures.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"
#include "platform/fakes/FakePortEnumerator.h"
#include "station/RecordStore.h"
#include "station/ui/StationWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableWidget>
#include <QTest>

namespace {

const QByteArray &remote = rawRemoteOfThreeButtons;

const QByteArray passingSteps = "[[step]]\nkind = \"set-mode\"\nmode = 3\n"
                                "[[step]]\nkind = \"erase\"\n"
                                "[[step]]\nkind = \"load\"\nfile = \"tv.conf\"\n"
                                "[[step]]\nkind = \"verify-memory\"\n"
                                "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\n";

// The tool on the simulator, its records in results/station.sqlite of the
// test's folder, the station window open.
struct Station
{
    ToolFixture tool;
    QString database;

    bool start(const QString &databaseSetting = {}, QMap<QString, QString> settings = {})
    {
        database = tool.path(QStringLiteral("results/station.sqlite"));
        const QString setting
            = databaseSetting.isEmpty() ? QStringLiteral("sqlite:") + database : databaseSetting;
        settings.insert(QStringLiteral("Station/Database"), setting);
        if (!tool.start(settings))
            return false;
        auto *item = tool.app().mainWindow().findChild<QAction *>(QStringLiteral("mnuStation"));
        if (!item || item->text() != QLatin1String("&Stazione di collaudo"))
            return false;
        item->trigger();
        return QTest::qWaitFor([] { return window() && window()->isVisible(); }, 3000);
    }

    static QWidget *window() { return findControl(QStringLiteral("frmStation")); }

    QString writeRecipe(const QByteArray &steps, const QString &name = "line.toml")
    {
        QFile codes(tool.path(QStringLiteral("tv.conf")));
        if (!codes.open(QIODevice::WriteOnly) || codes.write(remote) != remote.size())
            return {};
        codes.close();
        const QString path = tool.path(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("name = \"Linea di prova\"\n" + steps);
        return path;
    }

    // Through "Ricetta..." and the file dialog, as the operator picks it.
    void pickRecipe(const QString &path)
    {
        tool.watcher().fileAnswers << path;
        QTest::mouseClick(control<QPushButton>(QStringLiteral("cmdStationRecipe")), Qt::LeftButton);
    }

    // The reader types the characters, then Enter.
    void scan(const QString &serial)
    {
        auto *field = control<QLineEdit>(QStringLiteral("txtSerial"));
        QTest::keyClicks(field, serial);
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::optional<QList<StationRecord>> records(const HistoryQuery &query = {})
    {
        RecordStore store(
            DatabaseUrl::parse(QStringLiteral("sqlite:") + database, nullptr).value());
        QString error;
        if (!store.open(&error)) {
            qWarning("%s", qPrintable(error));
            return std::nullopt;
        }
        return store.history(query, &error);
    }
};

QTableWidget *grid(const char *name)
{
    return control<QTableWidget>(QString::fromLatin1(name));
}

QString cell(const char *name, int row, int column)
{
    QTableWidget *t = grid(name);
    const QTableWidgetItem *item = t ? t->item(row, column) : nullptr;
    return item ? item->text() : QStringLiteral("<no cell %1,%2>").arg(row).arg(column);
}

QStringList column(const char *name, int c)
{
    QStringList out;
    for (int r = 0; r < grid(name)->rowCount(); ++r)
        out << cell(name, r, c);
    return out;
}

int boardRequests(ToolFixture &tool)
{
    return int(tool.sim().exchanges().size());
}

StationRecord recordFor(const QString &serial, const QString &station, const QString &start)
{
    StationRecord r;
    r.serial = serial;
    r.station = station;
    r.operatorName = QStringLiteral("anna");
    r.recipeName = QStringLiteral("altra linea");
    r.start = parseRecordTime(start);
    r.end = r.start.addMSecs(500);
    r.outcome = Verdict::Pass;
    return r;
}

} // namespace

class TestStationWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A spooled record lands in the test location, not the user's data.
        QStandardPaths::setTestModeEnabled(true);
    }

    void aScanRunsTheRecipeAndKeepsTheRecord()
    {
        Station st;
        QVERIFY(st.start());
        const QString recipe = st.writeRecipe(passingSteps);
        st.pickRecipe(recipe);
        QCOMPARE(textOf(QStringLiteral("txtStationRecipe")), recipe);
        // The steps as the recipe has them, before anything runs.
        QCOMPARE(column("grdStationSteps", 1),
            (QStringList{"set-mode", "erase", "load", "verify-memory", "info"}));

        // Every step is seen starting before it ends, in order.
        QStringList seen;
        QObject::connect(grid("grdStationSteps")->model(), &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &from, const QModelIndex &, const QList<int> &roles) {
                const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole);
                if (text && from.column() == 3 && !from.data().toString().isEmpty())
                    seen << QStringLiteral("%1 %2").arg(from.row() + 1).arg(from.data().toString());
            });
        st.scan(QStringLiteral("SN-0001"));

        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(QLatin1String("SN-0001")));
        QCOMPARE(seen,
            (QStringList{"1 IN CORSO", "1 PASS", "2 IN CORSO", "2 PASS", "3 IN CORSO", "3 PASS",
                "4 IN CORSO", "4 PASS", "5 IN CORSO", "5 PASS"}));
        QCOMPARE(column("grdStationSteps", 2), QStringList(5, QStringLiteral("1/1")));
        // The board holds what the recipe loaded.
        QCOMPARE(st.tool.sim().mode(), 3);
        QCOMPARE(st.tool.sim().record(2)->name(), QStringLiteral("KEY_MUTE"));
        QVERIFY(!st.tool.sim().record(4));

        // One record, in the database and beside it as files.
        const auto records = st.records();
        QVERIFY(records);
        QCOMPARE(records->size(), 1);
        const StationRecord &r = records->first();
        QCOMPARE(r.serial, QStringLiteral("SN-0001"));
        QCOMPARE(r.outcome, Verdict::Pass);
        QCOMPARE(r.station, QSysInfo::machineHostName());
        QCOMPARE(r.recipeName, QStringLiteral("Linea di prova"));
        QCOMPARE(r.steps.size(), 5);
        QCOMPARE(r.identification, QStringLiteral("TEVO7 SIM"));
        const QDir results(QFileInfo(st.database).absolutePath());
        QCOMPARE(results.entryList({QStringLiteral("SN-0001.*.json")}, QDir::Files).size(), 1);
        QCOMPARE(results.entryList({QStringLiteral("SN-0001.*.xml")}, QDir::Files).size(), 1);
        QVERIFY(results.exists(QStringLiteral("records.csv")));
        QVERIFY2(textOf(QStringLiteral("lblStationStored"))
                     .startsWith(QLatin1String("Registrato nel database")),
            qPrintable(textOf(QStringLiteral("lblStationStored"))));

        // The history shows it; the field waits, empty and focused, for the next.
        QCOMPARE(column("grdStationHistory", 1), QStringList{QStringLiteral("SN-0001")});
        QCOMPARE(cell("grdStationHistory", 0, 2), QStringLiteral("PASS"));
        QCOMPARE(cell("grdStationHistory", 0, 3), QStringLiteral("Linea di prova"));
        auto *serial = control<QLineEdit>(QStringLiteral("txtSerial"));
        QVERIFY(serial->text().isEmpty());
        QVERIFY(!serial->isReadOnly());
        QCOMPARE(Station::window()->focusWidget(), serial);
        // The chosen recipe is remembered for the next start.
        QSettings stored(st.tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Station/Recipe")).toString(), recipe);
        QVERIFY(st.tool.watcher().messages.isEmpty());
    }

    void failingRunsShowAndRecordTheirVerdict_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<bool>("silentBoard");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("stepVerdicts");

        QTest::newRow("identification does not match")
            << QByteArray("[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                          "[[step]]\nkind = \"info\"\nidentification = \"QMR.*\"\n"
                          "[[step]]\nkind = \"erase\"\n")
            << false << "FAIL"
            << "does not match QMR.*" << QStringList{"PASS", "FAIL", "SKIPPED"};
        QTest::newRow("board silent") << QByteArray("[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                                                    "[[step]]\nkind = \"erase\"\n")
                                      << true << "ERROR"
                                      << "step 1 (set-mode)" << QStringList{"ERROR", "SKIPPED"};
        // verify-ir with the workbench closed never starts: see
        // preflightRefusesBeforeTheBoard.
    }

    void failingRunsShowAndRecordTheirVerdict()
    {
        QFETCH(QByteArray, steps);
        QFETCH(bool, silentBoard);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        QFETCH(QStringList, stepVerdicts);

        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe(steps));
        if (silentBoard)
            st.tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        st.scan(QStringLiteral("SN-BAD"));

        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), verdict);
        const QString shown = textOf(QStringLiteral("lblStationReason"));
        QVERIFY2(
            shown.contains(QLatin1String("SN-BAD")) && shown.contains(reason), qPrintable(shown));
        QCOMPARE(column("grdStationSteps", 3), stepVerdicts);
        const auto records = st.records();
        QVERIFY(records && records->size() == 1);
        QCOMPARE(verdictName(records->first().outcome), verdict);
        QVERIFY(records->first().failure.contains(reason));
        QCOMPARE(cell("grdStationHistory", 0, 2), verdict);
        QVERIFY(cell("grdStationHistory", 0, 4).contains(reason));
        // The verdict tells it: no box for every exchange that went unanswered.
        QVERIFY(st.tool.watcher().messages.isEmpty());
        if (silentBoard) {
            // Outside a run the tool tells a time-out as it always has.
            QVERIFY(clickControl("cmdRd"));
            setTextOf("txtRdIndex", QStringLiteral("1"));
            QVERIFY(clickControl("cmdReadCmd"));
            QTRY_VERIFY(!st.tool.watcher().messages.isEmpty());
            QCOMPARE(st.tool.watcher().messages.first().text,
                QStringLiteral("Errore di timeout seriale"));
        }
    }

    // Escape (or Annulla) while a step runs: the run stops before the next
    // step, the record says ABORTED and the steps left are skipped.
    void escapeAbortsTheRun()
    {
        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe(passingSteps));
        // A board that passed first: its green verdicts must not stay on
        // the rows the next run skips.
        st.scan(QStringLiteral("SN-OK"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        const QColor passColour = grid("grdStationSteps")->item(4, 3)->foreground().color();
        auto *abort = control<QPushButton>(QStringLiteral("cmdStationAbort"));
        QVERIFY(!abort->isEnabled());
        bool enabledDuringRun = false;
        QObject::connect(grid("grdStationSteps")->model(), &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &from) {
                if (from.row() == 0 && from.column() == 3
                    && from.data().toString() == QLatin1String("IN CORSO")) {
                    enabledDuringRun = abort->isEnabled();
                    QTest::keyClick(
                        control<QLineEdit>(QStringLiteral("txtSerial")), Qt::Key_Escape);
                }
            });
        st.scan(QStringLiteral("SN-STOP"));

        QVERIFY(enabledDuringRun);
        QVERIFY(!abort->isEnabled());
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("ABORTED"));
        QCOMPARE(column("grdStationSteps", 3),
            (QStringList{"PASS", "SKIPPED", "SKIPPED", "SKIPPED", "SKIPPED"}));
        const QColor skipped = grid("grdStationSteps")->item(1, 3)->foreground().color();
        QVERIFY(skipped != passColour);
        for (int row = 2; row < 5; ++row)
            QCOMPARE(grid("grdStationSteps")->item(row, 3)->foreground().color(), skipped);
        const auto records = st.records();
        QVERIFY(records && records->size() == 2);
        QCOMPARE(records->first().outcome, Verdict::Aborted);
        QCOMPARE(cell("grdStationHistory", 0, 2), QStringLiteral("ABORTED"));
    }

    // The run addresses the board itself and set-address moves it; after
    // the run the main window's selector speaks for the link again.
    void theMainWindowKeepsItsAddressAfterARun()
    {
        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe("[[step]]\nkind = \"set-address\"\naddress = 7\n"
                                     "[[step]]\nkind = \"info\"\n"));
        st.scan(QStringLiteral("SN-ADDR"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QCOMPARE(st.tool.sim().boardAddress(), quint16(7));
        MainWindow &main = st.tool.app().mainWindow();
        QCOMPARE(main.selectedAddress(), 1);
        QCOMPARE(st.tool.app().link().selectedAddress(), 1);
        main.selectAddress(7);
        QCOMPARE(st.tool.app().link().selectedAddress(), 7);
    }

    // A recipe that does not read is refused with its line, and the one in
    // use stays; without a good recipe a scan reaches nothing.
    void badRecipeIsRefused()
    {
        Station st;
        QVERIFY(st.start());
        const QString bad = st.writeRecipe(
            "[[step]]\nkind = \"set-mode\"\nmode = 2\n[[step]]\nkind = \"flash\"\n",
            QStringLiteral("bad.toml"));
        st.pickRecipe(bad);
        QTRY_COMPARE(st.tool.watcher().messages.size(), 1);
        const QString box = st.tool.watcher().messages.first().text;
        QVERIFY2(box.contains(QLatin1String("bad.toml:6: unknown step kind \"flash\"")),
            qPrintable(box));
        QVERIFY(textOf(QStringLiteral("lblStationRecipe")).contains(QLatin1String("bad.toml:6:")));
        QVERIFY(textOf(QStringLiteral("txtStationRecipe")).isEmpty());

        st.tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        st.scan(QStringLiteral("SN-0002"));
        QVERIFY(textOf(QStringLiteral("lblStationStatus")).contains(QLatin1String("ricetta")));
        QCOMPARE(boardRequests(st.tool), 0);
        QCOMPARE(st.records()->size(), 0);

        // A good one, then a bad one: the good one stays in use and remembered.
        const QString good = st.writeRecipe(passingSteps);
        st.pickRecipe(good);
        st.pickRecipe(bad);
        QTRY_COMPARE(st.tool.watcher().messages.size(), 2);
        QCOMPARE(textOf(QStringLiteral("txtStationRecipe")), good);
        QSettings stored(st.tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Station/Recipe")).toString(), good);
        st.scan(QStringLiteral("SN-0002"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QCOMPARE(st.records()->first().recipeName, QStringLiteral("Linea di prova"));
    }

    void badSerialIsRefused_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << "numero di serie mancante";
        QTest::newRow("control character") << QStringLiteral("SN\x01") << "U+0001";
        QTest::newRow("trailing blank") << QStringLiteral("SN-1 ") << "blank";
    }

    void badSerialIsRefused()
    {
        QFETCH(QString, serial);
        QFETCH(QString, shown);
        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe(passingSteps));
        st.tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        auto *field = control<QLineEdit>(QStringLiteral("txtSerial"));
        field->setText(serial);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(textOf(QStringLiteral("lblStationStatus")).contains(shown),
            qPrintable(textOf(QStringLiteral("lblStationStatus"))));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(shown));
        QVERIFY(field->text().isEmpty());
        QCOMPARE(boardRequests(st.tool), 0);
        QCOMPARE(st.records()->size(), 0);
    }

    // What needs no board is checked when the recipe is chosen and again at
    // the scan: a refused scan says "NON AVVIATO" with the serial and why,
    // and sends nothing.
    void preflightRefusesBeforeTheBoard()
    {
        Station st;
        QVERIFY(st.start());
        // verify-ir with the instrument's workbench closed.
        const QString loop = st.writeRecipe(
            passingSteps + "[[step]]\nkind = \"verify-ir\"\n", QStringLiteral("loop.toml"));
        st.pickRecipe(loop);
        QVERIFY2(textOf(QStringLiteral("lblStationRecipe"))
                     .contains(QLatin1String("Non avviabile ora: il passo 6 (verify-ir)")),
            qPrintable(textOf(QStringLiteral("lblStationRecipe"))));
        st.tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        st.scan(QStringLiteral("SN-IR"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        const QString reason = textOf(QStringLiteral("lblStationReason"));
        QVERIFY2(reason.startsWith(QLatin1String("SN-IR\nil passo 6 (verify-ir) richiede lo "
                                                 "strumento")),
            qPrintable(reason));
        QCOMPARE(boardRequests(st.tool), 0);
        QCOMPARE(st.records()->size(), 0);

        // No operator: refused, not recorded with an empty name.
        const QString good = st.writeRecipe(passingSteps);
        st.pickRecipe(good);
        QCOMPARE(
            textOf(QStringLiteral("lblStationRecipe")), QStringLiteral("Linea di prova: 5 passi"));
        auto *who = control<QLineEdit>(QStringLiteral("txtStationOperator"));
        who->clear();
        st.scan(QStringLiteral("SN-OP"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(QLatin1String("operatore")));
        QCOMPARE(boardRequests(st.tool), 0);

        // The operator typed is in the record, the port with its device.
        QTest::keyClicks(who, QStringLiteral("Giulia"));
        st.scan(QStringLiteral("SN-OP"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        const StationRecord r = st.records()->first();
        QCOMPARE(r.operatorName, QStringLiteral("Giulia"));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^COM[0-9]+ \\(/.+\\)$")).match(r.port).hasMatch(),
            qPrintable(r.port));

        // A recipe broken between scans refuses the scan; mended, it runs and
        // the refusal goes from view.
        QFile file(good);
        QVERIFY(file.open(QIODevice::Append));
        file.write("[[step]]\nkind = \"verify-ir\"\nindexes = []\n");
        file.close();
        st.tool.sim().call([](sim::Simulator &s) { s.boardLine().clearExchanges(); });
        st.scan(QStringLiteral("SN-BROKEN"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        QVERIFY(textOf(QStringLiteral("lblStationReason")).contains(QLatin1String("SN-BROKEN")));
        QVERIFY(textOf(QStringLiteral("lblStationRecipe"))
                    .startsWith(QLatin1String("Ricetta rifiutata")));
        QCOMPARE(boardRequests(st.tool), 0);
        QVERIFY(st.writeRecipe(passingSteps) == good);
        st.scan(QStringLiteral("SN-MENDED"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QCOMPARE(
            textOf(QStringLiteral("lblStationRecipe")), QStringLiteral("Linea di prova: 5 passi"));
    }

    // The adapter pulled out: a scan is not started and says so; plugged
    // back under another name, the next scan opens the port where it is now
    // and runs.
    void adapterPulledAndBackTheNextScanRuns()
    {
        Station st;
        FakePortEnumerator ports;
        const auto listedAt = [](const QString &path) {
            return QList<ListedPort>{FakePortEnumerator::adapter(path, 0x0403, 0x6001, "A1")};
        };
        ports.list = [&] { return listedAt(st.tool.sim().boardLinkPath()); };
        st.tool.usePortEnumerator(ports);
        QVERIFY(st.start(
            {}, {{QStringLiteral("Ports/COM1.identity"), QStringLiteral("0403:6001:A1")}}));
        QVERIFY(st.tool.app().boardPort().isOpen());
        st.pickRecipe(st.writeRecipe(passingSteps));
        st.scan(QStringLiteral("SN-L0"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));

        ports.list = [] { return QList<ListedPort>{}; };
        st.tool.sim().vanishBoard();
        QTRY_VERIFY_WITH_TIMEOUT(!st.tool.app().boardPort().isOpen(), 5000);
        st.scan(QStringLiteral("SN-L1"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("NON AVVIATO"));
        QCOMPARE(textOf(QStringLiteral("lblStationReason")),
            QStringLiteral("SN-L1\nporta persa: ricollegare la scheda"));
        QCOMPARE(st.records()->size(), 1);

        QVERIFY(st.tool.sim().reappearBoard());
        const QString device
            = st.tool.sim().call([](sim::Simulator &s) { return s.boardDevicePath(); });
        ports.list = [&] { return listedAt(device); };
        st.scan(QStringLiteral("SN-L2"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        const StationRecord r = st.records()->first();
        QCOMPARE(r.serial, QStringLiteral("SN-L2"));
        QCOMPARE(r.port, QStringLiteral("COM1 (%1)").arg(device));
        QCOMPARE(textOf(QStringLiteral("cmdConnect")), QStringLiteral("Disconnect"));
    }

    // The shift's counts after every board; F11 turns the window into the
    // view an operator reads from a metre away, and back.
    void shiftYieldAndOperatorView()
    {
        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe(passingSteps));
        QCOMPARE(textOf(QStringLiteral("lblStationYield")),
            QStringLiteral("Turno: 0 schede, 0 PASS, FPY - %, 0 ripetute"));
        st.scan(QStringLiteral("SN-Y1"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        // A silent board: ERROR at its first run, PASS at its retest.
        st.tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        st.scan(QStringLiteral("SN-Y2"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("ERROR"));
        QCOMPARE(textOf(QStringLiteral("lblStationYield")),
            QStringLiteral("Turno: 2 schede, 1 PASS, FPY 50 %, 0 ripetute"));
        st.tool.sim().clearFaults();
        st.scan(QStringLiteral("SN-Y2"));
        st.scan(QStringLiteral("SN-Y3"));
        QCOMPARE(textOf(QStringLiteral("lblStationYield")),
            QStringLiteral("Turno: 3 schede, 3 PASS, FPY 67 %, 1 ripetute"));

        auto *window = static_cast<StationWindow *>(Station::window());
        const int benchSize
            = control<QLabel>(QStringLiteral("lblStationVerdict"))->font().pointSize();
        // F11 itself is pressed under a real X server (tst_e2e_station_xinput).
        QTest::mouseClick(
            control<QPushButton>(QStringLiteral("cmdStationOperatorView")), Qt::LeftButton);
        QVERIFY(window->inOperatorMode());
        QTRY_VERIFY(window->isFullScreen());
        QVERIFY(control<QLabel>(QStringLiteral("lblStationVerdict"))->font().pointSize()
            >= 2 * benchSize);
        QVERIFY(!findControl(QStringLiteral("frmStationRecipe"))->isVisible());
        QVERIFY(!findControl(QStringLiteral("grdStationHistory"))->isVisible());
        QVERIFY(findControl(QStringLiteral("grdStationSteps"))->isVisible());
        QVERIFY(findControl(QStringLiteral("lblStationYield"))->isVisible());
        // A scan works as ever in the operator's view.
        st.scan(QStringLiteral("SN-Y4"));
        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        QTest::mouseClick(
            control<QPushButton>(QStringLiteral("cmdStationOperatorView")), Qt::LeftButton);
        QVERIFY(!window->inOperatorMode());
        QTRY_VERIFY(!window->isFullScreen());
        QVERIFY(findControl(QStringLiteral("grdStationHistory"))->isVisible());
        QCOMPARE(
            control<QLabel>(QStringLiteral("lblStationVerdict"))->font().pointSize(), benchSize);
    }

    // The grid shows this station's newest 20; a serial number searched
    // shows that board's records from any station; empty goes back.
    void historyAndSearch()
    {
        Station st;
        QVERIFY(st.start());
        st.pickRecipe(st.writeRecipe(passingSteps));
        {
            RecordStore store(
                DatabaseUrl::parse(QStringLiteral("sqlite:") + st.database, nullptr).value());
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
            for (int i = 0; i < 25; ++i) {
                QVERIFY(store.write(
                    recordFor(QStringLiteral("OLD-%1").arg(i), QSysInfo::machineHostName(),
                        QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0'))),
                    &error));
            }
            QVERIFY(store.write(recordFor(QStringLiteral("SN-B"), QStringLiteral("other-station"),
                                    QStringLiteral("2026-01-02T10:00:00.000Z")),
                &error));
        }
        st.scan(QStringLiteral("SN-A"));
        st.scan(QStringLiteral("SN-B"));

        QStringList serials = column("grdStationHistory", 1);
        QCOMPARE(serials.size(), 20);
        QCOMPARE(serials.mid(0, 3), (QStringList{"SN-B", "SN-A", "OLD-24"}));
        QVERIFY(!serials.contains(QStringLiteral("OLD-5")));

        auto *search = control<QLineEdit>(QStringLiteral("txtStationSearch"));
        QTest::keyClicks(search, QStringLiteral("SN-B"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(column("grdStationHistory", 1), (QStringList{"SN-B", "SN-B"}));
        QCOMPARE(column("grdStationHistory", 3), (QStringList{"Linea di prova", "altra linea"}));

        search->clear();
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(column("grdStationHistory", 1).mid(0, 2), (QStringList{"SN-B", "SN-A"}));
        QCOMPARE(grid("grdStationHistory")->rowCount(), 20);
    }

    // The database cannot be reached: the verdict stands, the record waits
    // in the spool, and the window says so.
    void unreachableDatabaseSpoolsTheRecord()
    {
        Station st;
        const QString url = QStringLiteral("sqlite:/proc/no-such-folder/station.sqlite");
        QVERIFY(st.start(url));
        st.pickRecipe(st.writeRecipe(passingSteps));
        RecordSpool spool;
        const DatabaseUrl database = DatabaseUrl::parse(url, nullptr).value();
        const int before = spool.pending(database);
        st.scan(QStringLiteral("SN-SPOOL"));

        QCOMPARE(textOf(QStringLiteral("lblStationVerdict")), QStringLiteral("PASS"));
        const QString stored = textOf(QStringLiteral("lblStationStored"));
        QVERIFY2(stored.contains(QLatin1String("in attesa")), qPrintable(stored));
        QCOMPARE(spool.pending(database), before + 1);
        QVERIFY(textOf(QStringLiteral("lblStationHistory"))
                    .startsWith(QLatin1String("Storico non disponibile")));
        QDir(RecordSpool::defaultFolder()).removeRecursively();
    }
};

TEVO7_TEST_MAIN(TestStationWindow)
#include "tst_e2e_station.moc"
