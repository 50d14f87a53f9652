// The firmware upgrade through the real windows against the simulated board's
// bootloader: the file, the reset, the polling window, the blocks written and
// verified, and every way a run can stop.
#include "CommandSteps.h"
#include "TestMain.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/Busy.h"
#include "platform/SerialPort.h"
#include "platform/fakes/RecordingPrompt.h"
#include "upgrade/FirmwareUpgrade.h"
#include "upgrade/HexImage.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <memory>

using namespace commandsteps;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(TEVO7_UPGRADE_FIXTURES "/") + QString::fromLatin1(name);
}

QPushButton *mainButton(ToolFixture &tool, const char *name)
{
    return tool.app().mainWindow().findChild<QPushButton *>(QString::fromLatin1(name));
}

QWidget *upgradeWindow()
{
    QWidget *w = findControl(QStringLiteral("frm12Upg"));
    return w && w->isVisible() ? w : nullptr;
}

QPushButton *windowButton(const char *name)
{
    QWidget *w = upgradeWindow();
    return w ? w->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

QString windowLabel(const char *name)
{
    QWidget *w = upgradeWindow();
    auto *label = w ? w->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// The image the file gives, as the tool's loader reads it (checked against
// srec_cat in the loader's own tests).
std::unique_ptr<FirmwareImage> imageOf(const QString &file, const QString &model)
{
    const ProcessorType *type = processorByName(model);
    if (!type)
        qFatal("no such part: %s", qPrintable(model));
    auto image = std::make_unique<FirmwareImage>();
    image->fill(0);
    if (!loadHexImage(file, {model, type->imageEndAddress, type->memoryEndAddress}, *image))
        qFatal("cannot load %s", qPrintable(file));
    return image;
}

// The board resets into its bootloader, which reports this part; the tool
// asks for the file and opens the upgrade window.
void openUpgrade(ToolFixture &tool, const QString &model, const QString &file)
{
    tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
    QVERIFY(tool.sim().setBootModel(model));
    tool.sim().setBootFlashMs(1);
    tool.watcher().fileAnswers << file;
    QTest::mouseClick(mainButton(tool, "cmdUpgrade"), Qt::LeftButton);
    QTRY_VERIFY(upgradeWindow());
    QTRY_COMPARE_WITH_TIMEOUT(windowLabel("LblProc"), model, 3000);
}

// Spoils the answer to the block at `address`: the fault is set on the
// simulator's thread as the block request arrives, before the bootloader
// answers it, directly or through the PLC.
void faultAtBlock(ToolFixture &tool, quint32 address, Fault fault)
{
    const QString what
        = QStringLiteral("write block %1)").arg(sim::Bootloader::addressText(address));
    tool.sim().call([what, fault](sim::Simulator &s) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &s, &sim::Simulator::traffic, &s, [&s, what, fault, connection](const QString &line) {
                if (line.contains(QStringLiteral(" <- ")) && line.endsWith(what)) {
                    s.faults().set(fault);
                    QObject::disconnect(*connection);
                }
            });
    });
}

const QString bootloaderWaits = QStringLiteral(
    " La scheda resta nel bootloader: premi UPGRADE per riscriverla dal primo blocco.");

} // namespace

Q_DECLARE_METATYPE(std::optional<Fault>)

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void cancelledFileDialogSendsNothing()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        QTest::mouseClick(mainButton(tool, "cmdUpgrade"), Qt::LeftButton);
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Apri"});
        // Nothing to wait for when nothing is sent: time for a request to
        // reach the board, had one left.
        QTest::qWait(100);
        QVERIFY(requests(tool).isEmpty());
        QVERIFY(!upgradeWindow());
    }

    // The window polls version and processor in turn, about every 30 ms, at
    // 57600 baud; closing it puts the port's own settings back.
    void pollingWindow()
    {
        ToolFixture tool;
        QVERIFY(tool.start({{"Settings/Settings1", "19200,n,8,1"}}));
        tool.sim().setBoardSpeed(19200);
        tool.sim().setBootDeviceIdWord(0x1087);
        tool.sim().setBootVersion({1, 5});
        forgetTraffic(tool);
        openUpgrade(tool, QStringLiteral("PIC18F4520"), fixture("pic18f4520.hex"));
        tool.sim().setBootDeviceIdWord(0x1087);
        QTRY_COMPARE(windowLabel("LblRev"), QStringLiteral("7"));
        QCOMPARE(windowLabel("LblFirm"), QStringLiteral("1.05"));
        QCOMPARE(windowLabel("StatusBar1_1"), fixture("pic18f4520.hex"));
        QCOMPARE(tool.app().boardPort().settings(), QStringLiteral("57600,n,8,1"));
        // The reset first, then polls alternating 1 and 2.
        QTRY_VERIFY_WITH_TIMEOUT(requests(tool).size() >= 8, 5000);
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.first(), hexBytes("00 01 0D 02") + QByteArray("SWRESET"));
        QVERIFY2(sent.size() >= 8, qPrintable(QString::number(sent.size())));
        for (int i = 1; i < sent.size(); ++i)
            QCOMPARE(sent.at(i), hexBytes(i % 2 ? "00 01 87 C2 01" : "00 01 87 C2 02"));
        QVERIFY(clickControl("cmdEsc"));
        QTRY_VERIFY(!upgradeWindow());
        QCOMPARE(tool.app().boardPort().settings(), QStringLiteral("19200,n,8,1"));
        QVERIFY(tool.app().boardPort().isOpen());
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // A whole upgrade: the start sub-command with bytes 0x801 and 0x800, then
    // every block from 0x800 to the part's end, and the bootloader's memory
    // holds the file's image.
    void wholeUpgrade_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("blocks");
        QTest::newRow("PIC18F4520") << "PIC18F4520" << fixture("pic18f4520.hex") << 0x7FFF << 480;
        QTest::newRow("PIC18F8722") << "PIC18F8722" << fixture("pic18f8722.hex") << 0x1EFFF << 1952;
    }
    void wholeUpgrade()
    {
        QFETCH(QString, model);
        QFETCH(QString, file);
        QFETCH(int, end);
        QFETCH(int, blocks);
        ToolFixture tool;
        QVERIFY(tool.start());
        openUpgrade(tool, model, file);
        forgetTraffic(tool);
        QVERIFY(windowButton("cmdUpgrade"));
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        const QString completed
            = QStringLiteral("Aggiornamento completato: %1 blocchi scritti e verificati (%2).")
                  .arg(blocks)
                  .arg(model);
        QCOMPARE(messagesSeen(tool), QStringList{notice(completed)});
        QCOMPARE(windowLabel("StatusBar1_2"), completed);

        const QList<quint32> written = tool.sim().bootBlockWrites();
        QCOMPARE(written.size(), blocks);
        QCOMPARE(written.first(), quint32(0x800));
        QCOMPARE(written.last(), quint32(end + 1 - 64));
        const std::unique_ptr<FirmwareImage> image = imageOf(file, model);
        const QByteArray memory = tool.sim().bootMemory();
        QVERIFY(memory.size() > end);
        QCOMPARE(memory.mid(0x800, end + 1 - 0x800),
            QByteArray(reinterpret_cast<const char *>(image->data() + 0x800), end + 1 - 0x800));
        QByteArray startBytes;
        startBytes.append(char((*image)[0x801]));
        startBytes.append(char((*image)[0x800]));
        QCOMPARE(*tool.sim().bootStartBytes(), startBytes);
        // The first block request carries its address low byte first.
        QList<QByteArray> blockRequests;
        for (const QByteArray &r : requests(tool)) {
            if (r.size() > 8 && quint8(r.at(3)) == 0xC2 && r.at(4) == 4)
                blockRequests << r;
        }
        QCOMPARE(blockRequests.size(), blocks);
        QCOMPARE(spacedHex(blockRequests.first().mid(2, 6)), QStringLiteral("4A C2 04 00 08 00"));
        const int last = end + 1 - 64;
        QByteArray lastAddress;
        lastAddress.append(char(last & 0xFF));
        lastAddress.append(char((last >> 8) & 0xFF));
        lastAddress.append(char(last >> 16));
        QCOMPARE(spacedHex(blockRequests.last().mid(5, 3)), spacedHex(lastAddress));
    }

    void unknownProcessorIsRefused()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
        tool.sim().setBootDeviceIdWord(0x12A3);
        tool.watcher().fileAnswers << fixture("pic18f4520.hex");
        QTest::mouseClick(mainButton(tool, "cmdUpgrade"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(windowLabel("LblProc"), QStringLiteral("???"), 3000);
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        QCOMPARE(messagesSeen(tool), QStringList{notice("ERRORE Tipo Processore")});
        QVERIFY(tool.sim().bootBlockWrites().isEmpty());
        QVERIFY(!tool.sim().bootStartBytes());
    }

    // Every way a block can go wrong stops the run at that block with one
    // message that names it and the cause, and the status bar says the same;
    // the window stays and can be used again. Only a whole answer whose
    // verification byte is 0 verifies a block.
    void runStopsAtABadBlock_data()
    {
        QTest::addColumn<std::optional<Fault>>("fault"); // on the answer to block 4096
        QTest::addColumn<QString>("boot"); // or a bootloader fault at 4096
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("reached"); // the bootloader saw block 4096
        const std::optional<Fault> none;
        QTest::newRow("bad CRC") << std::optional(Fault::WrongCrc) << QString() << false
                                 << "risposta con CRC errato" << true;
        QTest::newRow("refused") << std::optional(Fault::Refused) << QString() << false
                                 << "comando rifiutato dalla scheda" << false;
        QTest::newRow("busy") << std::optional(Fault::Busy) << QString() << false
                              << "scheda occupata" << false;
        QTest::newRow("answer cut short")
            << std::optional(Fault::Partial) << QString() << false << "risposta incompleta" << true;
        QTest::newRow("answer without its verification byte")
            << none << "short" << false << "risposta incompleta" << true;
        QTest::newRow("port gone") << std::optional(Fault::Vanish) << QString() << false
                                   << "porta seriale chiusa" << false;
        QTest::newRow("no answer")
            << std::optional(Fault::Silence) << QString() << false << "nessuna risposta" << false;
        QTest::newRow("bootloader hangs")
            << none << "silent" << false << "nessuna risposta" << true;
        QTest::newRow("bad CRC through the gateway") << std::optional(Fault::WrongCrc) << QString()
                                                     << true << "risposta con CRC errato" << true;
        QTest::newRow("refused through the gateway")
            << std::optional(Fault::Refused) << QString() << true
            << "comando rifiutato dalla scheda" << false;
        QTest::newRow("busy through the gateway")
            << std::optional(Fault::Busy) << QString() << true << "scheda occupata" << false;
    }
    void runStopsAtABadBlock()
    {
        QFETCH(std::optional<Fault>, fault);
        QFETCH(QString, boot);
        QFETCH(bool, gateway);
        QFETCH(QString, cause);
        QFETCH(bool, reached);
        ToolFixture tool;
        QVERIFY(tool.start());
        if (gateway) {
            tool.watcher().inputAnswers << "5";
            menuAction("mnuTevo7")->trigger();
            QVERIFY(tool.app().link().gatewayMode());
            tool.watcher().clear();
        }
        openUpgrade(tool, QStringLiteral("PIC18F4520"), fixture("pic18f4520.hex"));
        if (fault)
            faultAtBlock(tool, 4096, *fault);
        else if (boot == QLatin1String("short"))
            tool.sim().setBootShortAt(4096);
        else
            tool.sim().setBootSilentAt(4096);
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);

        const QString stopped
            = QStringLiteral("Aggiornamento interrotto al blocco indirizzo 4096: %1.").arg(cause);
        QCOMPARE(messagesSeen(tool), QStringList{error(stopped + bootloaderWaits)});
        const QList<quint32> written = tool.sim().bootBlockWrites();
        QCOMPARE(written.last(), quint32(reached ? 4096 : 4096 - 64));
        QCOMPARE(written.size(), (4096 - 0x800) / 64 + (reached ? 1 : 0));
        // The window stays and says how the run ended.
        QVERIFY(upgradeWindow());
        QVERIFY(!findControl("ProgressBar1")->isVisible());
        QCOMPARE(windowLabel("StatusBar1_2"), stopped);
    }

    // The bootloader reports the block as not verified: its own message.
    void verificationFails()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openUpgrade(tool, QStringLiteral("PIC18F4520"), fixture("pic18f4520.hex"));
        tool.sim().setBootFailAt(4096);
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        QCOMPARE(
            messagesSeen(tool), QStringList{notice("VERIFICA FALLITA AL BLOCCO INDIRIZZO  4096")});
        QCOMPARE(tool.sim().bootBlockWrites().last(), quint32(4096));
        QCOMPARE(windowLabel("StatusBar1_2"),
            QStringLiteral("Aggiornamento interrotto al blocco indirizzo 4096: verifica fallita."));
    }

    // The start sub-command unanswered: no block is sent.
    void startUnanswered()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        openUpgrade(tool, QStringLiteral("PIC18F4520"), fixture("pic18f4520.hex"));
        tool.sim().call([](sim::Simulator &s) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(
                &s, &sim::Simulator::traffic, &s, [&s, connection](const QString &line) {
                    if (line.endsWith(QStringLiteral("(start upgrade)"))) {
                        s.faults().set(Fault::Silence);
                        QObject::disconnect(*connection);
                    }
                });
        });
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        QCOMPARE(messagesSeen(tool),
            QStringList{error("Aggiornamento non avviato: nessuna risposta. Nessun blocco è stato "
                              "scritto.")});
        QVERIFY(tool.sim().bootBlockWrites().isEmpty());
        QCOMPARE(windowLabel("StatusBar1_2"),
            QStringLiteral("Aggiornamento non avviato: nessuna risposta."));
    }

    // Annulla, or Escape in the upgrade window, stops between two blocks and
    // says the board waits in its bootloader; a new UPGRADE starts from the
    // first block and completes.
    void cancelBetweenBlocksThenUpgradeAgain_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Annulla") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelBetweenBlocksThenUpgradeAgain()
    {
        QFETCH(bool, escape);
        ToolFixture tool;
        QVERIFY(tool.start());
        // Bytes take their time on the wire, as on the bench.
        tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
        openUpgrade(tool, QStringLiteral("PIC18F4520"), fixture("pic18f4520.hex"));
        tool.sim().setBootFlashMs(4);
        QTimer press;
        press.setInterval(10);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (tool.sim().bootBlockWrites().size() >= 100 && windowButton("cmdCancelUpg")) {
                if (escape)
                    QTest::keyClick(upgradeWindow(), Qt::Key_Escape);
                else
                    QTest::mouseClick(windowButton("cmdCancelUpg"), Qt::LeftButton);
                press.stop();
            }
        });
        press.start();
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        const int stoppedAfter = int(tool.sim().bootBlockWrites().size());
        QVERIFY(stoppedAfter >= 100 && stoppedAfter < 480);
        const QString stopped
            = QStringLiteral("Aggiornamento interrotto prima del blocco indirizzo %1.")
                  .arg(0x800 + 64 * stoppedAfter);
        QCOMPARE(messagesSeen(tool), QStringList{warning(stopped + bootloaderWaits)});
        QCOMPARE(windowLabel("StatusBar1_2"), stopped);
        QVERIFY(tool.sim().program() == sim::Board::Program::Bootloader);

        tool.watcher().clear();
        tool.sim().setBootFlashMs(1);
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        const QString completed = QStringLiteral(
            "Aggiornamento completato: 480 blocchi scritti e verificati (PIC18F4520).");
        QCOMPARE(messagesSeen(tool), QStringList{notice(completed)});
        QCOMPARE(windowLabel("StatusBar1_2"), completed);
        const QList<quint32> written = tool.sim().bootBlockWrites();
        QCOMPARE(written.size(), stoppedAfter + 480);
        QCOMPARE(written.at(stoppedAfter), quint32(0x800));
        const std::unique_ptr<FirmwareImage> image
            = imageOf(fixture("pic18f4520.hex"), QStringLiteral("PIC18F4520"));
        QCOMPARE(tool.sim().bootMemory().mid(0x800, 0x7800),
            QByteArray(reinterpret_cast<const char *>(image->data() + 0x800), 0x7800));
    }

    // A file the part cannot take is refused before anything is written:
    // nothing but the keep-alives goes out while it is read, and the
    // bootloader sees no start and no block.
    void refusedFileSendsNoBlock_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the PIC18F8722 fixture
        QTest::addColumn<QString>("message");
        QTest::newRow("not a HEX file")
            << QByteArray(":0400000001020304F3\r\n") << notice("Errore di lettura file");
        QTest::newRow("PIC18F8722 firmware for a PIC18F4520")
            << QByteArray()
            << error("Il file contiene dati oltre la fine della memoria del PIC18F4520 "
                     "(indirizzo 0x12000)");
        QTest::newRow("a record past the end among the application's")
            << QByteArray(":0108000055A2\r\n:0290000090914D\r\n:021000001011CD\r\n")
            << error("Il file contiene dati oltre la fine della memoria del PIC18F4520 "
                     "(indirizzo 0x9000)");
        QTest::newRow("data only below 0x800")
            << QByteArray(":0400000001020304F2\r\n:0107F0007F89\r\n")
            << error("Il file non contiene dati da scrivere nella memoria del PIC18F4520 "
                     "(indirizzi da 0x800 a 0x7FFF)");
    }
    void refusedFileSendsNoBlock()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        const QString file = content.isEmpty() ? fixture("pic18f8722.hex")
                                               : writeFile(tool, "refused.hex", content);
        openUpgrade(tool, QStringLiteral("PIC18F4520"), file);
        forgetTraffic(tool);
        QTest::mouseClick(windowButton("cmdUpgrade"), Qt::LeftButton);
        QCOMPARE(messagesSeen(tool), QStringList{message});
        QVERIFY(!tool.sim().bootStartBytes());
        QVERIFY(tool.sim().bootBlockWrites().isEmpty());
        for (const QByteArray &r : withoutCrc(requests(tool)))
            QVERIFY(r == hexBytes("00 01 87 C2 01") || r == hexBytes("00 01 87 C2 02"));
        QCOMPARE(tool.sim().bootMemory().mid(0x800, 0x7800), QByteArray(0x7800, char(0xFF)));
        QCOMPARE(windowLabel("StatusBar1_2"), QString());
    }
};

TEVO7_TEST_MAIN(TestUpgrade)
#include "tst_e2e_upgrade.moc"
