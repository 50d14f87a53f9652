// A production line's whole run, end to end: tevo7ctl in a process of its
// own drives three simulated boards at once (one simulator, so one bus, per
// board, the transmitter looped back to the QMR/4), through a recipe that
// upgrades the firmware, sets address and mode, loads 128 commands, reads
// them back and verifies them in the loop; every board's record is then read
// back from the database (SQLite, or under with_postgres.sh a real
// PostgreSQL server), the JSON file, the JUnit report and records.csv.

#include "CtlProcess.h"
#include "JunitSchema.h"
#include "TestMain.h"

#include "SimulatorThread.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::Board;
using sim::Fault;
using sim::SimulatorThread;

namespace {

constexpr int Boards = 3;
constexpr int Commands = 128;
constexpr int Steps = 8;

QString sha256(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
}

QString serial(int board)
{
    return QStringLiteral("SN-A%1").arg(board);
}

// The suite-level properties and the test cases (name and outcome element)
// of a JUnit report.
struct Junit
{
    QMap<QString, QString> properties;
    QStringList cases;
};

Junit readJunit(const QByteArray &bytes)
{
    Junit j;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("property"))
            j.properties.insert(xml.attributes().value("name").toString(),
                xml.attributes().value("value").toString());
        else if (xml.name() == QLatin1String("testcase"))
            j.cases << xml.attributes().value("name").toString();
        else if (xml.name() == QLatin1String("failure") || xml.name() == QLatin1String("error")
            || xml.name() == QLatin1String("skipped"))
            j.cases.last() += u':' + xml.name().toString();
    }
    return j;
}

} // namespace

class TestCliStationAcceptance : public QObject
{
    Q_OBJECT
private slots:
    void recipeRunsOnSeveralBoards_data();
    void recipeRunsOnSeveralBoards();
};

void TestCliStationAcceptance::recipeRunsOnSeveralBoards_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestCliStationAcceptance::recipeRunsOnSeveralBoards()
{
    QFETCH(bool, postgres);
    const QString postgresUrl = qEnvironmentVariable("TEVO7_TEST_POSTGRES");
    if (postgres && postgresUrl.isEmpty())
        QSKIP("no PostgreSQL server: ctest runs this row through tests/station/with_postgres.sh");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database
        = postgres ? postgresUrl : QStringLiteral("sqlite:") + dir.filePath("line.sqlite");

    std::vector<std::unique_ptr<SimulatorThread>> sims;
    for (int b = 0; b < Boards; ++b) {
        sims.push_back(
            std::make_unique<SimulatorThread>(dir.filePath(QStringLiteral("sim%1").arg(b))));
        QString error;
        QVERIFY2(sims.back()->start(&error), qPrintable(error));
        QVERIFY(sims.back()->setBootModel(QStringLiteral("PIC18F4520")));
        // A reset takes the board into its bootloader, as the upgrade asks.
        sims.back()->setProgramAfterReset(Board::Program::Bootloader);
        sims.back()->setReceiverLoopback(true);
    }
    // The second board's first answer is corrupted: its first step passes
    // on the retry the recipe allows, and the record counts that retry.
    sims[1]->setFault(Fault::WrongCrc);

    // The upgrade comes last: after its last block the board stays in its
    // bootloader until it is restarted, and nothing on the wire restarts it.
    QList<IrCommand> commands;
    for (int i = 1; i <= Commands; ++i) {
        IrCommand c;
        c.index = i;
        c.name = QStringLiteral("K%1").arg(i);
        c.repeatMs = 10 * (i % 3);
        c.carrierKHz = 36 + i % 3;
        c.frame = QByteArray::fromHex(QByteArray::number(0x10000000u + quint32(i) * 104729u, 16));
        c.length = int(c.frame.size());
        commands << c;
    }
    QVERIFY(QDir().mkpath(dir.filePath("codes")));
    const QString codes = dir.filePath("codes/all.txt");
    QVERIFY(CommandFiles::writeAllCommandsFile(codes, commands).ok());
    const QString hex = QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f4520.hex");
    const QString recipePath = dir.filePath("line.toml");
    {
        QFile recipe(recipePath);
        QVERIFY(recipe.open(QIODevice::WriteOnly));
        recipe.write("name = \"Linea 42 - TV bar\"\n"
                     "[[step]]\nkind = \"info\"\nidentification = \"TEVO7.*\"\nretries = 1\n"
                     "[[step]]\nkind = \"set-address\"\naddress = 12\n"
                     "[[step]]\nkind = \"set-mode\"\nmode = 2\n"
                     "[[step]]\nkind = \"erase\"\n"
                     "[[step]]\nkind = \"load\"\nfile = \"codes/all.txt\"\n"
                     "[[step]]\nkind = \"verify-memory\"\n"
                     "[[step]]\nkind = \"verify-ir\"\ntiming_tolerance_us = 100\n"
                     "[[step]]\nkind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
                     "/pic18f4520.hex\"\nprocessor = \"PIC18F4520\"\n");
    }

    CtlProcess ctl;
    ctl.setEnvironment(QStringLiteral("XDG_DATA_HOME"), dir.filePath("data"));
    QStringList args{"station", "run", recipePath, "--db", database, "--report-dir",
        dir.filePath("reports"), "--operator", "anna", "--station", "st1", "--json"};
    for (int b = 0; b < Boards; ++b)
        args << "--board"
             << QStringLiteral("%1:%2,%3")
                    .arg(serial(b), sims[b]->boardLinkPath(), sims[b]->receiverLinkPath());
    const CtlProcess::Result r = ctl.run(args, 500000);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray records = r.json().array();
    QCOMPARE(records.size(), Boards);

    const QStringList kinds{"info", "set-address", "set-mode", "erase", "load", "verify-memory",
        "verify-ir", "upgrade"};
    QStringList expectedCases;
    for (int s = 0; s < Steps; ++s)
        expectedCases << QStringLiteral("%1 %2").arg(s + 1).arg(kinds[s]);
    const CtlProcess::Result h = ctl.run({"station", "history", "--db", database, "--json"});
    QVERIFY2(h.exitCode == 0, h.err.constData());
    const QJsonArray history = h.json().array();
    QCOMPARE(history.size(), Boards);

    for (int b = 0; b < Boards; ++b) {
        const QString sn = serial(b);
        const QJsonObject record = records[b].toObject();
        QCOMPARE(record.value("serial").toString(), sn);
        QCOMPARE(record.value("outcome").toString(), QStringLiteral("PASS"));
        QCOMPARE(record.value("failure").toString(), QString());
        QCOMPARE(record.value("database").toString(), QStringLiteral("written"));
        QCOMPARE(record.value("operator").toString(), QStringLiteral("anna"));
        QCOMPARE(record.value("station").toString(), QStringLiteral("st1"));
        QCOMPARE(record.value("port").toString(), sims[b]->boardLinkPath());
        QCOMPARE(record.value("identification").toString(), QStringLiteral("TEVO7 SIM"));
        QCOMPARE(record.value("version").toString(), QStringLiteral("1.4"));
        const QJsonObject recipe = record.value("recipe").toObject();
        QCOMPARE(recipe.value("name").toString(), QStringLiteral("Linea 42 - TV bar"));
        QCOMPARE(recipe.value("sha256").toString(), sha256(recipePath));
        const QJsonObject files = recipe.value("files").toObject();
        QCOMPARE(files.value(QFileInfo(codes).absoluteFilePath()).toString(), sha256(codes));
        QCOMPARE(files.value(QFileInfo(hex).absoluteFilePath()).toString(), sha256(hex));

        const QJsonArray steps = record.value("steps").toArray();
        QCOMPARE(steps.size(), Steps);
        for (int s = 0; s < Steps; ++s) {
            const QJsonObject step = steps[s].toObject();
            QCOMPARE(step.value("number").toInt(), s + 1);
            QCOMPARE(step.value("kind").toString(), kinds[s]);
            QCOMPARE(step.value("verdict").toString(), QStringLiteral("PASS"));
            QCOMPARE(step.value("retries").toInt(), b == 1 && s == 0 ? 1 : 0);
            QVERIFY(step.value("duration_ms").isDouble());
        }
        const QJsonObject upgrade = steps[7].toObject();
        QCOMPARE(
            upgrade.value("parameters").toObject().value("hex_sha256").toString(), sha256(hex));
        QCOMPARE(upgrade.value("measurements").toObject().value("blocks").toInt(), 480);
        QCOMPARE(upgrade.value("measurements").toObject().value("processor").toString(),
            QStringLiteral("PIC18F4520"));
        const QJsonObject load = steps[4].toObject();
        QCOMPARE(
            load.value("parameters").toObject().value("file_sha256").toString(), sha256(codes));
        QCOMPARE(load.value("measurements").toObject().value("stored").toInt(), Commands);
        const QJsonObject readBack = steps[5].toObject().value("measurements").toObject();
        QCOMPARE(readBack.value("compared").toInt(), Commands);
        QCOMPARE(readBack.value("mismatches").toArray().size(), 0);
        const QJsonArray loop
            = steps[6].toObject().value("measurements").toObject().value("commands").toArray();
        QCOMPARE(loop.size(), Commands);
        for (int i = 0; i < Commands; ++i) {
            const QJsonObject c = loop[i].toObject();
            QCOMPARE(c.value("index").toInt(), i + 1);
            QVERIFY2(c.value("passed").toBool(), qPrintable(c.value("message").toString()));
            QVERIFY(c.value("reference_edges").toInt() > 0);
            QCOMPARE(c.value("capture_edges").toInt(), c.value("reference_edges").toInt());
            QCOMPARE(qRound(c.value("carrier_hz").toDouble() / 1000.0), commands[i].carrierKHz);
        }

        // The board itself: new firmware, address, mode, the commands, and one
        // transmission per command seen by its instrument.
        SimulatorThread &sim = *sims[b];
        QCOMPARE(sim.bootBlockWrites().size(), 480);
        QCOMPARE(sim.boardAddress(), quint16(12));
        QCOMPARE(sim.mode(), 2);
        for (int i : {1, 77, Commands})
            QCOMPARE(sim.record(i)->frame(), commands[i - 1].frame);
        QCOMPARE(sim.transmissions().size(), Commands);

        // The database holds the same record.
        QJsonObject stored;
        for (const QJsonValue &v : history)
            if (v.toObject().value("serial").toString() == sn)
                stored = v.toObject();
        QJsonObject printed = record;
        printed.remove("database");
        printed.remove("files");
        QCOMPARE(stored, printed);

        // The files for the line's systems.
        const QJsonArray written = record.value("files").toArray();
        QCOMPARE(written.size(), 3);
        QCOMPARE(QJsonDocument::fromJson(readFile(written[0].toString())).object(), printed);
        const QString xmlPath = written[1].toString();
        QCOMPARE(QFileInfo(xmlPath).fileName(),
            QFileInfo(written[0].toString()).completeBaseName() + QStringLiteral(".xml"));
        const QByteArray invalid = junitSchemaErrors(xmlPath);
        QVERIFY2(invalid.isEmpty(), invalid.constData());
        const Junit junit = readJunit(readFile(xmlPath));
        QCOMPARE(junit.cases, expectedCases);
        QCOMPARE(junit.properties.value("serial"), sn);
        QCOMPARE(junit.properties.value("outcome"), QStringLiteral("PASS"));
        QCOMPARE(junit.properties.value("recipe_sha256"), sha256(recipePath));
        QCOMPARE(junit.properties.value("8 upgrade.measurement.blocks"), QStringLiteral("480"));
        QCOMPARE(junit.properties.value("5 load.measurement.stored"), QStringLiteral("128"));
        QCOMPARE(junit.properties.value("1 info.retries"), QString::number(b == 1 ? 1 : 0));
    }
    const QList<QByteArray> csv = readFile(dir.filePath("reports/records.csv")).split('\n');
    QCOMPARE(csv.size(), Boards + 2); // header, a line per board, the last line's end
    for (int b = 0; b < Boards; ++b) {
        int lines = 0;
        for (const QByteArray &line : csv) {
            if (line.startsWith(serial(b).toUtf8() + ",st1,anna,Linea 42 - TV bar,")) {
                ++lines;
                QVERIFY2(line.contains(",PASS,TEVO7 SIM,1.4,\r"), line.constData());
                QVERIFY(line.contains(sha256(recipePath).toUtf8()));
            }
        }
        QCOMPARE(lines, 1);
    }
}

TEVO7_TEST_GUILESS_MAIN(TestCliStationAcceptance)
#include "tst_cli_station_acceptance.moc"
