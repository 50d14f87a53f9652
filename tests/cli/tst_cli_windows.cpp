// The command line and the windows write and read the same files: what one
// exports the other imports into the same board memory, byte for byte.

#include "CommandSteps.h"
#include "CtlProcess.h"
#include "TestMain.h"
#include "ToolFixture.h"

#include <QPushButton>
#include <QTest>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using commandsteps::pattern;
using commandsteps::storedIndices;
using sim::IrRecord;
using sim::Simulator;

class TestCliWindows : public QObject
{
    Q_OBJECT
private slots:
    void exportsAreTheSameAndEachImportsTheOther();
};

namespace {

QMap<int, IrRecord> memoryOf(ToolFixture &tool)
{
    QMap<int, IrRecord> records;
    for (int index : storedIndices(tool))
        records.insert(index, *tool.sim().record(index));
    return records;
}

void clearMemory(ToolFixture &tool)
{
    tool.sim().call([](Simulator &s) { s.board().memory().clear(); });
}

// The windows hold the board port while connected; a script takes it while
// they are not.
void setConnected(bool connected)
{
    auto *button = control<QPushButton>("cmdConnect");
    QVERIFY(button);
    if ((button->text() == QLatin1String("Disconnect")) != connected)
        QVERIFY(clickControl("cmdConnect"));
    QTRY_COMPARE(
        button->text(), connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

} // namespace

void TestCliWindows::exportsAreTheSameAndEachImportsTheOther()
{
    ToolFixture tool;
    QVERIFY(tool.start());
    for (int i : {1, 2, 17, 64, 128})
        tool.sim().store(i,
            IrRecord::make(
                QStringLiteral("CMD %1").arg(i), 10 * i, 30 + i % 20, pattern(20 + i * 3, i)));
    const QMap<int, IrRecord> original = memoryOf(tool);

    const QString windowsFile = tool.path("windows.txt");
    tool.watcher().fileAnswers << windowsFile;
    QVERIFY(clickControl("cmdExport"));
    QTRY_VERIFY(QFile::exists(windowsFile));
    QVERIFY(tool.watcher().messages.isEmpty());

    setConnected(false);
    CtlProcess ctl;
    const QString scriptFile = tool.path("script.txt");
    const QStringList port{"--port", tool.sim().boardLinkPath()};
    QCOMPARE(ctl.run(port + QStringList{"export", scriptFile}).exitCode, 0);
    QCOMPARE(readFile(scriptFile), readFile(windowsFile));

    // The windows' file through the command line...
    clearMemory(tool);
    QCOMPARE(ctl.run(port + QStringList{"import", windowsFile}).exitCode, 0);
    QCOMPARE(memoryOf(tool), original);

    // ...and the command line's through the windows.
    clearMemory(tool);
    setConnected(true);
    tool.watcher().fileAnswers << scriptFile;
    QVERIFY(clickControl("cmdImport"));
    QTRY_COMPARE(memoryOf(tool), original);
    QVERIFY(tool.watcher().messages.isEmpty());
}

TEVO7_TEST_MAIN(TestCliWindows)
#include "tst_cli_windows.moc"
