// The command operations as a script runs them: plain values in, typed
// results or typed stops out, against the simulator's board behind the fake
// port. No window, no widget library, and nobody to answer a box: the link's
// reports are left unconnected and the prompt must stay untouched.
#include "BoardRig.h"
#include "RecordBytes.h"
#include "TestMain.h"
#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "crc16/Crc16.h"
#include "platform/OperationProgress.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

namespace {

struct EngineRig : BoardRig
{
    CommandMemory memory{link};
    CommandFiles files{memory};
    IrTransmission transmission{memory};
    OperationProgress progress;
    QTemporaryDir dir;

    EngineRig()
    {
        // A script hears of time-outs and refusals as signals, if at all.
        QObject::disconnect(&link, &BoardLink::timeoutReported, nullptr, nullptr);
        QObject::disconnect(&link, &BoardLink::beepRequested, nullptr, nullptr);
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    bool promptUntouched() const
    {
        return prompt.messages.isEmpty() && prompt.inputs.isEmpty() && prompt.fileDialogs.isEmpty()
            && prompt.beeps == 0;
    }

    // The `n`th request from now on (1 = the next) gets `answer` in place of
    // the board's.
    void answerInstead(int n, const QByteArray &answer)
    {
        port.onWrite = [this, count = 0, n, answer, toBoard = port.onWrite](
                           const QByteArray &bytes) mutable {
            if (++count == n)
                port.feed(withCrc(answer));
            else
                toBoard(bytes);
        };
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An all-commands file of one command at index 3, two data blocks.
QByteArray importFileOfCommand3()
{
    return QByteArray("[INDEX]\r\n03\r\n[CONFIG FRAME]\r\n")
        + config("THREE", 0, 38, 100).toHex().toUpper() + "\r\n[DATA FRAME]\r\n"
        + countingFrame(64).toHex().toUpper() + "\r\n" + countingFrame(64, 65).toHex().toUpper()
        + "\r\n";
}

enum class Operation {
    Read,
    List,
    ReadAll,
    Export,
    FreeMemory,
    Write,
    Delete,
    Import,
    SendOne,
    SendMask,
    Test,
};

const char *operationName(Operation operation)
{
    switch (operation) {
    case Operation::Read:
        return "read";
    case Operation::List:
        return "list";
    case Operation::ReadAll:
        return "read all";
    case Operation::Export:
        return "export";
    case Operation::FreeMemory:
        return "free memory";
    case Operation::Write:
        return "write";
    case Operation::Delete:
        return "delete";
    case Operation::Import:
        return "import";
    case Operation::SendOne:
        return "send one";
    case Operation::SendMask:
        return "send mask";
    case Operation::Test:
        return "test";
    }
    return "";
}

// The request of each operation whose answer decides: the first, or the one
// after the write enable.
int decidingRequest(Operation operation)
{
    switch (operation) {
    case Operation::Write:
    case Operation::Delete:
    case Operation::Import:
        return 2;
    default:
        return 1;
    }
}

template <typename T> std::optional<Stopped> stopOf(const Outcome<T> &outcome)
{
    if (outcome)
        return std::nullopt;
    return outcome.stopped();
}

// Runs one operation on a board holding command 1 (two data blocks).
std::optional<Stopped> run(EngineRig &rig, Operation operation)
{
    IrCommand command;
    command.index = 5;
    command.name = QStringLiteral("NEW");
    command.carrierKHz = 38;
    command.frame = countingFrame(70);
    command.length = 70;
    switch (operation) {
    case Operation::Read:
        return stopOf(rig.memory.readCommand(1));
    case Operation::List:
        return stopOf(rig.memory.listCommands(rig.progress));
    case Operation::ReadAll:
        return stopOf(rig.memory.readAllRecords(rig.progress));
    case Operation::Export:
        return stopOf(rig.files.exportAllCommands(rig.path("all.txt"), rig.progress));
    case Operation::FreeMemory:
        return stopOf(rig.memory.freeMemory());
    case Operation::Write:
        return stopOf(rig.memory.writeCommand(command));
    case Operation::Delete:
        return stopOf(rig.memory.deleteCommand(1));
    case Operation::Import:
        return stopOf(rig.files.importAllCommands(rig.path("import.txt"), rig.progress));
    case Operation::SendOne:
        return stopOf(rig.transmission.sendOneCommand(1));
    case Operation::SendMask:
        return stopOf(rig.transmission.sendCommandMask({0x0001}));
    case Operation::Test:
        return stopOf(rig.transmission.testCommand(38, countingFrame(70), rig.progress));
    }
    return std::nullopt;
}

enum class Trouble { Fault, ForeignAnswer };

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(StopCause)
Q_DECLARE_METATYPE(sim::Fault)

class TestCommandsEngine : public QObject
{
    Q_OBJECT

private slots:
    void everyOperationStopsWithTheLinkCause_data();
    void everyOperationStopsWithTheLinkCause();
    void everyOperationRunsWholeWithoutAPrompt_data();
    void everyOperationRunsWholeWithoutAPrompt();
    void readReturnsTheRecordAsItComes();
    void readOfAnEmptySlotIsTheBoardsNo();
    void listReturnsTheStoredHeaders();
    void readAllRecordsGivesWholeBlocks();
    void writeRefusedHeaderSendsNoData_data();
    void writeRefusedHeaderSendsNoData();
    void freeMemoryIsAPercent();
    void transmissionsCarryTheirValues();
    void refusedInputSendsNothing_data();
    void refusedInputSendsNothing();
    void cancelStopsBetweenTwoExchanges_data();
    void cancelStopsBetweenTwoExchanges();
    void exportWritesTheFileOnlyWhenWhole_data();
    void exportWritesTheFileOnlyWhenWhole();
    void importReportsRefusalsAndGoesOn();
    void importFormatErrorIsInvalidInput();
};

// Each operation, each way the link can fail on the exchange that decides:
// the operation stops with that cause, and no box is shown.
void TestCommandsEngine::everyOperationStopsWithTheLinkCause_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("trouble");
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<StopCause>("cause");

    const struct
    {
        const char *name;
        Trouble trouble;
        sim::Fault fault;
        StopCause cause;
    } troubles[] = {
        {"silence", Trouble::Fault, sim::Fault::Silence, StopCause::NoAnswer},
        {"bad crc", Trouble::Fault, sim::Fault::WrongCrc, StopCause::BadCrc},
        {"refused", Trouble::Fault, sim::Fault::Refused, StopCause::Refused},
        {"busy", Trouble::Fault, sim::Fault::Busy, StopCause::Busy},
        {"incomplete", Trouble::Fault, sim::Fault::Partial, StopCause::Incomplete},
        {"port closed", Trouble::Fault, sim::Fault::Vanish, StopCause::PortClosed},
        // A function 0x03 answer answers no command memory request.
        {"another function's answer", Trouble::ForeignAnswer, sim::Fault::Silence,
            StopCause::Unexpected},
    };
    for (Operation operation : {Operation::Read, Operation::List, Operation::ReadAll,
             Operation::Export, Operation::FreeMemory, Operation::Write, Operation::Delete,
             Operation::Import, Operation::SendOne, Operation::SendMask, Operation::Test}) {
        for (const auto &t : troubles) {
            QTest::addRow("%s, %s", operationName(operation), t.name)
                << operation << int(t.trouble) << t.fault << t.cause;
        }
    }
}

void TestCommandsEngine::everyOperationStopsWithTheLinkCause()
{
    QFETCH(Operation, operation);
    QFETCH(int, trouble);
    QFETCH(sim::Fault, fault);
    QFETCH(StopCause, cause);
    EngineRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 100), countingFrame(100)));
    writeFileBytes(rig.path("import.txt"), importFileOfCommand3());
    const int deciding = decidingRequest(operation);
    if (Trouble(trouble) == Trouble::Fault)
        rig.faults().set(fault, sim::FaultScope::NextAnswer, deciding - 1);
    else
        rig.answerInstead(deciding, hex("00 01 88 03 01 07"));

    const std::optional<Stopped> stopped = run(rig, operation);

    QVERIFY(stopped);
    QCOMPARE(stopped->cause, cause);
    QCOMPARE(
        rig.requests().size() + (Trouble(trouble) == Trouble::ForeignAnswer ? 1 : 0), deciding);
    QVERIFY(rig.promptUntouched());
    QVERIFY(!rig.progress.isRunning());
}

// The same operations on a board that answers: each completes, asking
// nothing.
void TestCommandsEngine::everyOperationRunsWholeWithoutAPrompt_data()
{
    QTest::addColumn<Operation>("operation");
    for (Operation operation : {Operation::Read, Operation::List, Operation::ReadAll,
             Operation::Export, Operation::FreeMemory, Operation::Write, Operation::Delete,
             Operation::Import, Operation::SendOne, Operation::SendMask, Operation::Test})
        QTest::newRow(operationName(operation)) << operation;
}

void TestCommandsEngine::everyOperationRunsWholeWithoutAPrompt()
{
    QFETCH(Operation, operation);
    EngineRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 100), countingFrame(100)));
    writeFileBytes(rig.path("import.txt"), importFileOfCommand3());
    QSignalSpy timeouts(&rig.link, &BoardLink::timeoutReported);

    const std::optional<Stopped> stopped = run(rig, operation);

    QVERIFY2(!stopped, stopped ? qPrintable(stopped->message) : "");
    QVERIFY(!rig.requests().isEmpty());
    QCOMPARE(timeouts.count(), 0);
    QVERIFY(rig.promptUntouched());
    QVERIFY(!rig.progress.isRunning());
}

void TestCommandsEngine::readReturnsTheRecordAsItComes()
{
    EngineRig rig;
    QVERIFY(rig.store(9, config("LONG", 15, 38, 65), countingFrame(65)));
    QList<QByteArray> seen;

    const Outcome<IrCommand> read
        = rig.memory.readCommand(9, [&seen](const IrCommand &so) { seen << so.frame; });

    QVERIFY(read);
    QCOMPARE(read->index, 9);
    QCOMPARE(read->name, QStringLiteral("LONG"));
    QCOMPARE(read->repeatMs, 150);
    QCOMPARE(read->carrierKHz, 38);
    QCOMPARE(read->length, 65);
    // Whole blocks came; only the record's 65 bytes are its frame.
    QCOMPARE(read->frame, countingFrame(65));
    QCOMPARE(seen, (QList<QByteArray>{QByteArray(), countingFrame(64), countingFrame(65)}));
    const auto reads = rig.requestsWith(0x01, 't');
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads[2].data.toHex(), hex("740902").toHex());
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::readOfAnEmptySlotIsTheBoardsNo()
{
    EngineRig rig;
    const Outcome<IrCommand> read = rig.memory.readCommand(4);
    QVERIFY(!read);
    QCOMPARE(read.stopped().cause, StopCause::BoardSaidNo);
    QCOMPARE(read.stopped().index, 4);
    QCOMPARE(read.stopped().block, 0);
    QCOMPARE(read.stopped().message, QStringLiteral("Comando non presente in memoria"));
    QCOMPARE(rig.requests().size(), 1);
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::listReturnsTheStoredHeaders()
{
    EngineRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 10), countingFrame(10)));
    QVERIFY(rig.store(40, config("FORTY", 15, 36, 100), countingFrame(100)));
    QVERIFY(rig.store(128, config("LAST", 250, 255, 1), hex("01")));
    QList<int> found;
    QSignalSpy shown(&rig.progress, &OperationProgress::shown);
    QSignalSpy moved(&rig.progress, &OperationProgress::changed);

    const Outcome<QList<IrCommand>> list = rig.memory.listCommands(
        rig.progress, [&found](const IrCommand &command) { found << command.index; });

    QVERIFY(list);
    QCOMPARE(list->size(), 3);
    QCOMPARE(found, (QList<int>{1, 40, 128}));
    QCOMPARE(list->at(1).name, QStringLiteral("FORTY"));
    QCOMPARE(list->at(1).repeatMs, 150);
    QCOMPARE(list->at(1).carrierKHz, 36);
    QCOMPARE(list->at(1).length, 100);
    QVERIFY(list->at(1).frame.isEmpty());
    QCOMPARE(list->at(2).repeatMs, 2500);
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 128);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(moved.count(), 128);
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::readAllRecordsGivesWholeBlocks()
{
    EngineRig rig;
    QVERIFY(rig.store(3, config("A", 0, 38, 65), countingFrame(65)));
    QList<int> handed;

    const Outcome<QList<CommandRecord>> records = rig.memory.readAllRecords(
        rig.progress, [&handed](const CommandRecord &record) { handed << record.index; });

    QVERIFY(records);
    // Empty slots (a header of length 0) are no records.
    QCOMPARE(handed, QList<int>{3});
    QCOMPARE(records->size(), 1);
    const CommandRecord &record = records->first();
    QCOMPARE(record.index, 3);
    QCOMPARE(record.config, config("A", 0, 38, 65));
    QCOMPARE(record.blocks.size(), 2);
    QCOMPARE(record.blocks[0], countingFrame(64));
    QCOMPARE(record.blocks[1], countingFrame(65).mid(64) + QByteArray(63, '\0'));
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 128 + 2);
}

void TestCommandsEngine::writeRefusedHeaderSendsNoData_data()
{
    QTest::addColumn<bool>("indexInUse");
    QTest::addColumn<QString>("message");
    QTest::newRow("index in use") << true
                                  << QString::fromUtf8("Indice 5 già occupato da un altro comando");
    QTest::newRow("memory full") << false << QString("Memoria insufficente x salvare comando");
}

void TestCommandsEngine::writeRefusedHeaderSendsNoData()
{
    QFETCH(bool, indexInUse);
    QFETCH(QString, message);
    EngineRig rig;
    if (indexInUse)
        QVERIFY(rig.store(5, config("OLD", 0, 38, 1), hex("11")));
    else
        rig.commandStore().setCapacityBlocks(0);
    const Outcome<IrCommand> command
        = CommandCodec::commandFromFields(CommandFields{"5", "NEW", "20", "38", "", "12345"});
    QVERIFY(command);
    QCOMPARE(command->frame, hex("123450"));
    QCOMPARE(command->repeatMs, 20);

    const Outcome<Done> written = rig.memory.writeCommand(*command);

    QVERIFY(!written);
    QCOMPARE(written.stopped().cause, StopCause::BoardSaidNo);
    QCOMPARE(written.stopped().block, 0);
    QCOMPARE(written.stopped().message, message);
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 1);
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::freeMemoryIsAPercent()
{
    EngineRig rig;
    rig.commandStore().setCapacityBlocks(100);
    QVERIFY(rig.store(1, config("BIG", 0, 38, 93 * 64), countingFrame(93 * 64)));
    const Outcome<int> free = rig.memory.freeMemory();
    QVERIFY(free);
    QCOMPARE(*free, 7);
    QCOMPARE(rig.port.writes.first().toHex(' '), hex("00 01 87 01 70 99 4F").toHex(' '));
}

void TestCommandsEngine::transmissionsCarryTheirValues()
{
    EngineRig rig;
    for (int index : {1, 5, 128})
        QVERIFY(rig.store(index, config("X", 0, 38, 1), hex("AA")));
    QVERIFY(rig.transmission.sendOneCommand(5));
    QVERIFY(rig.transmission.sendCommandMask({0x0001, 0, 0, 0, 0, 0, 0, 0x8000}));
    const QByteArray frame = countingFrame(130);
    QVERIFY(rig.transmission.testCommand(36, frame, rig.progress));

    const auto requests = rig.requestsWith(0x01);
    QCOMPARE(requests[0].data.toHex(), hex("7305").toHex());
    QCOMPARE(requests[1].data.toHex(), hex("72 0100 0000 0000 0000 0000 0000 0000 0080").toHex());
    QCOMPARE(requests[2].data.toHex(), hex("6F 00 24 82 00").toHex());
    QCOMPARE(requests.size(), 2 + 1 + 3);
    const QList<sim::Transmission> &sent = rig.board().transmissions();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[2].carrierKHz, 36);
    QCOMPARE(sent[2].frame, frame);
    QVERIFY(rig.promptUntouched());
}

// What a script cannot send: refused before anything leaves, with the
// message the windows show for it.
void TestCommandsEngine::refusedInputSendsNothing_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("message");
    QTest::newRow("delete 0") << 0 << QString::fromUtf8("ATTENZIONE! N° comando errato");
    QTest::newRow("delete 254") << 1 << QString::fromUtf8("ATTENZIONE! N° comando errato");
    QTest::newRow("send one 129") << 2 << QString::fromUtf8("ATTENZIONE! N° indice errato");
    QTest::newRow("fields with a bad carrier") << 3 << "ATTENZIONE! Portante errata.";
    QTest::newRow("mask of 65536")
        << 4 << "Register Error. Immettere un valore compreso tra 0 e 65535 (0xFFFF)";
}

void TestCommandsEngine::refusedInputSendsNothing()
{
    QFETCH(int, which);
    QFETCH(QString, message);
    EngineRig rig;
    std::optional<Stopped> stopped;
    switch (which) {
    case 0:
        stopped = stopOf(rig.memory.deleteCommand(0));
        break;
    case 1:
        stopped = stopOf(rig.memory.deleteCommand(254));
        break;
    case 2:
        stopped = stopOf(rig.transmission.sendOneCommand(129));
        break;
    case 3:
        stopped
            = stopOf(CommandCodec::commandFromFields(CommandFields{"5", "N", "0", "0", "", "AB"}));
        break;
    default:
        stopped = stopOf(
            IrTransmission::masksFromTexts({"0", "65536", "0", "0", "0", "0", "0", "0"}, false));
        break;
    }
    QVERIFY(stopped);
    QCOMPARE(stopped->cause, StopCause::InvalidInput);
    QCOMPARE(stopped->message, message);
    QCOMPARE(rig.port.writes.size(), 0);
    QVERIFY(rig.promptUntouched());
}

// Annulla (here the script's own request to stop) while the nth request is
// under way: that exchange completes, the operation stops before the next one
// and says where.
void TestCommandsEngine::cancelStopsBetweenTwoExchanges_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("message");
    // Command 1 has two blocks: requests 1 to 3 are its header and blocks.
    QTest::newRow("list at index 12")
        << Operation::List << 12 << 13 << -1
        << "Lettura interrotta dall'operatore: ultimo comando letto 12";
    QTest::newRow("read all inside command 1") << Operation::ReadAll << 2 << 1 << 2 << "";
    QTest::newRow("export inside command 1")
        << Operation::Export << 2 << 1 << 2
        << "Esportazione interrotta dall'operatore: nessun file scritto";
    // Import: write enable, header and two blocks; stops before the next command.
    QTest::newRow("import after command 3")
        << Operation::Import << 1 << -1 << -1
        << "Importazione interrotta dall'operatore: ultimo comando scritto 3";
    QTest::newRow("test after the header")
        << Operation::Test << 1 << -1 << 0
        << "Test interrotto dall'operatore: inviata solo l'intestazione";
}

void TestCommandsEngine::cancelStopsBetweenTwoExchanges()
{
    QFETCH(Operation, operation);
    QFETCH(int, pressedAt);
    QFETCH(int, index);
    QFETCH(int, block);
    QFETCH(QString, message);
    EngineRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 100), countingFrame(100)));
    // Two commands in the file: the cancel comes during the first one.
    writeFileBytes(rig.path("import.txt"),
        importFileOfCommand3()
            + QByteArray(importFileOfCommand3()).replace("\r\n03\r\n", "\r\n04\r\n"));
    rig.whileRequest(pressedAt, [&rig] { rig.progress.requestCancel(); });

    const std::optional<Stopped> stopped = run(rig, operation);

    QVERIFY(stopped);
    QCOMPARE(stopped->cause, StopCause::Cancelled);
    if (index != -1)
        QCOMPARE(stopped->index, index);
    QCOMPARE(stopped->block, block);
    QCOMPARE(stopped->message, message);
    QCOMPARE(rig.requests().size(), operation == Operation::Import ? 4 : pressedAt);
    if (operation == Operation::Import)
        QCOMPARE(rig.commandStore().usedIndices(), (QList<int>{1, 3}));
    if (operation == Operation::Test)
        QVERIFY(rig.board().transmissions().isEmpty());
    QVERIFY(rig.promptUntouched());
    QVERIFY(!rig.progress.isRunning());
}

// The export is written aside and put in place only when whole: a stop, by
// the board or by the operator, leaves the file that was there byte for byte.
void TestCommandsEngine::exportWritesTheFileOnlyWhenWhole_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("atRequest");
    QTest::addColumn<StopCause>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("board silent at index 2")
        << false << 4 << StopCause::NoAnswer
        << QString::fromUtf8("Esportazione interrotta al comando 2: nessuna risposta valida dalla "
                             "scheda. Il file non è stato scritto.");
    QTest::newRow("cancel at index 60")
        << true << 62 << StopCause::Cancelled
        << QString::fromUtf8(
               "Esportazione interrotta dall'operatore: il file precedente è intatto");
    QTest::newRow("whole") << false << 0 << StopCause::NoAnswer << QString();
}

void TestCommandsEngine::exportWritesTheFileOnlyWhenWhole()
{
    QFETCH(bool, cancel);
    QFETCH(int, atRequest);
    QFETCH(StopCause, cause);
    QFETCH(QString, message);
    EngineRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 100), countingFrame(100)));
    QVERIFY(rig.store(128, config("LAST", 0, 38, 1), hex("80")));
    const QString path = rig.path("all.txt");
    writeFileBytes(path, "the previous export\r\n");
    if (cancel)
        rig.whileRequest(atRequest, [&rig] { rig.progress.requestCancel(); });
    else if (atRequest > 0)
        rig.faults().set(sim::Fault::Silence, sim::FaultScope::NextAnswer, atRequest - 1);

    const Outcome<int> exported = rig.files.exportAllCommands(path, rig.progress);

    if (atRequest == 0) {
        QVERIFY(exported);
        QCOMPARE(*exported, 2);
        const QByteArray written = fileBytes(path);
        QVERIFY(written.startsWith("[INDEX]\r\n01\r\n[CONFIG FRAME]\r\n"));
        QVERIFY(written.contains("[INDEX]\r\n80\r\n"));
        QCOMPARE(written.count("\r\n"), 2 * 5 + 2 + 1);
    } else {
        QVERIFY(!exported);
        QCOMPARE(exported.stopped().cause, cause);
        QCOMPARE(exported.stopped().message, message);
        QCOMPARE(fileBytes(path), QByteArray("the previous export\r\n"));
    }
    // Nothing left beside it.
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"all.txt"});
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::importReportsRefusalsAndGoesOn()
{
    EngineRig rig;
    QVERIFY(rig.store(3, config("OLD", 0, 38, 1), hex("EE")));
    writeFileBytes(rig.path("import.txt"),
        importFileOfCommand3()
            + QByteArray(importFileOfCommand3()).replace("\r\n03\r\n", "\r\n04\r\n"));
    QSignalSpy refused(&rig.files, &CommandFiles::commandRefused);

    const Outcome<QList<int>> imported
        = rig.files.importAllCommands(rig.path("import.txt"), rig.progress);

    QVERIFY(imported);
    QCOMPARE(*imported, QList<int>{4});
    QCOMPARE(refused.count(), 1);
    const Stopped refusal = refused[0][0].value<Stopped>();
    QCOMPARE(refusal.cause, StopCause::BoardSaidNo);
    QCOMPARE(refusal.index, 3);
    QCOMPARE(refusal.message, QString::fromUtf8("Indice 3 già occupato da un altro comando"));
    QCOMPARE(rig.storedConfig(3), config("OLD", 0, 38, 1));
    QCOMPARE(rig.storedData(4), countingFrame(128));
    QVERIFY(rig.promptUntouched());
}

void TestCommandsEngine::importFormatErrorIsInvalidInput()
{
    EngineRig rig;
    writeFileBytes(rig.path("import.txt"),
        importFileOfCommand3() + "[INDEX]\r\n81\r\n" + importFileOfCommand3());

    const Outcome<QList<int>> imported
        = rig.files.importAllCommands(rig.path("import.txt"), rig.progress);

    QVERIFY(!imported);
    QCOMPARE(imported.stopped().cause, StopCause::InvalidInput);
    QVERIFY2(imported.stopped().message.startsWith(QStringLiteral("Index error\r\n(riga 9 ")),
        qPrintable(imported.stopped().message));
    // Checked whole before the first request: nothing of the file was stored.
    QCOMPARE(rig.commandStore().usedIndices(), QList<int>{});
    QVERIFY(rig.promptUntouched());

    const Outcome<QList<int>> absent
        = rig.files.importAllCommands(rig.path("absent.txt"), rig.progress);
    QVERIFY(!absent);
    QCOMPARE(absent.stopped().cause, StopCause::FileError);
    QVERIFY(!absent.stopped().message.isEmpty());
}

TEVO7_TEST_GUILESS_MAIN(TestCommandsEngine)
#include "tst_commands_engine.moc"
