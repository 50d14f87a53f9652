#include "BoardRig.h"
#include "RecordBytes.h"
#include "TestMain.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "commands/ui/CommandActions.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct FilesRig : BoardRig
{
    CommandMemory memory{link};
    CommandFiles files{memory};
    IrTransmission transmission{memory};
    // The export and import buttons' actions, as the main window has them.
    CommandActions actions{memory, files, transmission, prompt, indicators};
    QTemporaryDir dir;

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Line 4 of an export of command 5 ("TV ON", 38 kHz, 10 bytes).
const char tvOnConfigLine[] = "5456204F4E00000000000000000000"
                              "00"
                              "26"
                              "0A00";
const char tenByteDataLine[] = "0102030405060708090A"
                               "000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000";

} // namespace

class TestCommandFiles : public QObject
{
    Q_OBJECT

private slots:
    void exportOfOneCommandIsSixLines();
    void exportAsksWhereToSave();
    void exportToFolderThatDoesNotExist();
    void exportStopsAtTheFirstFailedExchange_data();
    void exportStopsAtTheFirstFailedExchange();
    void exportToADeviceThatFailsWrites();
    void exportCancelLeavesThePreviousFile_data();
    void exportCancelLeavesThePreviousFile();
    void importStopsWhenTheBoardFallsSilent();
    void importWritesTheExportedCommandAgain();
    void importRoundTripOfSeveralCommands();
    void importErrorsStop_data();
    void importErrorsStop();
    void importIgnoresOtherLines();
    void importSkipsDataOfRefusedCommand();
    void importCancelKeepsWholeCommands_data();
    void importCancelKeepsWholeCommands();
    void importAsksWhatToOpen();
    void importOfMissingFile();
    void singleFileIsWrittenAsNineLinesAndTheFrame();
    void singleFileReadAcceptsSplitFrameAndLoneLf();
    void singleFileMissingSectionsLeaveFieldsUnchanged();
    void singleFileReaderTakesAnyBytes_data();
    void singleFileReaderTakesAnyBytes();
    void importSingleCommandAsksWhatToOpen();
};

void TestCommandFiles::exportOfOneCommandIsSixLines()
{
    FilesRig rig;
    QVERIFY(rig.store(5, config("TV ON", 0, 38, 10), countingFrame(10)));
    QSignalSpy shown(&rig.memory.progress(), &OperationProgress::shown);
    QSignalSpy moved(&rig.memory.progress(), &OperationProgress::changed);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);

    QVERIFY(rig.actions.exportAllCommands(rig.path("all.txt")));

    const QByteArray expected = QByteArray("[INDEX]\r\n05\r\n[CONFIG FRAME]\r\n") + tvOnConfigLine
        + "\r\n[DATA FRAME]\r\n" + tenByteDataLine + "\r\n";
    QCOMPARE(readFile(rig.path("all.txt")), expected);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown[0][0].toString(), QString("Lettura comandi"));
    QCOMPARE(shown[0][1].toInt(), 128);
    QCOMPARE(moved.count(), 128);
    QCOMPARE(moved.first()[0].toInt(), 1);
    QCOMPARE(moved.last()[0].toInt(), 128);
    QCOMPARE(closed.count(), 1);
    // One header per index, one data block for command 5; the read panel untouched.
    QCOMPARE(rig.requestsWith(0x01, 't').size(), 129);
    QCOMPARE(rig.actions.readTexts().name, QString());
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandFiles::exportAsksWhereToSave()
{
    FilesRig rig;
    QVERIFY(!rig.actions.exportAllCommands()); // cancelled
    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.fileDialogs.size(), 1);
    QCOMPARE(rig.prompt.fileDialogs[0],
        (QStringList{"save", "Salva con mome", "Tutti i file (*.*)|*.*"}));

    rig.prompt.fileAnswers << rig.path("chosen.txt");
    QVERIFY(rig.actions.exportAllCommands());
    QVERIFY(QFile::exists(rig.path("chosen.txt")));
    QCOMPARE(readFile(rig.path("chosen.txt")), QByteArray()); // empty memory, empty file
}

void TestCommandFiles::exportToFolderThatDoesNotExist()
{
    FilesRig rig;
    const QString path = rig.path("missing/all.txt");
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::WriteOnly));

    QVERIFY(!rig.actions.exportAllCommands(path));

    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.messages.size(), 1);
    // The box names the file and the system's reason.
    QCOMPARE(rig.prompt.messages[0].text, path + QStringLiteral(": ") + probe.errorString());
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::None);
    QCOMPARE(rig.prompt.messages[0].title, QString("TEVO7"));
}

// An export that cannot finish says where it stopped, asks nothing more of the
// board, and leaves the file that was at the chosen path byte for byte.
void TestCommandFiles::exportStopsAtTheFirstFailedExchange_data()
{
    QTest::addColumn<int>("silentIndex");
    QTest::addColumn<bool>("portClosed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lastIndexAsked");
    QTest::newRow("silent header") << 3 << false
                                   << "Esportazione interrotta al comando 3: nessuna risposta "
                                      "valida dalla scheda. Il file non è stato scritto."
                                   << 3;
    QTest::newRow("port closed") << 0 << true
                                 << "Esportazione interrotta al comando 1: la porta seriale è "
                                    "chiusa. Il file non è stato scritto."
                                 << 0;
}

void TestCommandFiles::exportStopsAtTheFirstFailedExchange()
{
    QFETCH(int, silentIndex);
    QFETCH(bool, portClosed);
    QFETCH(QString, message);
    QFETCH(int, lastIndexAsked);
    FilesRig rig;
    QVERIFY(rig.store(3, config("A", 0, 38, 1), hex("AA")));
    QVERIFY(rig.store(4, config("B", 0, 38, 1), hex("BB")));
    // Indices 1 and 2 are empty, so up to index 3 the header of index n is
    // request n.
    if (silentIndex > 0)
        rig.faults().set(sim::Fault::Silence, sim::FaultScope::NextAnswer, silentIndex - 1);
    if (portClosed)
        rig.port.close();
    writeFile(rig.path("all.txt"), "the previous export\r\n");
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);

    QVERIFY(!rig.actions.exportAllCommands(rig.path("all.txt")));

    QCOMPARE(rig.prompt.texts(), QStringList{message});
    QCOMPARE(readFile(rig.path("all.txt")), QByteArray("the previous export\r\n"));
    QCOMPARE(closed.size(), 1);
    int lastAsked = 0;
    for (const BoardRig::Request &r : rig.requests())
        lastAsked = qMax(lastAsked, int(quint8(r.data.at(1))));
    QCOMPARE(lastAsked, lastIndexAsked);
}

void TestCommandFiles::exportToADeviceThatFailsWrites()
{
    FilesRig rig;
    // A node of the test's own that fails every write as /dev/full does.
    const QString device = rig.path("full");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("this user may not make a device node (mknod needs root)");
    for (int i = 1; i <= 4; ++i)
        QVERIFY(rig.store(i, config("FULL", 0, 38, 64), countingFrame(64)));
    const qsizetype requestsBefore = rig.requests().size();

    QVERIFY(!rig.actions.exportAllCommands(device));

    // Refused before the board is asked anything; the device is still the
    // device and nothing was left beside it.
    QCOMPARE(rig.prompt.texts(),
        QStringList{QStringLiteral("\"%1\" non è un file normale").arg(device)});
    QCOMPARE(rig.prompt.messages.first().title, QStringLiteral("TEVO7"));
    QCOMPARE(rig.requests().size(), requestsBefore);
    struct stat st
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(device).constData(), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
        QStringList{QStringLiteral("full")});
}

// Annulla stops the export before its next request, however far into a
// command it is; the file already there stays byte for byte and nothing is
// left beside it. Pressed during the last exchange, there is nothing left to
// stop and the file is written.
void TestCommandFiles::exportCancelLeavesThePreviousFile_data()
{
    QTest::addColumn<bool>("previous");
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<QString>("status");
    const QString kept
        = QStringLiteral("Esportazione interrotta dall'operatore: il file precedente è intatto");
    // Index 3 holds a 65-byte command: requests 3 to 5 are its header and two
    // blocks; with the one block of index 128 the export asks 131 requests.
    QTest::newRow("first header") << true << 1 << kept;
    QTest::newRow("between a header and its block") << true << 3 << kept;
    QTest::newRow("between two blocks of a command") << true << 4 << kept;
    QTest::newRow("no file before")
        << false << 40 << "Esportazione interrotta dall'operatore: nessun file scritto";
    QTest::newRow("last exchange") << true << 131 << "";
}

void TestCommandFiles::exportCancelLeavesThePreviousFile()
{
    QFETCH(bool, previous);
    QFETCH(int, pressedAt);
    QFETCH(QString, status);
    FilesRig rig;
    QVERIFY(rig.store(3, config("THREE", 0, 38, 65), countingFrame(65)));
    QVERIFY(rig.store(128, config("LAST", 0, 38, 1), hex("80")));
    const QByteArray before("the previous export\r\n");
    if (previous)
        writeFile(rig.path("all.txt"), before);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);
    rig.whileRequest(pressedAt, [&rig] { rig.memory.progress().requestCancel(); });

    const bool completed = rig.actions.exportAllCommands(rig.path("all.txt"));

    QCOMPARE(completed, pressedAt == 131);
    QCOMPARE(rig.requests().size(), pressedAt);
    QCOMPARE(rig.indicators.status(), status);
    QVERIFY(rig.prompt.messages.isEmpty());
    QCOMPARE(closed.size(), 1);
    if (completed) {
        QCOMPARE(readFile(rig.path("all.txt")).count("[INDEX]"), 2);
    } else if (previous) {
        QCOMPARE(readFile(rig.path("all.txt")), before);
    } else {
        QVERIFY(!QFile::exists(rig.path("all.txt")));
    }
    // No temporary file left behind.
    const QStringList files = QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, previous || completed ? QStringList{"all.txt"} : QStringList{});

    // The press is not kept: the next export is whole.
    rig.clearRequests();
    QVERIFY(rig.actions.exportAllCommands(rig.path("all.txt")));
    QCOMPARE(rig.requests().size(), 131);
    QCOMPARE(readFile(rig.path("all.txt")).count("[INDEX]"), 2);
}

// The board stops answering in the middle of an import: the import ends at
// once and says which command of the file was the last one stored.
void TestCommandFiles::importStopsWhenTheBoardFallsSilent()
{
    FilesRig rig;
    QByteArray file;
    for (int index = 1; index <= 3; ++index) {
        file += QByteArray("[INDEX]\r\n0") + QByteArray::number(index) + "\r\n[CONFIG FRAME]\r\n"
            + tvOnConfigLine + "\r\n[DATA FRAME]\r\n" + tenByteDataLine + "\r\n";
    }
    writeFile(rig.path("all.txt"), file);
    // Write enable, header and one data block per command: the board goes
    // silent after the header of command 2.
    rig.faults().set(sim::Fault::Silence, sim::FaultScope::UntilCleared, 5);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);

    QVERIFY(!rig.actions.importAllCommands(rig.path("all.txt")));

    QCOMPARE(rig.prompt.texts(),
        QStringList{
            QStringLiteral("Importazione interrotta al comando 2, blocco 1: nessuna "
                           "risposta valida dalla scheda. Ultimo comando memorizzato: 1.")});
    QCOMPARE(rig.requests().size(), 6);
    QCOMPARE(closed.size(), 1);
}

void TestCommandFiles::importWritesTheExportedCommandAgain()
{
    FilesRig rig;
    const QByteArray file = QByteArray("[INDEX]\r\n05\r\n[CONFIG FRAME]\r\n") + tvOnConfigLine
        + "\r\n[DATA FRAME]\r\n" + tenByteDataLine + "\r\n";
    writeFile(rig.path("all.txt"), file);
    QSignalSpy shown(&rig.memory.progress(), &OperationProgress::shown);
    QSignalSpy moved(&rig.memory.progress(), &OperationProgress::changed);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);

    QVERIFY(rig.actions.importAllCommands(rig.path("all.txt")));

    const auto r = rig.requests();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].function, 0x18);
    QCOMPARE(r[1].data.toHex(), (hex("740500") + hex(tvOnConfigLine)).toHex());
    QCOMPARE(r[2].data.toHex(), (hex("740501") + hex(tenByteDataLine)).toHex());
    QVERIFY(r[2].at - r[1].at >= 100);
    QCOMPARE(rig.storedConfig(5), config("TV ON", 0, 38, 10));
    QCOMPARE(rig.storedData(5), hex(tenByteDataLine));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown[0][0].toString(), QString("Scrittura comandi"));
    QCOMPARE(shown[0][1].toInt(), file.size());
    QCOMPARE(moved.last()[0].toInt(), file.size());
    QCOMPARE(closed.count(), 1);
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandFiles::importRoundTripOfSeveralCommands()
{
    FilesRig source;
    QVERIFY(source.store(1, config("FIRST", 0, 38, 1), hex("FF")));
    QVERIFY(source.store(77, config("LONG ONE", 25, 36, 130), countingFrame(130)));
    QVERIFY(source.store(128, config("LAST", 250, 255, 64), countingFrame(64, 100)));
    QVERIFY(source.actions.exportAllCommands(source.path("all.txt")));

    FilesRig target;
    QVERIFY(target.actions.importAllCommands(source.path("all.txt")));

    for (int index = 1; index <= 128; ++index) {
        QCOMPARE(target.storedConfig(index), source.storedConfig(index));
        QCOMPARE(target.storedData(index), source.storedData(index));
    }
    QCOMPARE(target.requestsWith(0x18).size(), 3);
    QCOMPARE(target.requestsWith(0x01, 't').size(), 3 + 1 + 3 + 1);
    QVERIFY(target.prompt.messages.isEmpty());
}

void TestCommandFiles::importErrorsStop_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line"); // where the box says the fault is

    const QByteArray good = QByteArray("[INDEX]\r\n01\r\n[CONFIG FRAME]\r\n")
        + "414200000000000000000000000000"
          "00"
          "26"
          "0100"
          "\r\n[DATA FRAME]\r\n"
        + "FF" + QByteArray(126, '0') + "\r\n";
    const QByteArray more = good; // a command that must not be sent either

    QTest::newRow("index 00") << QByteArray("[INDEX]\r\n00\r\n") + more << "Index error" << 2;
    QTest::newRow("index 81") << good + "[INDEX]\r\n81\r\n" + more << "Index error" << 8;
    QTest::newRow("index not hex") << QByteArray("[INDEX]\r\nG1\r\n") + more << "Index error" << 2;
    QTest::newRow("index one digit") << QByteArray("[INDEX]\r\n5\r\n") + more << "Index error" << 2;
    QTest::newRow("index line missing") << good + "[INDEX]"
                                        << "Index error" << 7;
    QTest::newRow("config before any index") << QByteArray("[CONFIG FRAME]\r\n")
            + "414200000000000000000000000000"
              "00"
              "26"
              "0000"
              "\r\n"
            + more << "Index error" << 1;
    QTest::newRow("config of 36 digits")
        << QByteArray("[INDEX]\r\n02\r\n[CONFIG FRAME]\r\n") + QByteArray(36, '0') + "\r\n" + more
        << "Length config data frame error" << 4;
    QTest::newRow("config of 40 digits")
        << QByteArray("[INDEX]\r\n02\r\n[CONFIG FRAME]\r\n") + QByteArray(40, '0') + "\r\n" + more
        << "Length config data frame error" << 4;
    QTest::newRow("config not hex")
        << QByteArray("[INDEX]\r\n02\r\n[CONFIG FRAME]\r\n") + QByteArray(36, '0') + "0X\r\n" + more
        << "Config data frame error" << 4;
    QTest::newRow("data line with G") << QByteArray("[INDEX]\r\n01\r\n[CONFIG FRAME]\r\n")
            + "414200000000000000000000000000"
              "00"
              "26"
              "0100"
              "\r\n[DATA FRAME]\r\n"
            + "FG" + QByteArray(126, '0') + "\r\n" + more
                                      << "Data frame error" << 6;
    QTest::newRow("data line of 126 digits") << QByteArray("[INDEX]\r\n01\r\n[CONFIG FRAME]\r\n")
            + "414200000000000000000000000000"
              "00"
              "26"
              "0100"
              "\r\n[DATA FRAME]\r\n"
            + QByteArray(126, '0') + "\r\n" + more
                                             << "Length data frame error" << 6;
    QTest::newRow("data line missing at the end")
        << QByteArray("[INDEX]\r\n01\r\n[CONFIG FRAME]\r\n")
            + "414200000000000000000000000000"
              "00"
              "26"
              "0100"
              "\r\n[DATA FRAME]\r\n"
        << "Length data frame error" << 5;
}

void TestCommandFiles::importErrorsStop()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(int, line);
    FilesRig rig;
    writeFile(rig.path("bad.txt"), file);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);

    QVERIFY(!rig.actions.importAllCommands(rig.path("bad.txt")));

    QCOMPARE(rig.prompt.messages.size(), 1);
    // The whole file is checked before the first request: a damaged file
    // loads nothing, and the box says where the damage is.
    QCOMPARE(rig.prompt.messages[0].text,
        message + QStringLiteral("\r\n(riga %1 del file)\r\n").arg(line)
            + QStringLiteral("Nessun comando è stato inviato alla scheda."));
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Critical);
    QCOMPARE(rig.prompt.messages[0].title, QString("Error"));
    QVERIFY(rig.requests().isEmpty());
    QCOMPARE(closed.count(), 0);
}

void TestCommandFiles::importIgnoresOtherLines()
{
    FilesRig rig;
    // Lone LF line ends, blank and unknown lines between sections, a data
    // section before any config frame (no block count yet: reads no line).
    const QByteArray file = QByteArray("\n[DATA FRAME]\n[INDEX]\n03\n\njunk\n[index]\n")
        + "[CONFIG FRAME]\n"
        + "4142000000000000000000000000000026"
          "4100"
        + "\n" + " [DATA FRAME]\n" + "[DATA FRAME]\n" + QByteArray(128, 'A') + "\n"
        + QByteArray(127, 'b') + "c\n" + "trailing words\n";
    QBuffer buffer;
    buffer.setData(file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    QVERIFY(rig.files.importAllCommandsFrom(buffer, rig.memory.progress()).ok());

    QVERIFY(rig.prompt.messages.isEmpty());
    const auto writes = rig.requestsWith(0x01, 't');
    QCOMPARE(writes.size(), 3);
    QCOMPARE(writes[0].data.left(3).toHex(), hex("740300").toHex());
    QCOMPARE(rig.storedLength(3), 65);
    QCOMPARE(rig.storedData(3).left(64), QByteArray(64, '\xAA'));
    QCOMPARE(rig.storedData(3).mid(64, 64), QByteArray(63, '\xBB') + '\xBC');
}

void TestCommandFiles::importSkipsDataOfRefusedCommand()
{
    FilesRig rig;
    QVERIFY(rig.store(2, config("USED", 0, 38, 1), hex("11")));
    const QByteArray file = QByteArray("[INDEX]\r\n02\r\n[CONFIG FRAME]\r\n")
        + "4E455700000000000000000000000000264100"
          "\r\n[DATA FRAME]\r\n"
        + QByteArray(128, '2') + "\r\n" + QByteArray(128, '3') + "\r\n"
        + "[INDEX]\r\n04\r\n[CONFIG FRAME]\r\n"
        + "4E455700000000000000000000000000260100"
          "\r\n[DATA FRAME]\r\n"
        + QByteArray(128, '4') + "\r\n";
    writeFile(rig.path("all.txt"), file);

    QVERIFY(rig.actions.importAllCommands(rig.path("all.txt")));

    QCOMPARE(rig.prompt.texts(),
        QStringList{QString::fromUtf8("Indice 2 già occupato da un altro comando")});
    const auto writes = rig.requestsWith(0x01, 't');
    QCOMPARE(writes.size(), 3); // header 2 (refused), header 4, block 1 of 4
    QCOMPARE(writes[1].data.left(3).toHex(), hex("740400").toHex());
    QCOMPARE(writes[2].data.left(3).toHex(), hex("740401").toHex());
    QCOMPARE(rig.storedData(2), QByteArray::fromHex("11") + QByteArray(63, '\0'));
    QCOMPARE(rig.storedData(4), QByteArray(64, '\x44'));
}

// Annulla stops the import between two commands: the command under way is
// written whole (write enable, header, every block), so the board never keeps
// a header without its data; the status bar names the last command stored.
// Pressed during the file's last exchange it has nothing left to stop.
void TestCommandFiles::importCancelKeepsWholeCommands_data()
{
    QTest::addColumn<int>("inUse"); // an index the board already holds, or 0
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<int>("requestCount");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    // Three commands of two blocks each, at 1, 2 and 3: write enable, header
    // and two blocks, four requests a command.
    QTest::newRow("write enable of command 1")
        << 0 << 1 << 4 << QList<int>{1}
        << "Importazione interrotta dall'operatore: ultimo comando scritto 1" << QStringList{};
    QTest::newRow("first block of command 2")
        << 0 << 7 << 8 << QList<int>{1, 2}
        << "Importazione interrotta dall'operatore: ultimo comando scritto 2" << QStringList{};
    QTest::newRow("last block of the file")
        << 0 << 12 << 12 << QList<int>{1, 2, 3} << "" << QStringList{};
    // The board refuses a command whose index is in use: it sends no data
    // and is not counted as written.
    QTest::newRow("header of a refused command")
        << 2 << 6 << 6 << QList<int>{1, 2}
        << "Importazione interrotta dall'operatore: ultimo comando scritto 1"
        << QStringList{"Indice 2 già occupato da un altro comando"};
    QTest::newRow("header of a refused first command")
        << 1 << 2 << 2 << QList<int>{1}
        << "Importazione interrotta dall'operatore: nessun comando scritto"
        << QStringList{"Indice 1 già occupato da un altro comando"};
}

void TestCommandFiles::importCancelKeepsWholeCommands()
{
    QFETCH(int, inUse);
    QFETCH(int, pressedAt);
    QFETCH(int, requestCount);
    QFETCH(QList<int>, stored);
    QFETCH(QString, status);
    QFETCH(QStringList, messages);
    FilesRig rig;
    if (inUse != 0)
        QVERIFY(rig.store(inUse, config("OLD", 0, 38, 1), hex("EE")));
    QByteArray file;
    for (int index = 1; index <= 3; ++index) {
        file += QByteArray("[INDEX]\r\n0") + QByteArray::number(index) + "\r\n[CONFIG FRAME]\r\n"
            + config("TWO BLOCKS", 0, 38, 100).toHex().toUpper() + "\r\n[DATA FRAME]\r\n"
            + countingFrame(64, index).toHex().toUpper() + "\r\n"
            + countingFrame(64, index + 64).toHex().toUpper() + "\r\n";
    }
    writeFile(rig.path("all.txt"), file);
    QSignalSpy closed(&rig.memory.progress(), &OperationProgress::closed);
    rig.whileRequest(pressedAt, [&rig] { rig.memory.progress().requestCancel(); });

    QCOMPARE(rig.actions.importAllCommands(rig.path("all.txt")), pressedAt == 12);

    QCOMPARE(rig.requests().size(), requestCount);
    QCOMPARE(rig.commandStore().usedIndices(), stored);
    for (int index : stored) {
        if (index == inUse)
            QCOMPARE(rig.storedConfig(index), config("OLD", 0, 38, 1));
        else
            QCOMPARE(
                rig.storedData(index), countingFrame(64, index) + countingFrame(64, index + 64));
    }
    QCOMPARE(rig.indicators.status(), status);
    QCOMPARE(rig.prompt.texts(), messages);
    QCOMPARE(closed.size(), 1);
}

void TestCommandFiles::importAsksWhatToOpen()
{
    FilesRig rig;
    QVERIFY(!rig.actions.importAllCommands());
    QCOMPARE(rig.prompt.fileDialogs.size(), 1);
    QCOMPARE(rig.prompt.fileDialogs[0], (QStringList{"open", "Apri", "Tutti i file (*.*)|*.*"}));
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestCommandFiles::importOfMissingFile()
{
    FilesRig rig;
    QSignalSpy shown(&rig.memory.progress(), &OperationProgress::shown);
    const QString path = rig.path("absent.txt");
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly));
    rig.prompt.fileAnswers << path;

    QVERIFY(!rig.actions.importAllCommands());

    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, probe.errorString());
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::None);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(rig.port.writes.size(), 0);
}

void TestCommandFiles::singleFileIsWrittenAsNineLinesAndTheFrame()
{
    FilesRig rig;
    QString frame = QStringLiteral("12a45");
    QVERIFY(
        rig.actions.writeSingleCommandFile(rig.path("one.txt"), "TV ON", "150", "38", "3", frame));
    QCOMPARE(frame, QString("12a450"));
    QCOMPARE(readFile(rig.path("one.txt")),
        QByteArray("[NAME]\r\nTV ON\r\n[REPEAT]\r\n150\r\n[CARRIER]\r\n38\r\n[LEN]\r\n3\r\n"
                   "[FRAME]\r\n12 a4 50 \r\n"));

    const std::optional<SingleCommandFile> read
        = rig.actions.readSingleCommandFile(rig.path("one.txt"));
    QVERIFY(read);
    QCOMPARE(read->name, std::optional<QString>("TV ON"));
    QCOMPARE(read->repeat, std::optional<QString>("150"));
    QCOMPARE(read->carrier, std::optional<QString>("38"));
    QCOMPARE(read->length, std::optional<QString>("3"));
    QCOMPARE(read->frame, QString("12a450"));

    // An empty frame still writes its (empty) line.
    QString empty;
    QVERIFY(rig.actions.writeSingleCommandFile(rig.path("empty.txt"), "", "", "", "0", empty));
    QCOMPARE(readFile(rig.path("empty.txt")),
        QByteArray("[NAME]\r\n\r\n[REPEAT]\r\n\r\n[CARRIER]\r\n\r\n[LEN]\r\n0\r\n[FRAME]\r\n\r\n"));
}

void TestCommandFiles::singleFileReadAcceptsSplitFrameAndLoneLf()
{
    QBuffer buffer;
    buffer.setData("[NAME]\nREMOTE 1\r\n[FRAME]\r\n00 B5 09 \n  FF 0a\r\n\r\n1\n");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const SingleCommandFile read = CommandFiles::readSingleCommand(buffer);
    QCOMPARE(read.name, std::optional<QString>("REMOTE 1"));
    QCOMPARE(read.frame, QString("00B509FF0a1"));
}

void TestCommandFiles::singleFileMissingSectionsLeaveFieldsUnchanged()
{
    QBuffer buffer;
    buffer.setData("[CARRIER]\r\n36\r\n[FRAME]\r\nAB\r\n[LEN]\r\n1\r\nCD\r\n[REPEAT]");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const SingleCommandFile read = CommandFiles::readSingleCommand(buffer);
    QVERIFY(!read.name);
    QCOMPARE(read.carrier, std::optional<QString>("36"));
    QCOMPARE(read.length, std::optional<QString>("1"));
    // A keyword on the last line reads an empty value.
    QCOMPARE(read.repeat, std::optional<QString>(""));
    // Keywords inside the frame are still keywords.
    QCOMPARE(read.frame, QString("ABCD"));
}

void TestCommandFiles::singleFileReaderTakesAnyBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("frame");

    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("no frame section") << QByteArray("\0\xFF\r\r\n", 5) << QString();
    QTest::newRow("binary frame") << QByteArray("[FRAME]\r\n\0\x80 \xFF\r", 14)
                                  << QString::fromLatin1("\0\x80\xFF", 3);
    QTest::newRow("lone CR is not a line end") << QByteArray("[FRAME]\rAB\r\n") << QString();
    QTest::newRow("huge line") << QByteArray("[FRAME]\n") + QByteArray(1 << 20, 'F')
                               << QString(1 << 20, u'F');
}

void TestCommandFiles::singleFileReaderTakesAnyBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, frame);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(CommandFiles::readSingleCommand(buffer).frame, frame);
}

void TestCommandFiles::importSingleCommandAsksWhatToOpen()
{
    FilesRig rig;
    QVERIFY(!rig.actions.importSingleCommand());
    QCOMPARE(rig.prompt.fileDialogs[0], (QStringList{"open", "Apri", "Tutti i file (*.*)|*.*"}));

    writeFile(rig.path("one.txt"), "[LEN]\r\n2\r\n[FRAME]\r\nAB CD \r\n");
    rig.prompt.fileAnswers << rig.path("one.txt");
    const std::optional<SingleCommandFile> read = rig.actions.importSingleCommand();
    QVERIFY(read);
    QCOMPARE(read->length, std::optional<QString>("2"));
    QCOMPARE(read->frame, QString("ABCD"));
    QCOMPARE(rig.port.writes.size(), 0); // nothing validated or sent

    rig.prompt.fileAnswers << rig.path("absent.txt");
    QVERIFY(!rig.actions.importSingleCommand());
    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::None);
}

TEVO7_TEST_GUILESS_MAIN(TestCommandFiles)
#include "tst_CommandFiles.moc"
