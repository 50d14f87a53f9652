// The command memory, its files and the IR transmission through the real main
// window and real serial code, against the simulated board at address 1.
#include "CommandSteps.h"
#include "TestMain.h"
#include "app/Tevo7Application.h"
#include "ir/IrProtocol.h"
#include "ir/IrSignal.h"
#include "platform/Busy.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace commandsteps;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;

class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    // Reading: the nine-byte request, blocks until the one marked last, and
    // only the record's own bytes shown.
    void readsARecordBlockByBlock()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const QByteArray frame = pattern(65, 3);
        QVERIFY(tool.sim().store(5, IrRecord::make("LONG", 100, 36, frame))
            == sim::CommandStore::Result::Stored);
        forgetTraffic(tool);

        readIndex("5");
        const QList<QByteArray> sent = requests(tool);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(spacedHex(sent.at(0)), QStringLiteral("00 01 89 01 74 05 00 CB 2B"));
        QCOMPARE(withoutCrc(sent.mid(1)),
            QList<QByteArray>(
                {hexBytes("00 01 89 01 74 05 01"), hexBytes("00 01 89 01 74 05 02")}));
        QCOMPARE(textOf("txtRdName"), QStringLiteral("LONG"));
        QCOMPARE(textOf("txtRdRepeat"), QStringLiteral("100"));
        QCOMPARE(textOf("txtRdFreq"), QStringLiteral("36"));
        QCOMPARE(textOf("txtRdLen"), QStringLiteral("65"));
        // Block 2 carries 64 bytes; only the first belongs to the record.
        QCOMPARE(textOf("txtRdFrame").size(), 130);
        QCOMPARE(textOf("txtRdFrame"), hexText(frame));
        QCOMPARE(textOf("lblLenDataFrame"), QStringLiteral("65"));
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    void readingAnEmptyIndex()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(5, IrRecord::make("LONG", 100, 36, pattern(65, 3)));
        readIndex("5");
        QCOMPARE(textOf("lblLenDataFrame"), QStringLiteral("65"));
        forgetTraffic(tool);

        readIndex("9");
        QCOMPARE(messagesSeen(tool), QStringList{error("Comando non presente in memoria")});
        QCOMPARE(withoutCrc(requests(tool)), QList<QByteArray>{hexBytes("00 01 89 01 74 09 00")});
        QCOMPARE(textOf("txtRdName"), QString());
        QCOMPARE(textOf("txtRdLen"), QString());
        QCOMPARE(textOf("txtRdFrame"), QString());
        // Left from the previous read.
        QCOMPARE(textOf("txtRdRepeat"), QStringLiteral("100"));
        QCOMPARE(textOf("lblLenDataFrame"), QStringLiteral("65"));
    }

    // A command written through the write panel goes out as write enable,
    // header and block, and reads back with the repeat in whole 10 ms.
    void writtenCommandReadsBack()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        writeFields("7", "TV ON", "15", "38", "0a1b2c3d4e5f60718293");
        QVERIFY(clickControl("cmdWriteCmd"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(textOf("txtWrLen"), QStringLiteral("10"));

        const QByteArray frame = hexBytes("0A 1B 2C 3D 4E 5F 60 71 82 93");
        const QByteArray config = QByteArray::fromHex("5456204F4E00000000000000000000" // name
                                                      "02" // 15 ms in 10 ms units, half to even
                                                      "26" // 38 kHz
                                                      "0A00"); // 10 bytes
        QCOMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>(
                {hexBytes("00 01 08 18 01 FE"), hexBytes("00 01 1C 01 74 07 00") + config,
                    hexBytes("00 01 49 01 74 07 01") + block(frame)}));
        const std::optional<IrRecord> stored = tool.sim().record(7);
        QVERIFY(stored);
        QCOMPARE(stored->config, config);
        QCOMPARE(stored->frame(), frame);

        readIndex("7");
        QCOMPARE(textOf("txtRdName"), QStringLiteral("TV ON"));
        QCOMPARE(textOf("txtRdRepeat"), QStringLiteral("20"));
        QCOMPARE(textOf("txtRdFreq"), QStringLiteral("38"));
        QCOMPARE(textOf("txtRdLen"), QStringLiteral("10"));
        QCOMPARE(textOf("txtRdFrame"), QStringLiteral("0A1B2C3D4E5F60718293"));
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    void oddFrameGetsItsLastDigit()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        writeFields("3", "", "0", "36", "ABCDEF1");
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(textOf("txtWrFrame"), QStringLiteral("ABCDEF10"));
        QCOMPARE(textOf("txtWrLen"), QStringLiteral("4"));
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(2), hexBytes("00 01 49 01 74 03 01") + block(hexBytes("AB CD EF 10")));
        QCOMPARE(tool.sim().record(3)->frame(), hexBytes("AB CD EF 10"));
    }

    void writeToUsedIndexIsRefused()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const IrRecord before = IrRecord::make("OLD", 0, 40, pattern(20, 1));
        tool.sim().store(5, before);
        forgetTraffic(tool);

        writeFields("5", "NEW", "0", "38", "0102030405");
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(messagesSeen(tool),
            QStringList{error(QStringLiteral("Indice 5 già occupato da un altro comando"))});
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.size(), 2); // write enable and header, no data block
        QVERIFY(sent.at(1).startsWith(hexBytes("00 01 1C 01 74 05 00")));
        QCOMPARE(*tool.sim().record(5), before);
    }

    void readAllListsStoredCommands()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(2, IrRecord::make("UNO", 0, 38, pattern(3, 1)));
        tool.sim().store(64, IrRecord::make("DUE", 250, 40, pattern(64, 2)));
        tool.sim().store(128, IrRecord::make("TRE", 2500, 56, pattern(200, 3)));
        forgetTraffic(tool);

        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        QCOMPARE(messagesSeen(tool), QStringList{notice("Lettura terminata")});
        auto *grid = control<QTableWidget>("grdFrame");
        QVERIFY(grid);
        QVERIFY(findControl("frm05ViewAllCmdIr")->isVisible());
        const QStringList expected[] = {{"2", "UNO", "NO", "38", "3"},
            {"64", "DUE", "EVERY 250mS", "40", "64"}, {"128", "TRE", "EVERY 2500mS", "56", "200"}};
        QCOMPARE(grid->rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            QStringList row;
            for (int c = 0; c < 5; ++c)
                row << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            QCOMPARE(row, expected[r]);
        }
        // Headers only: one read of block 0 per index, in order.
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.size(), 128);
        for (int i = 1; i <= 128; ++i)
            QCOMPARE(sent.at(i - 1), hexBytes("00 01 89 01 74") + char(i) + '\0');
    }

    // The read panel names the protocol of the frame it read; the list names
    // them only when asked, reading each listed command's frame.
    void storedCommandsShowTheirProtocol()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const auto nec = IrProtocols::encode(QStringLiteral("NEC"), 0x04, 0x08);
        QVERIFY(nec.ok());
        const auto necFrame = IrFrame::fromSignal(*nec);
        QVERIFY(necFrame.ok());
        const auto rc5 = IrProtocols::encode(QStringLiteral("RC5"), 0, 16);
        const auto rc5Frame = IrFrame::fromSignal(*rc5);
        QVERIFY(rc5Frame.ok());
        tool.sim().store(2, IrRecord::make("TV ON", 0, 38, *necFrame));
        tool.sim().store(7, IrRecord::make("VCR", 0, 36, *rc5Frame));
        tool.sim().store(64, IrRecord::make("DUE", 250, 40, pattern(64, 2)));

        readIndex("2");
        QCOMPARE(textOf("lblRdDecoded"), QStringLiteral("NEC  indirizzo 0x04  comando 0x08"));
        readIndex("1");
        QCOMPARE(textOf("lblRdDecoded"), QString());

        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        auto *grid = control<QTableWidget>("grdFrame");
        QVERIFY(grid);
        QCOMPARE(grid->columnCount(), 5);
        forgetTraffic(tool);
        tool.watcher().messages.clear();

        QVERIFY(clickControl("cmdListProtocols"));
        QCOMPARE(grid->columnCount(), 6);
        QCOMPARE(grid->horizontalHeaderItem(5)->text(), QStringLiteral("Protocollo"));
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("NEC  indirizzo 0x04  comando 0x08"));
        QCOMPARE(grid->item(1, 5)->text(),
            QStringLiteral("RC5  indirizzo 0x00  comando 0x10  toggle 0"));
        QVERIFY2(grid->item(2, 5)->text().startsWith(QStringLiteral("sconosciuto")),
            qPrintable(grid->item(2, 5)->text()));
        // The listed rows keep their own columns.
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("VCR"));
        // One read per listed command, its header first.
        QList<QByteArray> headers;
        for (const QByteArray &r : withoutCrc(requests(tool)))
            if (r.endsWith('\0'))
                headers << r;
        QCOMPARE(headers,
            (QList<QByteArray>{hexBytes("00 01 89 01 74 02 00"), hexBytes("00 01 89 01 74 07 00"),
                hexBytes("00 01 89 01 74 40 00")}));
        QVERIFY(tool.watcher().messages.isEmpty());

        // A board that falls silent stops it where it was, and says so.
        faultOnRequest(tool, "read command 7 block 0", Fault::Silence, FaultScope::UntilCleared);
        QVERIFY(clickControl("cmdListProtocols"));
        QCOMPARE(tool.watcher().messages.size(), 1);
        QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("NEC  indirizzo 0x04  comando 0x08"));
    }

    void readAllEndsWhenTheBoardFallsSilent()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(2, IrRecord::make("UNO", 0, 38, pattern(3, 1)));
        tool.sim().store(64, IrRecord::make("DUE", 250, 40, pattern(64, 2)));
        tool.sim().store(128, IrRecord::make("TRE", 2500, 56, pattern(200, 3)));
        faultOnRequest(tool, "read command 100 block 0", Fault::Silence, FaultScope::UntilCleared);
        forgetTraffic(tool);

        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        // One message says where the list stopped.
        QCOMPARE(messagesSeen(tool),
            QStringList{notice(QStringLiteral(
                "Lettura interrotta al comando 100: nessuna risposta valida dalla scheda."))});
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.size(), 100);
        QCOMPARE(sent.last(), hexBytes("00 01 89 01 74 64 00"));
        QCOMPARE(control<QTableWidget>("grdFrame")->rowCount(), 2);
    }

    void updateShowsTheFreeMemory()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(5, IrRecord::make("UNO", 0, 38, pattern(300, 1)));
        const int percent
            = tool.sim().call([](sim::Simulator &s) { return s.board().memory().freePercent(); });
        QVERIFY(percent > 0 && percent < 100);
        QCOMPARE(textOf("lblMemFree"), QString());
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(textOf("lblMemFree"), QString::number(percent) + u'%');
        QCOMPARE(withoutCrc(requests(tool)).last(), hexBytes("00 01 87 01 70"));
    }

    // While READ ALL runs the list window is up and the program takes no
    // clicks: neither the connect button nor another operation runs, now or
    // afterwards. An export shows the progress window while it runs and
    // closes it at the end.
    void windowsAndControlsDuringOperations()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(2, IrRecord::make("UNO", 0, 38, pattern(3, 1)));
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        forgetTraffic(tool);

        QStringList seen;
        QTimer during;
        during.setInterval(40);
        QObject::connect(&during, &QTimer::timeout, [&seen, &tool] {
            QWidget *list = findControl(QStringLiteral("frm05ViewAllCmdIr"));
            QWidget *progress = findControl(QStringLiteral("frm06ProgressBar"));
            if (list && list->isVisible())
                seen << QStringLiteral("list");
            if (progress && progress->isVisible())
                seen << QStringLiteral("progress ") + progress->windowTitle();
            // The operator's clicks while the operation runs (not while a
            // file dialog asks: these clicks would bypass its modality).
            if (tool.app().busy().isBusy()) {
                clickControl(QStringLiteral("cmdConnect"));
                clickControl(QStringLiteral("cmdUpdate"));
            }
        });
        showReadPanel();
        during.start();
        QVERIFY(clickControl("cmdReadAllCmd"));
        during.stop();
        QVERIFY(seen.contains(QStringLiteral("list")));
        QCOMPARE(messagesSeen(tool), QStringList{notice(QStringLiteral("Lettura terminata"))});
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(textOf("lblMemFree"), QString());
        // The clicks were dropped, not kept: time for one run late to reach
        // the board, since none is there to wait for.
        QTest::qWait(200);
        QCOMPARE(requests(tool).size(), 128);

        seen.clear();
        const QString file = tool.path(QStringLiteral("all.txt"));
        tool.watcher().fileAnswers << file;
        during.start();
        QVERIFY(clickControl("cmdExport"));
        during.stop();
        QVERIFY2(seen.contains(QStringLiteral("progress Lettura comandi")),
            qPrintable(seen.join(u',') + u'|' + messagesSeen(tool).join(u',')));
        QVERIFY(!progressWindowShown());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
    }

    // "Salva" pointed at what is not a regular file: a device is refused
    // with the reason before the board is asked anything and stays a device;
    // a link stays a link and its target gets the export.
    void exportNeverReplacesWhatItIsPointedAt()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(5, IrRecord::make("UNO", 0, 38, pattern(3, 1)));

        const QString device = tool.path(QStringLiteral("full"));
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
            forgetTraffic(tool);
            tool.watcher().fileAnswers << device;
            QVERIFY(clickControl("cmdExport"));
            QCOMPARE(messagesSeen(tool),
                QStringList{notice(QStringLiteral("\"%1\" non è un file normale").arg(device))});
            QVERIFY(requests(tool).isEmpty());
            struct stat st
            {
            };
            QCOMPARE(::lstat(QFile::encodeName(device).constData(), &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
            tool.watcher().messages.clear();
        } else {
            qWarning("no device node made (mknod needs root): the link case alone runs");
        }

        const QString target = writeFile(tool, QStringLiteral("kept.txt"), "earlier\r\n");
        const QString link = tool.path(QStringLiteral("latest.txt"));
        QVERIFY(QFile::link(target, link));
        tool.watcher().fileAnswers << link;
        QVERIFY(clickControl("cmdExport"));
        QVERIFY2(messagesSeen(tool).isEmpty(), qPrintable(messagesSeen(tool).join(u'|')));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY2(readFile(target).startsWith("[INDEX]\r\n05\r\n"), readFile(target).constData());
    }

    void deleteRefusesBadNumbers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("zero") << "0";
        QTest::newRow("past the memory") << "129";
        QTest::newRow("not a number") << "abc";
        // A fraction is no command number: "254,6" would round to 255, all.
        QTest::newRow("fraction near all, comma") << "254,6";
        QTest::newRow("fraction near all, point") << "254.6";
        QTest::newRow("fraction") << "4.5";
    }

    void deleteRefusesBadNumbers()
    {
        QFETCH(QString, answer);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(5, IrRecord::make("UNO", 0, 38, pattern(3, 1)));
        forgetTraffic(tool);
        tool.watcher().inputAnswers << answer;
        QVERIFY(clickControl("cmdDelete"));
        QCOMPARE(tool.watcher().inputs,
            QStringList{
                QStringLiteral("N° comando da cancellare (1-128 o 255 = TUTTI)|DELETE COMMAND|1")});
        QCOMPARE(messagesSeen(tool), QStringList{warning("ATTENZIONE! N° comando errato")});
        QVERIFY(requests(tool).isEmpty());
        QCOMPARE(storedIndices(tool), QList<int>{5});
    }

    void deleteRemovesCommands_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("all") << "255" << hexBytes("00 01 08 01 75 FF") << QList<int>{};
        QTest::newRow("one") << "5" << hexBytes("00 01 08 01 75 05") << QList<int>{3, 4};
        QTest::newRow("whole number written with a point")
            << "4.0" << hexBytes("00 01 08 01 75 04") << QList<int>{3, 5};
    }

    void deleteRemovesCommands()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, left);
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i : {3, 4, 5})
            tool.sim().store(i, IrRecord::make("X", 0, 38, pattern(3, i)));
        forgetTraffic(tool);
        tool.watcher().inputAnswers << answer;
        QVERIFY(clickControl("cmdDelete"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>({hexBytes("00 01 08 18 01 FE"), request}));
        QCOMPARE(storedIndices(tool), left);
    }

    // Export writes the six lines of the one stored command over an older
    // file without asking; importing the file into an empty board stores the
    // same command again.
    void exportAndImportOneCommand()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const IrRecord tvOn = IrRecord::make("TV ON", 0, 38, tvOnFrame);
        tool.sim().store(5, tvOn);
        const QString file = writeFile(tool, "all.txt", "older content that goes\r\n");
        forgetTraffic(tool);

        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdExport"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Salva con mome"});
        QVERIFY(!progressWindowShown());
        const QByteArray dataLine = tvOnFrame.toHex().toUpper() + QByteArray(108, '0');
        QCOMPARE(readFile(file),
            QByteArray("[INDEX]\r\n05\r\n[CONFIG FRAME]\r\n") + tvOnConfig + "\r\n[DATA FRAME]\r\n"
                + dataLine + "\r\n");
        // One header per index and one data block for command 5.
        QCOMPARE(requests(tool).size(), 129);

        tool.sim().call([](sim::Simulator &s) { s.board().memory().clear(); });
        forgetTraffic(tool);
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdImport"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(tool.watcher().fileTitles.last(), QStringLiteral("Apri"));
        QVERIFY(!progressWindowShown());
        QCOMPARE(storedIndices(tool), QList<int>{5});
        QCOMPARE(*tool.sim().record(5), tvOn);
        QCOMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>({hexBytes("00 01 08 18 01 FE"),
                hexBytes("00 01 1C 01 74 05 00") + QByteArray::fromHex(tvOnConfig),
                hexBytes("00 01 49 01 74 05 01") + block(tvOnFrame)}));
    }

    // "Importa codice...": the file's format recognised, a remote's button
    // picked, the code's name, carrier, length and frame in the write panel.
    // A file that is no code says why and leaves the panel as it was.
    void importCodeFillsTheWritePanel_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("framePrefix");
        QTest::addColumn<QString>("refusal");

        // 9 ms + 4.5 ms, then 560 us marks: 180 samples of carrier first.
        const QString necHead = QString(44, u'F') + QStringLiteral("F0");
        QTest::newRow("LIRC remote, second button")
            << "amp.conf"
            << QByteArray("begin remote\n  name amp\n  bits 16\n  flags SPACE_ENC\n"
                          "  header 9000 4500\n  one 560 1690\n  zero 560 560\n  ptrail 560\n"
                          "  pre_data_bits 16\n  pre_data 0x20DF\n  gap 108000\n"
                          "  frequency 38000\n  begin codes\n    KEY_POWER 0x10EF\n"
                          "    KEY_VOLUMEUP 0x40BF\n  end codes\nend remote\n")
            << QStringList{"KEY_VOLUMEUP"} << "KEY_VOLUMEUP"
            << "38" << necHead << QString();
        QTest::newRow("raw timings named after the file")
            << "radio_on.txt" << QByteArray("+1000 -1000 +500 -20000\n") << QStringList()
            << "radio_on"
            << "38"
            << "FFFFF00000FFC0" << QString();
        QTest::newRow("Flipper raw entry at 40 kHz")
            << "sony.ir"
            << QByteArray("Filetype: IR signals file\nVersion: 1\n#\nname: Power\ntype: raw\n"
                          "frequency: 40000\nduty_cycle: 0.33\ndata: 2400 600 1200 600\n")
            << QStringList() << "Power"
            << "40"
            << "FFFFFFFFFFFF000F" << QString();
        QTest::newRow("Pronto with a wrong count")
            << "bad.pronto" << QByteArray("0000 006D 0002 0000 0156 00AB 0016\n") << QStringList()
            << QString() << QString() << QString() << "riga 1: Pronto";
    }

    void importCodeFillsTheWritePanel()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, picks);
        QFETCH(QString, name);
        QFETCH(QString, carrier);
        QFETCH(QString, framePrefix);
        QFETCH(QString, refusal);
        ToolFixture tool;
        QVERIFY(tool.start());
        writeFields("3", "BEFORE", "0", "36", "AA55");
        auto *importCode = control<QPushButton>("cmdImportCode");
        QVERIFY(importCode);
        QCOMPARE(importCode->text(), QStringLiteral("Importa codice..."));
        tool.watcher().fileAnswers << writeFile(tool, fileName, content);
        tool.watcher().inputAnswers << picks;
        QVERIFY(clickControl("cmdImportCode"));
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Importa codice"});
        QCOMPARE(tool.watcher().inputs.size(), picks.size());
        if (!refusal.isEmpty()) {
            QCOMPARE(tool.watcher().messages.size(), 1);
            QVERIFY2(messagesSeen(tool).first().startsWith(error(refusal)),
                qPrintable(messagesSeen(tool).first()));
            QCOMPARE(textOf("txtWrName"), QStringLiteral("BEFORE"));
            QCOMPARE(textOf("txtWrFrame"), QStringLiteral("AA55"));
            return;
        }
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(textOf("txtWrName"), name);
        QCOMPARE(textOf("txtWrFreq"), carrier);
        QVERIFY2(textOf("txtWrFrame").startsWith(framePrefix), qPrintable(textOf("txtWrFrame")));
        QCOMPARE(textOf("txtWrLen"), QString::number(textOf("txtWrFrame").size() / 2));
        // The operator's index and repeat stay; WRITE stores the code.
        QCOMPARE(textOf("txtWrIndex"), QStringLiteral("3"));
        QVERIFY(clickControl("cmdWriteCmd"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(tool.sim().record(3)->name(), name);
        QCOMPARE(hexText(tool.sim().record(3)->frame()), textOf("txtWrFrame"));
    }

    // A damaged file loads nothing: the whole file is checked before the
    // first request, the box names the line, no progress window opens and
    // the board keeps what it had.
    void importRefusesADamagedFileWhole_data()
    {
        const QByteArray good = QByteArray("[INDEX]\r\n03\r\n[CONFIG FRAME]\r\n") + tvOnConfig
            + "\r\n[DATA FRAME]\r\n" + block(tvOnFrame).toHex().toUpper() + "\r\n";
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");
        QTest::newRow("index 00") << QByteArray("[INDEX]\r\n00\r\n[CONFIG FRAME]\r\n") + tvOnConfig
                + "\r\n"
                                  << "Index error" << 2;
        QTest::newRow("index 81 after a good command")
            << good + "[INDEX]\r\n81\r\n[CONFIG FRAME]\r\n" + tvOnConfig + "\r\n"
            << "Index error" << 8;
        QTest::newRow("config of 36 digits") << QByteArray("[INDEX]\r\n05\r\n[CONFIG FRAME]\r\n")
                + QByteArray(tvOnConfig).left(36) + "\r\n"
                                             << "Length config data frame error" << 4;
        QTest::newRow("G in a data line after a good command")
            << good + QByteArray("[INDEX]\r\n05\r\n[CONFIG FRAME]\r\n") + tvOnConfig
                + "\r\n[DATA FRAME]\r\n" + "G" + QByteArray(127, '0') + "\r\n"
            << "Data frame error" << 12;
    }

    void importRefusesADamagedFileWhole()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(int, line);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(7, IrRecord::make("SETTE", 0, 38, pattern(3, 7)));
        const QString file = writeFile(tool, "bad.txt", content);
        forgetTraffic(tool);
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdImport"));
        QCOMPARE(messagesSeen(tool),
            QStringList{error(message + QStringLiteral("\r\n(riga %1 del file)\r\n").arg(line)
                + QStringLiteral("Nessun comando è stato inviato alla scheda."))});
        QVERIFY(!progressWindowShown());
        QVERIFY(requests(tool).isEmpty());
        QCOMPARE(storedIndices(tool), QList<int>{7});
    }

    // The frame of a single-command file may be spread over lines with spaces
    // between the bytes; the write panel gets it whole, and WRITE stores it.
    void singleCommandFileFillsTheWritePanel()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const QString file = writeFile(tool, "one.txt",
            "[NAME]\r\nTV ON\r\n[REPEAT]\r\n100\r\n[CARRIER]\r\n38\r\n[LEN]\r\n5\r\n"
            "[FRAME]\r\n00 B5 09 \r\nA1 FF \r\n");
        forgetTraffic(tool);
        setTextOf("txtWrFrame", "FFFF");
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdImportSingleCmd"));
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Apri"});
        QCOMPARE(textOf("txtWrName"), QStringLiteral("TV ON"));
        QCOMPARE(textOf("txtWrRepeat"), QStringLiteral("100"));
        QCOMPARE(textOf("txtWrFreq"), QStringLiteral("38"));
        QCOMPARE(textOf("txtWrLen"), QStringLiteral("5"));
        QCOMPARE(textOf("txtWrFrame"), QStringLiteral("00B509A1FF"));
        QVERIFY(requests(tool).isEmpty());

        setTextOf("txtWrIndex", "12");
        QVERIFY(clickControl("cmdWriteCmd"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(
            *tool.sim().record(12), IrRecord::make("TV ON", 100, 38, hexBytes("00 B5 09 A1 FF")));
    }

    void commandMaskGoesOut_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("mask");
        const QStringList zeros(8, QStringLiteral("0"));
        QTest::newRow("all zero") << false << zeros << QByteArray(16, '\0');
        QTest::newRow("first and last row")
            << false << QStringList{"65535", "0", "0", "0", "0", "0", "0", "1"}
            << hexBytes("FF FF 00 00 00 00 00 00 00 00 00 00 00 00 01 00");
        QTest::newRow("low byte first")
            << false << QStringList{"0", "258", "0", "0", "0", "0", "0", "0"}
            << hexBytes("00 00 02 01 00 00 00 00 00 00 00 00 00 00 00 00");
        QTest::newRow("half to even")
            << false << QStringList{"2.5", "3.5", "0", "0", "0", "0", "0", "0"}
            << hexBytes("02 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00");
        QTest::newRow("hex FFFF") << true << QStringList{"FFFF", "0", "0", "0", "0", "0", "0", "0"}
                                  << hexBytes("FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
        QTest::newRow("hex mixed case")
            << true << QStringList{"0", "0", "0", "0", "0", "0", "a1", "8000"}
            << hexBytes("00 00 00 00 00 00 00 00 00 00 00 00 A1 00 00 80");
    }

    void commandMaskGoesOut()
    {
        QFETCH(bool, hex);
        QFETCH(QStringList, values);
        QFETCH(QByteArray, mask);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        if (hex)
            clickRadio("optHex");
        setRegisters(values);
        QVERIFY(clickControl("cmdWrTxIr"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(withoutCrc(requests(tool)), QList<QByteArray>{hexBytes("00 01 17 01 72") + mask});
        const QList<sim::Transmission> sent = tool.sim().transmissions();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().mask, mask);
    }

    void commandMaskRefusesBadValues_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        const QString range
            = QStringLiteral("Register Error. Immettere un valore compreso tra 0 e 65535 (0xFFFF)");
        QTest::newRow("negative") << false << 0 << "-1" << range;
        QTest::newRow("too large") << false << 7 << "65536" << range;
        QTest::newRow("letters") << false << 3 << "abc"
                                 << "Register Error. Immettere un valore numerico";
        QTest::newRow("empty") << false << 3 << ""
                               << "Register Error. Immettere un valore numerico";
        QTest::newRow("hex letter past F") << true << 2 << "FG"
                                           << "Register Error. Immettere un valore esadecimale";
        QTest::newRow("hex empty") << true << 5 << ""
                                   << "Register Error. Immettere un valore esadecimale";
    }

    void commandMaskRefusesBadValues()
    {
        QFETCH(bool, hex);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        if (hex)
            clickRadio("optHex");
        setTextOf(QStringLiteral("txtValReg_%1").arg(row), value);
        QVERIFY(clickControl("cmdWrTxIr"));
        QCOMPARE(messagesSeen(tool), QStringList{warning(message)});
        QVERIFY(requests(tool).isEmpty());
    }

    void registerBaseSwitches()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QCOMPARE(registerTexts(), QStringList(8, QStringLiteral("0")));
        setRegisters({"255", "0", "70000", "65535", "", "1", "x", "0"});
        clickRadio("optHex");
        // What is no register value stays exactly as typed, however long.
        QCOMPARE(
            registerTexts(), QStringList({"00FF", "0", "70000", "FFFF", "", "0001", "x", "0"}));
        QCOMPARE(control<QLineEdit>("txtValReg_0")->maxLength(), 4);
        clickRadio("optDecimal");
        QCOMPARE(registerTexts(), QStringList({"255", "0", "70000", "65535", "", "1", "x", "0"}));
        QCOMPARE(control<QLineEdit>("txtValReg_0")->maxLength(), 5);
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // A value the send refuses must not become one it sends by a change of
    // base: "-1" would turn into FFFF and transmit commands 1 to 16.
    void refusedRegisterSurvivesTheBaseSwitch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("-1") << "-1"
                            << "Register Error. Immettere un valore esadecimale";
        QTest::newRow("70000") << "70000"
                               << "Register Error. Immettere un valore compreso tra 0 e 65535 "
                                  "(0xFFFF)";
        QTest::newRow("99999") << "99999"
                               << "Register Error. Immettere un valore compreso tra 0 e 65535 "
                                  "(0xFFFF)";
        QTest::newRow("FFFFF") << "FFFFF"
                               << "Register Error. Immettere un valore compreso tra 0 e 65535 "
                                  "(0xFFFF)";
    }

    void refusedRegisterSurvivesTheBaseSwitch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        auto *field = control<QLineEdit>("txtValReg_0");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);
        clickRadio("optHex");
        QCOMPARE(field->text(), typed);
        QVERIFY(clickControl("cmdWrTxIr"));
        QCOMPARE(messagesSeen(tool), QStringList{warning(message)});
        QVERIFY(requests(tool).isEmpty());
        QVERIFY(tool.sim().transmissions().isEmpty());
    }

    void singleSend_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("7") << "7" << hexBytes("00 01 08 01 73 07");
        QTest::newRow("128") << "128" << hexBytes("00 01 08 01 73 80");
        QTest::newRow("0") << "0" << QByteArray();
        QTest::newRow("129") << "129" << QByteArray();
    }

    void singleSend()
    {
        QFETCH(QString, index);
        QFETCH(QByteArray, request);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        setTextOf("txtOneCmd", index);
        QVERIFY(clickControl("cmdWrOneTxIr"));
        if (request.isEmpty()) {
            QCOMPARE(messagesSeen(tool), QStringList{warning("ATTENZIONE! N° indice errato")});
            QVERIFY(requests(tool).isEmpty());
        } else {
            QVERIFY(tool.watcher().messages.isEmpty());
            QCOMPARE(withoutCrc(requests(tool)), QList<QByteArray>{request});
        }
    }

    // A 130-byte test frame: a header and three blocks, the last with two
    // data bytes; no write enable, since nothing is stored.
    void testFrameGoesOutInBlocks()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        const QByteArray frame = pattern(130, 9);
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdWr"));
        setTextOf("txtWrFreq", "38");
        setTextOf("txtWrFrame", hexText(frame));
        QVERIFY(clickControl("cmdTest"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(textOf("txtWrLen"), QStringLiteral("130"));
        QCOMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>({hexBytes("00 01 0B 01 6F 00 26 82 00"),
                hexBytes("00 01 48 01 6F 01") + frame.left(64),
                hexBytes("00 01 48 01 6F 02") + frame.mid(64, 64),
                hexBytes("00 01 48 01 6F 03") + block(frame.mid(128))}));
        const QList<sim::Transmission> sent = tool.sim().transmissions();
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().kind == sim::Transmission::Kind::TestFrame);
        QCOMPARE(sent.first().carrierKHz, 38);
        QCOMPARE(sent.first().frame, frame);
        QVERIFY(storedIndices(tool).isEmpty());
    }

    void testStopsAtTheFirstUnacknowledgedBlock_data()
    {
        QTest::addColumn<QString>("spoiled");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("requestCount");
        QTest::addColumn<QStringList>("messages");
        const QString notConfirmed = QStringLiteral(": la scheda non ha confermato.");
        QTest::newRow("header refused")
            << "test header" << Fault::Refused << 1
            << QStringList{
                   notice(QStringLiteral("Test interrotto all'intestazione") + notConfirmed)};
        QTest::newRow("block 1 refused")
            << "test block 1" << Fault::Refused << 2
            << QStringList{notice(QStringLiteral("Test interrotto al blocco 1") + notConfirmed)};
        QTest::newRow("block 2 unanswered")
            << "test block 2" << Fault::Silence << 3
            << QStringList{notice(QStringLiteral("Test interrotto al blocco 2") + notConfirmed)};
        QTest::newRow("block 2 with a wrong CRC")
            << "test block 2" << Fault::WrongCrc << 3
            << QStringList{notice(QStringLiteral("Test interrotto al blocco 2") + notConfirmed)};
    }

    void testStopsAtTheFirstUnacknowledgedBlock()
    {
        QFETCH(QString, spoiled);
        QFETCH(Fault, fault);
        QFETCH(int, requestCount);
        QFETCH(QStringList, messages);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        faultOnRequest(tool, spoiled, fault, FaultScope::NextAnswer);
        QVERIFY(clickControl("cmdWr"));
        setTextOf("txtWrFreq", "38");
        setTextOf("txtWrFrame", hexText(pattern(130, 9)));
        QVERIFY(clickControl("cmdTest"));
        QCOMPARE(messagesSeen(tool), messages);
        QCOMPARE(requests(tool).size(), requestCount);
        QVERIFY(tool.sim().transmissions().isEmpty());
    }
};

TEVO7_TEST_MAIN(TestCommands)
#include "tst_e2e_commands.moc"
