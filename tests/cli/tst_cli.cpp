// tevo7ctl as a bench script runs it: a process of its own with no display,
// the simulator at the far end of real pseudo-terminals.

#include "CtlProcess.h"
#include "TestMain.h"

#include "SimulatorThread.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::Board;
using sim::Fault;
using sim::Simulator;
using sim::SimulatorThread;

class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void helpAndVersionNeedNoBoard();
    void badCommandLinesSendNothing_data();
    void badCommandLinesSendNothing();
    void portThatCannotOpen();
    void portsAsJson();
    void portNamedFromItsFolder();
    void humanErrorIsOneLine();
    void scanFindsEveryBoardOnTheBus_data();
    void scanFindsEveryBoardOnTheBus();
    void setAddressOntoAnotherBoardNeedsForce();
    void receiverTimeoutReadAndWritten();
    void receiverThatDoesNotAnswer();
    void captureWaitsForTheInstrument();
    void captureThatNeverComes();

private:
    QStringList board(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--port"), m_sim->boardLinkPath()} + args;
    }
    QStringList receiver(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--receiver-port"), m_sim->receiverLinkPath()} + args;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
    CtlProcess m_ctl;
};

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestCli::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCli::helpAndVersionNeedNoBoard()
{
    const CtlProcess::Result help = m_ctl.run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    QVERIFY(text.contains(QLatin1String("Exit status:")));
    for (const char *line : {"  0    done", "  1    the board refused", "  2    usage error",
             "  3    no answer", "  4    the port cannot be opened", "  130  interrupted"})
        QVERIFY2(text.contains(QLatin1String(line)), line);
    for (const char *command : {"ports", "scan", "info", "read", "list", "write", "delete",
             "export", "import", "free", "transmit", "test-frame", "set-address", "set-mode",
             "set-baud", "reset", "factory-config", "counter", "upgrade", "receiver", "capture"})
        QVERIFY2(text.contains(QLatin1String("\n  ") + QLatin1String(command)), command);

    const CtlProcess::Result version = m_ctl.run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("tevo7ctl "));
    QVERIFY(m_sim->exchanges().isEmpty());
}

void TestCli::badCommandLinesSendNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no command") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"fly"} << "unknown command fly";
    QTest::newRow("unknown option") << QStringList{"free", "--fast"} << "unknown option --fast";
    QTest::newRow("option of another command")
        << QStringList{"free", "--count", "3"} << "free takes no --count";
    QTest::newRow("missing value") << QStringList{"free", "--address"} << "--address needs a value";
    QTest::newRow("address out of range")
        << QStringList{"free", "--address", "1000"} << "--address must be";
    QTest::newRow("baud the board has not")
        << QStringList{"free", "--baud", "12345"} << "--baud must be one of";
    QTest::newRow("protocol") << QStringList{"free", "--protocol", "ascii"} << "--protocol must be";
    QTest::newRow("scan backwards")
        << QStringList{"scan", "--from", "9", "--to", "3"} << "--from and --to";
    QTest::newRow("receiver time-out too short") << QStringList{
        "receiver", "timeout", "5"} << "Time Out Error. Imposta un valore tra 10 e 2500 mSec";
    QTest::newRow("capture count") << QStringList{"capture", "--count", "0"} << "--count";
}

void TestCli::badCommandLinesSendNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const CtlProcess::Result r = m_ctl.run(QStringList{"--json"} + receiver(board(args)));
    QCOMPARE(r.exitCode, 2);
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("cause").toString(), QStringLiteral("usage"));
    QVERIFY2(error.value("message").toString().contains(says), r.out.constData());
    QVERIFY(m_sim->exchanges().isEmpty());
    QVERIFY(m_sim->receiverExchanges().isEmpty());
}

void TestCli::portThatCannotOpen()
{
    const CtlProcess::Result human
        = m_ctl.run({"scan", "--to", "0", "--port", m_dir->filePath("no-such-port")});
    QCOMPARE(human.exitCode, 4);
    QVERIFY2(human.err.contains("Impossibile aprire"), human.err.constData());

    const CtlProcess::Result json = m_ctl.run({"scan", "--to", "0", "--json", "--port", "COM9"});
    QCOMPARE(json.exitCode, 4);
    const QJsonObject error = json.json().object().value("error").toObject();
    QCOMPARE(error.value("cause").toString(), QStringLiteral("port unavailable"));
    // The window's two lines, on one line for a script.
    const QString message = error.value("message").toString();
    QVERIFY2(message.startsWith("Impossibile aprire la COM9 "), qPrintable(message));
    QVERIFY2(!message.contains(u'\r') && !message.contains(u'\n'), qPrintable(message));
}

// A bench script that made a link to its port in its own folder names it bare.
void TestCli::portNamedFromItsFolder()
{
    const QFileInfo link(m_sim->boardLinkPath());
    const CtlProcess::Result r = m_ctl.run(
        {"scan", "--to", "1", "--json", "--port", link.fileName()}, 60000, link.absolutePath());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().array().size(), 1);
    QCOMPARE(r.json().array().first().toObject().value("address").toInt(), 1);
    // A path relative to the current folder, as a bench script writes it.
    const QDir above = QFileInfo(link.absolutePath()).dir();
    const QString relative = above.relativeFilePath(link.absoluteFilePath());
    QVERIFY(relative.contains(u'/') && !relative.startsWith(u'.'));
    const CtlProcess::Result r2
        = m_ctl.run({"scan", "--to", "1", "--json", "--port", relative}, 60000, above.path());
    QCOMPARE(r2.exitCode, 0);
    QCOMPARE(r2.json().array().size(), 1);
}

void TestCli::humanErrorIsOneLine()
{
    const CtlProcess::Result none = m_ctl.run({"--fast"});
    QCOMPARE(none.exitCode, 2);
    QCOMPARE(none.err, QByteArray("tevo7ctl: usage: unknown option --fast\n"));
    const CtlProcess::Result free = m_ctl.run(board({"free", "--count", "3"}));
    QCOMPARE(free.exitCode, 2);
    QVERIFY2(free.err.startsWith("tevo7ctl: free: usage: "), free.err.constData());
    QCOMPARE(free.err.count('\n'), 1);
    QVERIFY(m_sim->exchanges().isEmpty());
}

void TestCli::portsAsJson()
{
    const CtlProcess::Result r = m_ctl.run({"ports", "--json"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.json().isArray(), r.out.constData());
    for (const QJsonValue &port : r.json().array()) {
        QVERIFY(port.toObject().contains("path"));
        QVERIFY(port.toObject().contains("description"));
        QVERIFY(port.toObject().contains("identity"));
    }
}

void TestCli::scanFindsEveryBoardOnTheBus_data()
{
    QTest::addColumn<QStringList>("route");
    QTest::newRow("direct") << QStringList{};
    QTest::newRow("through the PLC") << QStringList{"--gateway", "5"};
}

void TestCli::scanFindsEveryBoardOnTheBus()
{
    QFETCH(QStringList, route);
    m_sim->call([](Simulator &s) {
        s.boardLine().addBusBoard(7);
        s.boardLine().addBusBoard(12);
        s.boardLine().busBoard(12)->setSpeed(57600);
    });
    Board::Firmware firmware = m_sim->firmware();
    const CtlProcess::Result r = m_ctl.run(
        board({"scan", "--from", "0", "--to", "14", "--timeout", "40", "--json"}) + route);
    QCOMPARE(r.exitCode, 0);
    const QJsonArray boards = r.json().array();
    QList<int> addresses;
    for (const QJsonValue &b : boards)
        addresses << b.toObject().value("address").toInt();
    QCOMPARE(addresses, (QList<int>{1, 7, 12}));
    const QJsonObject first = boards.first().toObject();
    QCOMPARE(first.value("identification").toString(),
        QString::fromLatin1(firmware.identification).trimmed());
    QCOMPARE(first.value("version").toString(),
        QStringLiteral("%1.%2").arg(firmware.major).arg(firmware.minor));
    // Progress for a script on standard error: one request per address.
    QVERIFY2(r.err.contains("progress 15/15"), r.err.constData());

    // Ctrl-C part-way: the boards found so far are still told.
    const CtlProcess::Result stopped = m_ctl.interrupt(
        board({"scan", "--from", "0", "--to", "999", "--json"}) + route, "progress 30/", 1);
    QCOMPARE(stopped.exitCode, 130);
    QList<int> found;
    for (const QJsonValue &b : stopped.json().object().value("boards").toArray())
        found << b.toObject().value("address").toInt();
    QCOMPARE(found, (QList<int>{1, 7, 12}));
}

// Moving a board onto an address where another answers needs --force.
void TestCli::setAddressOntoAnotherBoardNeedsForce()
{
    m_sim->call([](Simulator &s) { s.boardLine().addBusBoard(7); });
    CtlProcess::Result r = m_ctl.run(board({"set-address", "7", "--json"}));
    QCOMPARE(r.exitCode, 1);
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("operation").toString(), QStringLiteral("set-address"));
    QVERIFY2(
        error.value("message").toString().contains(QStringLiteral("--force")), r.out.constData());
    QCOMPARE(m_sim->boardAddress(), quint16(1));

    r = m_ctl.run(board({"set-address", "8"}));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QTRY_COMPARE(m_sim->boardAddress(), quint16(8));
    r = m_ctl.run(board({"--address", "8", "set-address", "7", "--force"}));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QTRY_COMPARE(m_sim->boardAddress(), quint16(7));
}

void TestCli::receiverTimeoutReadAndWritten()
{
    QVERIFY(m_sim->setReceiverTimeoutRegister(12));
    CtlProcess::Result r = m_ctl.run(receiver({"receiver", "timeout", "--json"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("timeout").toInt(), 120);

    r = m_ctl.run(receiver({"receiver", "timeout", "350"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QByteArray("350 ms"));
    QCOMPARE(m_sim->receiverTimeoutRegister(), 35);
}

void TestCli::receiverThatDoesNotAnswer()
{
    m_sim->setReceiverFault(Fault::Silence);
    const CtlProcess::Result r = m_ctl.run(receiver({"receiver", "timeout", "--json"}));
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.json().object().value("error").toObject().value("cause").toString(),
        QStringLiteral("no answer"));
}

void TestCli::captureWaitsForTheInstrument()
{
    QProcess process;
    m_ctl.start(process, receiver({"capture", "--count", "2", "--json"}));
    QVERIFY(process.waitForStarted());
    // It says what it waits for before anything comes.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += process.readAllStandardError()).contains("waiting for 2 capture(s)"), 20000);
    const QByteArray first("\xFF\xF0\x0F\x00\xAA", 5);
    const QByteArray second("\xF0\xF0\xF0\x0F", 4);
    m_sim->sendCapture(first, 38);
    m_sim->sendCapture(second, 56);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QJsonArray captures = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    QCOMPARE(captures.size(), 2);
    QCOMPARE(captures[0].toObject().value("carrier").toInt(), 38);
    QCOMPARE(captures[0].toObject().value("frame").toString(), QStringLiteral("FFF00F00AA"));
    QCOMPARE(captures[0].toObject().value("length").toInt(), 5);
    QCOMPARE(captures[1].toObject().value("carrier").toInt(), 56);
    QCOMPARE(captures[1].toObject().value("frame").toString(), QStringLiteral("F0F0F00F"));
}

void TestCli::captureThatNeverComes()
{
    const CtlProcess::Result r = m_ctl.run(receiver({"capture", "--timeout", "1", "--json"}));
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.json().object().value("error").toObject().value("cause").toString(),
        QStringLiteral("no answer"));
}

TEVO7_TEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
