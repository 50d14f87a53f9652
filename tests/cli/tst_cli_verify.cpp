// tevo7ctl verify end to end: its own process, the simulated board and QMR/4
// on pseudo-terminals with the loop-back on, the receiver's defects set on the
// simulator; the verdicts, the JSON and the exit status of each ending.

#include "CtlProcess.h"
#include "TestMain.h"

#include "SimulatorThread.h"
#include "receiver/IrWaveform.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;
using sim::IrWaveform;
using sim::LoopDefects;
using sim::SimulatorThread;

class TestCliVerify : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void verifyAllGivesEachVerdict();
    void exitStatusOfEachEnding_data();
    void exitStatusOfEachEnding();
    void interruptStopsBetweenCommands();

private:
    QStringList bench(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--port"), m_sim->boardLinkPath(),
                   QStringLiteral("--receiver-port"), m_sim->receiverLinkPath()}
        + args;
    }
    void storeNec(int count)
    {
        for (int i = 1; i <= count; ++i)
            m_sim->store(i,
                IrRecord::make(
                    QStringLiteral("TASTO%1").arg(i), 0, 38, IrWaveform::nec(4, quint8(i))));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
    CtlProcess m_ctl;
};

void TestCliVerify::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    m_sim->setReceiverLoopback(true);
}

void TestCliVerify::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCliVerify::verifyAllGivesEachVerdict()
{
    storeNec(3);
    m_sim->store(6, IrRecord::make(QStringLiteral("CLIMA"), 0, 40, IrWaveform::sony12(0x12, 1)));
    CtlProcess::Result r = m_ctl.run(bench({"verify", "--all", "--json"}));
    QCOMPARE(r.exitCode, 0);
    QJsonObject doc = r.json().object();
    QCOMPARE(doc.value("pass").toBool(), true);
    QJsonArray verdicts = doc.value("verdicts").toArray();
    QCOMPARE(verdicts.size(), 4);
    const int indices[] = {1, 2, 3, 6};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject v = verdicts[i].toObject();
        QCOMPARE(v.value("index").toInt(), indices[i]);
        QCOMPARE(v.value("verdict").toString(), QStringLiteral("PASS"));
        QVERIFY(v.value("reasons").toArray().isEmpty());
    }
    QCOMPARE(verdicts[3].toObject().value("name").toString(), QStringLiteral("CLIMA"));

    // Marks 150 us long still pass, and say so.
    m_sim->setLoopDefects(LoopDefects{150, 0, 1, 0, 0});
    r = m_ctl.run(bench({"verify", "2", "--json"}));
    QCOMPARE(r.exitCode, 0);
    const QJsonObject stretched = r.json().object().value("verdicts").toArray()[0].toObject();
    QCOMPARE(stretched.value("largest_deviation_us").toInt(), 150);
    QCOMPARE(stretched.value("notes").toArray()[0].toString(),
        QStringLiteral("scarto massimo +150 us al fronte 2"));

    // One edge lost: every command fails at that edge.
    m_sim->setLoopDefects(LoopDefects{0, 0, 1, 0, 21});
    r = m_ctl.run(bench({"verify", "--all", "--json"}));
    QCOMPARE(r.exitCode, 1);
    doc = r.json().object();
    QCOMPARE(doc.value("pass").toBool(), false);
    verdicts = doc.value("verdicts").toArray();
    QCOMPARE(verdicts.size(), 4);
    for (const QJsonValue &value : verdicts) {
        const QJsonObject v = value.toObject();
        QCOMPARE(v.value("verdict").toString(), QStringLiteral("FAIL"));
        QCOMPARE(v.value("first_bad_edge").toInt(), 21);
    }

    // The lines for people: index, name, verdict, first reason, time.
    m_sim->setLoopDefects(LoopDefects{0, 0, 1, 3, 0});
    r = m_ctl.run(bench({"verify", "1", "3"}));
    QCOMPARE(r.exitCode, 1);
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("1\tTASTO1\tFAIL\tportante fuori tolleranza: riferimento 38 kHz, "
                                 "cattura 41 kHz\t"),
        lines[0].constData());
    QVERIFY(lines[1].startsWith("3\tTASTO3\tFAIL\t"));
}

void TestCliVerify::exitStatusOfEachEnding_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("transmitted");

    QTest::newRow("no index") << QStringList{"verify"} << "" << 2
                              << "no command to verify: name commands N... or --all" << false;
    QTest::newRow("index and --all") << QStringList{"verify", "1", "--all"} << "" << 2
                                     << "name commands N... or --all, not both" << false;
    QTest::newRow("index 129") << QStringList{"verify", "129"} << "" << 2
                               << "ATTENZIONE! N° indice errato" << false;
    QTest::newRow("tolerance negative")
        << QStringList{"verify", "1", "--tolerance-us", "-5"} << "" << 2
        << "Tolleranza errata: i microsecondi devono essere un numero maggiore di 0." << false;
    QTest::newRow("tolerance not a number")
        << QStringList{"verify", "1", "--tolerance-us", "abc"} << "" << 2
        << "Tolleranza errata: i microsecondi devono essere un numero maggiore di 0." << false;
    QTest::newRow("tolerance over 50 %")
        << QStringList{"verify", "1", "--tolerance-pct", "60"} << "" << 2
        << "Tolleranza errata: la percentuale deve essere un numero maggiore di 0 e non oltre 50."
        << false;
    QTest::newRow("tolerance zero %")
        << QStringList{"verify", "1", "--tolerance-pct", "0"} << "" << 2
        << "Tolleranza errata: la percentuale deve essere un numero "
           "maggiore di 0 e non oltre 50."
        << false;
    QTest::newRow("instrument silent") << QStringList{"verify", "1"} << "instrument silent" << 3
                                       << "Lo strumento QMR/4 non risponde." << false;
    QTest::newRow("board silent") << QStringList{"verify", "1"} << "board silent" << 3
                                  << "Verifica interrotta al comando 1" << false;
    QTest::newRow("nothing heard") << QStringList{"verify", "1"} << "loop-back off" << 3
                                   << "Nessuna cattura dallo strumento QMR/4 entro" << true;
    QTest::newRow("empty slot") << QStringList{"verify", "9"} << "" << 1
                                << "Comando 9 non presente in memoria" << true;
    QTest::newRow("carrier off") << QStringList{"verify", "1"} << "carrier off" << 1 << "" << true;
    QTest::newRow("carrier tolerance widened")
        << QStringList{"verify", "1", "--tolerance-khz", "4"} << "carrier off" << 0 << "" << true;
    QTest::newRow("carrier tolerance zero")
        << QStringList{"verify", "1", "--tolerance-khz", "0"} << "" << 2
        << "Tolleranza errata: la portante deve essere un numero di kHz maggiore di 0." << false;
    QTest::newRow("tighter tolerance fails")
        << QStringList{"verify", "1", "--tolerance-us", "40", "--tolerance-pct", "1"}
        << "marks stretched" << 1 << "" << true;
}

void TestCliVerify::exitStatusOfEachEnding()
{
    QFETCH(QStringList, args);
    QFETCH(QString, breakage);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, transmitted);
    storeNec(1);
    if (breakage == QLatin1String("instrument silent"))
        m_sim->setReceiverFault(Fault::Silence, FaultScope::UntilCleared);
    else if (breakage == QLatin1String("board silent"))
        m_sim->setFault(Fault::Silence, FaultScope::UntilCleared);
    else if (breakage == QLatin1String("loop-back off"))
        m_sim->setReceiverLoopback(false);
    else if (breakage == QLatin1String("carrier off"))
        m_sim->setLoopDefects(LoopDefects{0, 0, 1, 3, 0});
    else if (breakage == QLatin1String("marks stretched"))
        m_sim->setLoopDefects(LoopDefects{150, 0, 1, 0, 0});

    const CtlProcess::Result r = m_ctl.run(bench(args << "--json"));
    QCOMPARE(r.exitCode, exitCode);
    if (!message.isEmpty()) {
        const QJsonObject error = r.json().object().value("error").toObject();
        QVERIFY2(error.value("message").toString().startsWith(message), r.out.constData());
    } else {
        QCOMPARE(r.json().object().value("pass").toBool(exitCode != 0), exitCode == 0);
    }
    QCOMPARE(!m_sim->transmissions().isEmpty(), transmitted);
}

void TestCliVerify::interruptStopsBetweenCommands()
{
    storeNec(20);
    const CtlProcess::Result r
        = m_ctl.interrupt(bench({"verify", "--all", "--json"}), "progress ", 2);
    QVERIFY2(r.exitCode == 130, r.err.constData());
    const QJsonObject doc = r.json().object();
    const QJsonObject error = doc.value("error").toObject();
    QCOMPARE(error.value("cause").toString(), QStringLiteral("cancelled"));
    // The command under way was finished and no other was sent.
    const int sent = int(m_sim->transmissions().size());
    QVERIFY2(sent < 20, qPrintable(QString::number(sent)));
    QCOMPARE(error.value("index").toInt(), sent + 1);
    // The verdicts given before the stop are in the document too.
    QCOMPARE(doc.value("pass").toBool(true), false);
    const QJsonArray verdicts = doc.value("verdicts").toArray();
    QCOMPARE(verdicts.size(), sent);
    for (int i = 0; i < sent; ++i) {
        QCOMPARE(verdicts[i].toObject().value("index").toInt(), i + 1);
        QCOMPARE(verdicts[i].toObject().value("verdict").toString(), QStringLiteral("PASS"));
    }
}

TEVO7_TEST_GUILESS_MAIN(TestCliVerify)
#include "tst_cli_verify.moc"
