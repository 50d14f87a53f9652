#include "BoardRig.h"
#include "RecordBytes.h"
#include "TestMain.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "commands/ui/CommandActions.h"
#include "crc16/Crc16.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The command buttons' actions over the operations, as the main window has them.
struct MemoryRig : BoardRig
{
    CommandMemory memory{link};
    CommandFiles files{memory};
    IrTransmission transmission{memory};
    CommandActions actions{memory, files, transmission, prompt, indicators};
};

} // namespace

class TestCommandMemory : public QObject
{
    Q_OBJECT

private slots:
    void readOfCommand5SendsItsNineByteRequest();
    void readOf65ByteRecordAsksThreeBlocks();
    void readOfEmptyIndexStopsAtHeader();
    void readRefusesBadIndex_data();
    void readRefusesBadIndex();
    void readEndsWhenBoardFallsSilent();
    void writeSendsHeaderAndBlocks();
    void writeConvertsTypedNumbers_data();
    void writeConvertsTypedNumbers();
    void writeRefusedHeaderSendsNoBlock_data();
    void writeRefusedHeaderSendsNoBlock();
    void writeRefusesInvalidFieldsWithoutSending();
    void writeGoesOnPastAnUnacknowledgedBlock_data();
    void writeGoesOnPastAnUnacknowledgedBlock();
    void readAllListsStoredCommands();
    void readAllStopsWhenBoardFallsSilent();
    void readAllKeepsOlderRowsOfOpenWindow();
    void readAllWithPortClosedStopsAtOnce();
    void readAllCancelStopsAfterTheExchangeUnderWay_data();
    void readAllCancelStopsAfterTheExchangeUnderWay();
    void deleteChecksTheNumber_data();
    void deleteChecksTheNumber();
    void deleteCancelledDoesNothing();
    void memoryFreeShowsPercent();
    void writeAcknowledgeLetters_data();
    void writeAcknowledgeLetters();
    void readTakesOnlyTheAnswerToItsRequest_data();
    void readTakesOnlyTheAnswerToItsRequest();
    void shortAnswerDoesNotReadPastItsEnd_data();
    void shortAnswerDoesNotReadPastItsEnd();
};

void TestCommandMemory::readOfCommand5SendsItsNineByteRequest()
{
    MemoryRig rig;
    rig.actions.readCommand(QStringLiteral("5"));
    QVERIFY(!rig.port.writes.isEmpty());
    QCOMPARE(rig.port.writes.first().toHex(' '), hex("00 01 89 01 74 05 00 CB 2B").toHex(' '));
}

void TestCommandMemory::readOf65ByteRecordAsksThreeBlocks()
{
    MemoryRig rig;
    QVERIFY(rig.store(9, config("LONG", 15, 38, 65), countingFrame(65)));
    QSignalSpy changed(&rig.actions, &CommandActions::readTextsChanged);

    QVERIFY(rig.actions.readCommand(QStringLiteral("9")));

    const auto reads = rig.requestsWith(0x01, 't');
    QCOMPARE(reads.size(), 3);
    for (int block = 0; block < 3; ++block) {
        QCOMPARE(reads[block].lengthByte, 0x89);
        QCOMPARE(reads[block].data.toHex(), (hex("7409") + char(block)).toHex());
    }
    const ReadFieldTexts &panel = rig.actions.readTexts();
    QCOMPARE(panel.name, QString("LONG"));
    QCOMPARE(panel.repeat, QString("150"));
    QCOMPARE(panel.carrier, QString("38"));
    QCOMPARE(panel.length, QString("65"));
    QCOMPARE(panel.frame.size(), 130);
    QCOMPARE(panel.frame, QString::fromLatin1(countingFrame(65).toHex().toUpper()));
    QCOMPARE(panel.lenDataFrame, QString("65"));
    QVERIFY(changed.count() >= 3);
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandMemory::readOfEmptyIndexStopsAtHeader()
{
    MemoryRig rig;
    QVERIFY(rig.store(3, config("OLD", 20, 40, 2), hex("ABCD")));
    QVERIFY(rig.actions.readCommand(QStringLiteral("3")));
    rig.clearRequests();

    QVERIFY(!rig.actions.readCommand(QStringLiteral("4")));

    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, QString("Comando non presente in memoria"));
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Critical);
    QCOMPARE(rig.prompt.messages[0].title, QString("Error"));
    const auto requests = rig.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].data.toHex(), hex("740400").toHex());
    // The read empties these fields but not the repeat nor the length caption.
    const ReadFieldTexts &panel = rig.actions.readTexts();
    QCOMPARE(panel.name, QString());
    QCOMPARE(panel.carrier, QString());
    QCOMPARE(panel.length, QString());
    QCOMPARE(panel.frame, QString());
    QCOMPARE(panel.repeat, QString("200"));
    QCOMPARE(panel.lenDataFrame, QString("2"));
}

void TestCommandMemory::readRefusesBadIndex_data()
{
    QTest::addColumn<QString>("index");
    QTest::newRow("0") << "0";
    QTest::newRow("129") << "129";
    QTest::newRow("abc") << "abc";
    QTest::newRow("empty") << "";
}

void TestCommandMemory::readRefusesBadIndex()
{
    QFETCH(QString, index);
    MemoryRig rig;
    QVERIFY(!rig.actions.readCommand(index));
    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, QString("ATTENZIONE! N° indice errato"));
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
    QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
}

void TestCommandMemory::readEndsWhenBoardFallsSilent()
{
    MemoryRig rig;
    QVERIFY(rig.store(2, config("X", 0, 38, 200), countingFrame(200)));
    // The header and block 1 are answered, then nothing.
    rig.faults().set(sim::Fault::Silence, sim::FaultScope::UntilCleared, 2);
    QVERIFY(!rig.actions.readCommand(QStringLiteral("2")));
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 3);
    QCOMPARE(rig.prompt.texts(), QStringList{"Errore di timeout seriale"});
    QCOMPARE(rig.actions.readTexts().frame.size(), 128);
}

void TestCommandMemory::writeSendsHeaderAndBlocks()
{
    MemoryRig rig;
    QSignalSpy fieldsChanged(&rig.actions, &CommandActions::writeFieldsChanged);
    CommandFields fields{"5", "TV ON", "0", "38", "", "1234567"};

    QVERIFY(rig.actions.writeCommand(fields));

    QCOMPARE(fields.length, QString("4"));
    QCOMPARE(fields.frame, QString("12345670"));
    QCOMPARE(fieldsChanged.count(), 2);
    QCOMPARE(fieldsChanged.last().at(1).toString(), QString("12345670"));
    const auto r = rig.requests();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].function, 0x18);
    QCOMPARE(r[0].data.toHex(), hex("01FE").toHex());
    QCOMPARE(r[1].function, 0x01);
    QCOMPARE(r[1].lengthByte, 0x1C); // 6 + 22 data bytes, no read flag
    QCOMPARE(r[1].data.toHex(),
        hex("740500"
            "5456204F4E00000000000000000000"
            "00"
            "26"
            "0400")
            .toHex());
    QCOMPARE(r[2].lengthByte, 0x49);
    QCOMPARE(r[2].data.toHex(), (hex("74050112345670") + QByteArray(60, '\0')).toHex());
    // The board gets its 100 ms to store the header before the block arrives.
    QVERIFY(r[2].at - r[1].at >= 100);
    QCOMPARE(rig.storedLength(5), 4);
    QCOMPARE(rig.storedData(5), hex("12345670") + QByteArray(60, '\0'));
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandMemory::writeConvertsTypedNumbers_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("repeat 15 ms gives 2") << "1"
                                          << "15"
                                          << "38"
                                          << hex("740100"
                                                 "0226");
    QTest::newRow("repeat 25 ms gives 2") << "1"
                                          << "25"
                                          << "38"
                                          << hex("740100"
                                                 "0226");
    QTest::newRow("repeat 35 ms gives 4") << "1"
                                          << "35"
                                          << "38"
                                          << hex("740100"
                                                 "0426");
    QTest::newRow("index 1.5 sends 2") << "1.5"
                                       << "0"
                                       << "38"
                                       << hex("740200"
                                              "0026");
    QTest::newRow("index 2,5 sends 2") << "2,5"
                                       << "0"
                                       << "36.5"
                                       << hex("740200"
                                              "0024");
    QTest::newRow("repeat 2500 gives 250") << "128"
                                           << "2500"
                                           << "255"
                                           << hex("748000"
                                                  "FAFF");
}

void TestCommandMemory::writeConvertsTypedNumbers()
{
    QFETCH(QString, index);
    QFETCH(QString, repeat);
    QFETCH(QString, carrier);
    QFETCH(QByteArray, header);
    MemoryRig rig;
    CommandFields fields{index, "", repeat, carrier, "", "AB"};
    QVERIFY(rig.actions.writeCommand(fields));
    const auto writes = rig.requestsWith(0x01, 't');
    QCOMPARE(writes.size(), 2); // the header, then the one data block
    const QByteArray &data = writes[0].data;
    QCOMPARE((data.left(3) + data.mid(18, 2)).toHex(), header.toHex());
    QCOMPARE(data.mid(20, 2).toHex(), hex("0100").toHex());
}

void TestCommandMemory::writeRefusedHeaderSendsNoBlock_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("message");
    QTest::newRow("index used") << true
                                << QString::fromUtf8("Indice 5 già occupato da un altro comando");
    QTest::newRow("memory full") << false << QString("Memoria insufficente x salvare comando");
}

void TestCommandMemory::writeRefusedHeaderSendsNoBlock()
{
    QFETCH(bool, used);
    QFETCH(QString, message);
    MemoryRig rig;
    if (used)
        QVERIFY(rig.store(5, config("OTHER", 0, 38, 1), hex("11")));
    else
        rig.commandStore().setCapacityBlocks(0);
    CommandFields fields{"5", "NEW", "0", "38", "", "12345"};

    QVERIFY(!rig.actions.writeCommand(fields));

    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, message);
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Critical);
    QCOMPARE(rig.prompt.messages[0].title, QString("Error"));
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 1); // the header only
    QCOMPARE(fields.frame, QString("12345")); // not padded when nothing is written
    QCOMPARE(fields.length, QString("3"));
}

void TestCommandMemory::writeRefusesInvalidFieldsWithoutSending()
{
    MemoryRig rig;
    CommandFields fields{"5", "N", "0", "38", "", "00 B5"};
    QVERIFY(!rig.actions.writeCommand(fields));
    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text,
        QString("ERRORE data frame. Deve essere un valore in formato HEX"));
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
    QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
    QCOMPARE(fields.length, QString()); // left as it was
}

// Data block acknowledgements are not examined: whatever became of block 1,
// blocks 2 and 3 still go.
void TestCommandMemory::writeGoesOnPastAnUnacknowledgedBlock_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QByteArray>("firstBlockStored");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("acknowledgement lost")
        << false << countingFrame(64) << QStringList{"Errore di timeout seriale"};
    QTest::newRow("block refused") << true << QByteArray(64, '\0') << QStringList();
}

void TestCommandMemory::writeGoesOnPastAnUnacknowledgedBlock()
{
    QFETCH(bool, refused);
    QFETCH(QByteArray, firstBlockStored);
    QFETCH(QStringList, messages);
    MemoryRig rig;
    if (refused) {
        // After the write enable and the header.
        rig.faults().set(sim::Fault::Refused, sim::FaultScope::NextAnswer, 2);
    } else {
        rig.answerLost = [](const BoardRig::Request &r) {
            return r.function == 0x01 && r.data.startsWith(hex("740701"));
        };
    }
    const QString frame = QString::fromLatin1(countingFrame(150).toHex());
    CommandFields fields{"7", "N", "0", "38", "", frame};

    QVERIFY(rig.actions.writeCommand(fields));

    const auto writes = rig.requestsWith(0x01, 't');
    QCOMPARE(writes.size(), 4); // header + 3 blocks
    QCOMPARE(writes[1].data.toHex(), (hex("740701") + countingFrame(64)).toHex());
    QCOMPARE(rig.storedData(7).left(64), firstBlockStored);
    QCOMPARE(rig.storedData(7).mid(64, 86), countingFrame(150).mid(64));
    QCOMPARE(rig.prompt.texts(), messages);
}

void TestCommandMemory::readAllListsStoredCommands()
{
    MemoryRig rig;
    QVERIFY(rig.store(1, config("ONE", 0, 38, 10), countingFrame(10)));
    QVERIFY(rig.store(40, config("FORTY", 15, 36, 100), countingFrame(100)));
    QVERIFY(rig.store(128, config("LAST", 250, 255, 1), hex("01")));
    QSignalSpy showRequested(&rig.actions, &CommandActions::showListWindowRequested);
    connect(&rig.actions, &CommandActions::showListWindowRequested, &rig.actions,
        [&] { rig.actions.setListWindowVisible(true); });

    QVERIFY(rig.actions.readAllCommands());

    QCOMPARE(showRequested.count(), 1);
    QCOMPARE(rig.actions.listRowCount(), 4);
    const QList<CommandListRow> rows = rig.actions.listRows();
    QCOMPARE(rows.size(), 3);
    auto rowText = [](const CommandListRow &r) {
        return QStringList{r.index, r.name, r.repeat, r.carrier, r.length};
    };
    QCOMPARE(rowText(rows[0]), (QStringList{"1", "ONE", "NO", "38", "10"}));
    QCOMPARE(rowText(rows[1]), (QStringList{"40", "FORTY", "EVERY 150mS", "36", "100"}));
    QCOMPARE(rowText(rows[2]), (QStringList{"128", "LAST", "EVERY 2500mS", "255", "1"}));
    // Only headers are read, one per index.
    const auto reads = rig.requestsWith(0x01, 't');
    QCOMPARE(reads.size(), 128);
    for (int i = 0; i < 128; ++i)
        QCOMPARE(reads[i].data.toHex(), (QByteArray("t") + char(i + 1) + '\0').toHex());
    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, QString("Lettura terminata"));
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::None);
    QCOMPARE(rig.prompt.messages[0].title, QString("TEVO7"));
}

void TestCommandMemory::readAllStopsWhenBoardFallsSilent()
{
    MemoryRig rig;
    rig.actions.setListWindowVisible(true);
    QVERIFY(rig.store(2, config("TWO", 0, 38, 1), hex("01")));
    rig.faults().set(sim::Fault::Silence, sim::FaultScope::UntilCleared, 10);

    QVERIFY(!rig.actions.readAllCommands());

    QCOMPARE(rig.requestsWith(0x01, 't').size(), 11);
    QCOMPARE(rig.prompt.texts(),
        QStringList{"Lettura interrotta al comando 11: nessuna risposta valida dalla scheda."});
    QCOMPARE(rig.actions.listRows().size(), 1);
    QCOMPARE(rig.actions.listRows()[0].name, QString("TWO"));
}

// Annulla while index n is asked: its answer is taken and listed, nothing
// more is asked, and the status bar says where the list ends. Pressed during
// the last exchange it has nothing left to stop. Either way the press is
// forgotten: the next READ ALL runs whole.
void TestCommandMemory::readAllCancelStopsAfterTheExchangeUnderWay_data()
{
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("first index") << 1 << QStringList{}
                                 << "Lettura interrotta dall'operatore: ultimo comando letto 1"
                                 << QStringList{};
    QTest::newRow("stored index 12")
        << 12 << QStringList{"TWO", "TWELVE"}
        << "Lettura interrotta dall'operatore: ultimo comando letto 12" << QStringList{};
    QTest::newRow("last index") << 128 << QStringList{"TWO", "TWELVE", "THIRTEEN", "LAST"} << ""
                                << QStringList{"Lettura terminata"};
}

void TestCommandMemory::readAllCancelStopsAfterTheExchangeUnderWay()
{
    QFETCH(int, pressedAt);
    QFETCH(QStringList, names);
    QFETCH(QString, status);
    QFETCH(QStringList, messages);
    MemoryRig rig;
    rig.actions.setListWindowVisible(true);
    QVERIFY(rig.store(2, config("TWO", 0, 38, 1), hex("02")));
    QVERIFY(rig.store(12, config("TWELVE", 0, 38, 1), hex("12")));
    QVERIFY(rig.store(13, config("THIRTEEN", 0, 38, 1), hex("13")));
    QVERIFY(rig.store(128, config("LAST", 0, 38, 1), hex("80")));
    OperationProgress &progress = rig.memory.progress();
    QSignalSpy shown(&progress, &OperationProgress::shown);
    QSignalSpy closed(&progress, &OperationProgress::closed);
    // Pressed twice: the second press changes nothing.
    rig.whileRequest(pressedAt, [&progress] {
        progress.requestCancel();
        progress.requestCancel();
    });

    QCOMPARE(rig.actions.readAllCommands(), pressedAt == 128);

    const QList<BoardRig::Request> asked = rig.requestsWith(0x01, 't');
    QCOMPARE(asked.size(), pressedAt);
    QCOMPARE(quint8(asked.last().data.at(1)), quint8(pressedAt));
    QStringList listed;
    for (const CommandListRow &row : rig.actions.listRows())
        listed << row.name;
    QCOMPARE(listed, names);
    QCOMPARE(rig.indicators.status(), status);
    QCOMPARE(rig.prompt.texts(), messages);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].toString(), QStringLiteral("Lettura elenco comandi"));
    QCOMPARE(shown[0][1].toInt(), 128);
    QCOMPARE(closed.size(), 1);
    QVERIFY(!progress.isRunning());

    // Pressed again once it ended: not kept for the next one.
    progress.requestCancel();
    rig.clearRequests();
    rig.prompt.messages.clear();
    QVERIFY(rig.actions.readAllCommands());
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 128);
    QCOMPARE(rig.prompt.texts(), QStringList{"Lettura terminata"});
    QCOMPARE(rig.actions.listRows().size(), 4);
}

void TestCommandMemory::readAllKeepsOlderRowsOfOpenWindow()
{
    MemoryRig rig;
    rig.actions.setListWindowVisible(true);
    for (int i : {1, 2, 3})
        QVERIFY(rig.store(i, config("OLD", 0, 38, 1), hex("01")));
    QVERIFY(rig.actions.readAllCommands());
    QCOMPARE(rig.actions.listRows().size(), 3);

    // Nothing found: the older rows stay.
    rig.commandStore().clear();
    QVERIFY(rig.actions.readAllCommands());
    QCOMPARE(rig.actions.listRowCount(), 1);
    QCOMPARE(rig.actions.listRows().size(), 3);

    // One found: it overwrites row 1 and the older rows go.
    QVERIFY(rig.store(9, config("NEW", 0, 38, 1), hex("01")));
    QVERIFY(rig.actions.readAllCommands());
    QCOMPARE(rig.actions.listRows().size(), 1);
    QCOMPARE(rig.actions.listRows()[0].name, QString("NEW"));
    QCOMPARE(rig.actions.listRows()[0].index, QString("9"));

    // A window that was closed loads afresh: header and one blank row.
    rig.actions.setListWindowVisible(false);
    rig.commandStore().clear();
    rig.actions.readAllCommands();
    QCOMPARE(rig.actions.listRows().size(), 1);
    QCOMPARE(rig.actions.listRows()[0].name, QString());
}

// Nothing can be read with the port closed: the list does not claim to be
// complete.
void TestCommandMemory::readAllWithPortClosedStopsAtOnce()
{
    MemoryRig rig;
    rig.actions.setListWindowVisible(true);
    rig.port.close();
    QVERIFY(!rig.actions.readAllCommands());
    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.texts(),
        QStringList{"Lettura interrotta al comando 1: la porta seriale è chiusa."});
}

void TestCommandMemory::deleteChecksTheNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("deleteData"); // empty: refused as input

    QTest::newRow("0") << "0" << QByteArray();
    QTest::newRow("129") << "129" << QByteArray();
    QTest::newRow("abc") << "abc" << QByteArray();
    QTest::newRow("254") << "254" << QByteArray();
    QTest::newRow("0.5 rounds to 0") << "0.5" << QByteArray();
    QTest::newRow("1") << "1" << hex("7501");
    QTest::newRow("128") << "128" << hex("7580");
    // Only a whole number names what to delete: a fraction near 255 must not
    // erase everything.
    QTest::newRow("2.5") << "2.5" << QByteArray();
    QTest::newRow("254.6") << "254.6" << QByteArray();
    QTest::newRow("254,6") << "254,6" << QByteArray();
    QTest::newRow("255.0 is whole") << "255.0" << hex("75FF");
    QTest::newRow("255 deletes all") << "255" << hex("75FF");
}

void TestCommandMemory::deleteChecksTheNumber()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, deleteData);
    MemoryRig rig;
    rig.prompt.inputAnswers << typed;

    QCOMPARE(rig.actions.deleteCommand(), !deleteData.isEmpty());

    QCOMPARE(rig.prompt.inputs.size(), 1);
    QCOMPARE(rig.prompt.inputs[0],
        (QStringList{QString::fromUtf8("N° comando da cancellare (1-128 o 255 = TUTTI)"),
            "DELETE COMMAND", "1"}));
    if (deleteData.isEmpty()) {
        QCOMPARE(rig.port.writes.size(), 0);
        QCOMPARE(rig.prompt.messages.size(), 1);
        QCOMPARE(rig.prompt.messages[0].text, QString::fromUtf8("ATTENZIONE! N° comando errato"));
        QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
        QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
        return;
    }
    const auto requests = rig.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].function, 0x18);
    QCOMPARE(requests[1].function, 0x01);
    QCOMPARE(requests[1].lengthByte, 0x08);
    QCOMPARE(requests[1].data.toHex(), deleteData.toHex());
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandMemory::deleteCancelledDoesNothing()
{
    MemoryRig rig;
    QVERIFY(!rig.actions.deleteCommand());
    QCOMPARE(rig.port.writes.size(), 0);
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandMemory::memoryFreeShowsPercent()
{
    MemoryRig rig;
    // 93 of 100 blocks in use.
    rig.commandStore().setCapacityBlocks(100);
    QVERIFY(rig.store(1, config("BIG", 0, 38, 93 * 64), countingFrame(93 * 64)));
    QSignalSpy changed(&rig.actions, &CommandActions::memoryFreeChanged);
    QVERIFY(rig.actions.readMemoryFree());
    QCOMPARE(rig.port.writes.first().toHex(' '), hex("00 01 87 01 70 99 4F").toHex(' '));
    QCOMPARE(rig.actions.memoryFree(), QString("7%"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toString(), QString("7%"));
}

// The acknowledgement of the write that was sent: an answer for another
// letter or record, or a read answer, is not that write's and completes
// nothing; deletes and transmissions take any answer and read none. A header
// acknowledgement says whether the board took the command.
void TestCommandMemory::writeAcknowledgeLetters_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QString>("refusal");

    const QByteArray header5 = hex("74 05 00") + QByteArray(19, '\0');
    const QByteArray header12 = hex("74 0C 00") + QByteArray(19, '\0');
    QTest::newRow("o accepts") << hex("6F 00 26 03 00") << hex("00 01 07 01 6F") << true
                               << QString();
    QTest::newRow("t accepted") << header5 << hex("00 01 09 01 74 05 00") << true << QString();
    QTest::newRow("t index used") << header12 << hex("00 01 09 01 74 0C FF") << true
                                  << QString::fromUtf8(
                                         "Indice 12 già occupato da un altro comando");
    QTest::newRow("t memory full") << header12 << hex("00 01 09 01 74 0C FE") << true
                                   << QString("Memoria insufficente x salvare comando");
    QTest::newRow("u takes its answer")
        << hex("75 01") << hex("00 01 08 01 75 01") << true << QString();
    QTest::newRow("a delete answered as if a record write")
        << hex("75 01") << hex("00 01 09 01 74 05 00") << true << QString();
    QTest::newRow("t for another record")
        << header5 << hex("00 01 09 01 74 0C FF") << false << QString();
    QTest::newRow("o for a record write") << header5 << hex("00 01 07 01 6F") << false << QString();
    QTest::newRow("t for a test block")
        << hex("6F 01 AA") << hex("00 01 09 01 74 01 00") << false << QString();
    QTest::newRow("a read answer") << header5 << hex("00 01 89 01 74 05 00") << false << QString();
}

void TestCommandMemory::writeAcknowledgeLetters()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, completes);
    QFETCH(QString, refusal);
    MemoryRig rig;
    rig.port.onWrite = [&](const QByteArray &) { rig.port.feed(withCrc(answer)); };
    const Reply reply = rig.memory.ask(0x00, request, 16, false);
    QCOMPARE(bool(reply), completes);
    if (completes) {
        QCOMPARE(reply.answer, withCrc(answer));
        const std::optional<Stopped> refused = CommandMemory::headerRefusal(
            QStringLiteral("write"), quint8(request.at(1)), reply.answer);
        QCOMPARE(refused ? refused->message : QString(), refusal);
        if (refused)
            QCOMPARE(refused->cause, StopCause::BoardSaidNo);
    }
    QVERIFY(rig.prompt.messages.isEmpty());
}

// A read takes only the answer to the block it asked for: a header of
// another command, a data block, a free-memory answer or a write
// acknowledgement fills nothing and leaves the read without an answer.
void TestCommandMemory::readTakesOnlyTheAnswerToItsRequest_data()
{
    QTest::addColumn<QByteArray>("answer");
    const QByteArray config4 = hex("44 55 45 00 00 00 00 00 00 00 00 00 00 00 00 00 26 03 00");
    QTest::newRow("header of command 4") << hex("00 01 9C 01 74 04 00") + config4;
    QTest::newRow("data block of command 5") << hex("00 01 C9 01 74 05 FF") + QByteArray(64, 'A');
    QTest::newRow("free memory") << hex("00 01 88 01 70 2A");
    QTest::newRow("write acknowledgement") << hex("00 01 09 01 74 05 00");
    QTest::newRow("counters") << hex("00 01 9C 01") + QByteArray(22, '\x01');
}

void TestCommandMemory::readTakesOnlyTheAnswerToItsRequest()
{
    QFETCH(QByteArray, answer);
    MemoryRig rig;
    rig.port.onWrite = [&](const QByteArray &) { rig.port.feed(withCrc(answer)); };
    QSignalSpy changed(&rig.actions, &CommandActions::readTextsChanged);
    QVERIFY(!rig.actions.readCommand(QStringLiteral("5")));
    // Only the panel's emptying at the start.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rig.actions.readTexts().name, QString());
    QCOMPARE(rig.actions.readTexts().frame, QString());
    QCOMPARE(rig.actions.memoryFree(), QString());
    QCOMPARE(rig.port.writes.size(), 1);
    // Bytes came: no time-out message.
    QVERIFY(rig.prompt.messages.isEmpty());
}

// Answers cut short read as zeros past their end: a header cut after the
// block number is an empty slot; one without even that is not the read's.
void TestCommandMemory::shortAnswerDoesNotReadPastItsEnd_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("header without config")
        << hex("00 01 89 01 74 05 00") << QStringList{"Comando non presente in memoria"};
    QTest::newRow("no data at all") << hex("00 01 84") << QStringList{};
}

void TestCommandMemory::shortAnswerDoesNotReadPastItsEnd()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, messages);
    MemoryRig rig;
    rig.port.onWrite = [&](const QByteArray &) { rig.port.feed(withCrc(answer)); };
    QVERIFY(!rig.actions.readCommand(QStringLiteral("5")));
    QCOMPARE(rig.prompt.texts(), messages);
    QCOMPARE(rig.port.writes.size(), 1);
    QCOMPARE(rig.actions.readTexts().name, QString());
}

TEVO7_TEST_GUILESS_MAIN(TestCommandMemory)
#include "tst_CommandMemory.moc"
