// The firmware upgrade through its operations alone: answers fed to the link
// through the fake port, and the whole block loop against the simulated
// board's bootloader on the fake clock, with every way a run can stop.
#include "Bytes.h"
#include "SimulatedBoardPort.h"
#include "TestMain.h"
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"
#include "upgrade/FirmwareUpgrade.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using sim::Fault;

namespace {

QString hexFixture(const char *name)
{
    return QStringLiteral(TEVO7_UPGRADE_FIXTURES "/") + QString::fromLatin1(name);
}

struct UpgradeRig
{
    FakeClock clock{1000};
    FakeSerialPort port{clock};
    // Handed to the link as the program does; no operation may use it.
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    FirmwareUpgrade upgrade{link};

    UpgradeRig() { port.open(); }

    bool promptUntouched() const
    {
        return prompt.messages.isEmpty() && prompt.inputs.isEmpty() && prompt.fileDialogs.isEmpty()
            && prompt.beeps == 0;
    }
};

// The board runs its bootloader, a part of `model`, at 57600 baud; the tool's
// port is set to that speed, as the upgrade window sets it.
struct BootloaderRig : UpgradeRig
{
    SimulatedBoardPort sim{port, clock};
    OperationProgress progress;

    explicit BootloaderRig(const char *model = "PIC18F4520")
    {
        port.setSettings(FirmwareUpgrade::bootloaderSettings);
        link.setAddressSource([] { return 1; });
        sim.board().setProgram(sim::Board::Program::Bootloader);
        boot().setModel(*sim::PicModel::named(QString::fromLatin1(model)));
        boot().setFlashMs(1);
    }
    sim::Bootloader &boot() { return sim.line().boot(); }

    // Runs `onBlock` as the block request for `address` reaches the
    // bootloader, before it answers.
    void atBlock(int address, std::function<void()> onBlock)
    {
        port.onWrite = [this, address, onBlock, toBoard = port.onWrite](const QByteArray &bytes) {
            if (isBlock(bytes, address))
                onBlock();
            toBoard(bytes);
        };
    }
    // The same for the start request.
    void atStart(std::function<void()> onStart)
    {
        port.onWrite = [onStart, toBoard = port.onWrite](const QByteArray &bytes) {
            if (bytes.size() > 5 && quint8(bytes.at(3)) == 0xC2 && bytes.at(4) == 0x03)
                onStart();
            toBoard(bytes);
        };
    }
    static bool isBlock(const QByteArray &bytes, int address)
    {
        return bytes.size() > 8 && quint8(bytes.at(3)) == 0xC2 && bytes.at(4) == 0x04
            && quint8(bytes.at(5)) == (address & 0xFF)
            && quint8(bytes.at(6)) == ((address >> 8) & 0xFF)
            && quint8(bytes.at(7)) == ((address >> 16) & 0xFF);
    }

    Outcome<UpgradeDone> identifyAndRun(const QString &file)
    {
        const Outcome<BootloaderIdentity> identity = upgrade.identifyBootloader();
        if (!identity)
            qFatal("the bootloader did not identify itself");
        return upgrade.runFirmwareUpgrade(file, progress);
    }
};

const QString bootloaderWaits = QStringLiteral(
    " La scheda resta nel bootloader: premi UPGRADE per riscriverla dal primo blocco.");

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(StopCause)

class TestFirmwareUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void processorAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // answer bytes 6 and 7
        QTest::addColumn<QString>("processor");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<int>("end");
        QTest::newRow("PIC18F4520 rev 7") << hexBytes("87 10") << "PIC18F4520"
                                          << "7" << 0x7FFF;
        QTest::newRow("PIC18F8722 rev 1") << hexBytes("21 14") << "PIC18F8722"
                                          << "1" << 0x1EFFF;
        QTest::newRow("PIC18F6722 rev 31") << hexBytes("1F 14") << "PIC18F6722"
                                           << "31" << 0x1EFFF;
        QTest::newRow("PIC18F14K22") << hexBytes("20 4F") << "PIC18F14K22"
                                     << "0" << 0x3FFF;
        QTest::newRow("PIC18F6627") << hexBytes("C2 13") << "PIC18F6627"
                                    << "2" << 0x17FFF;
        QTest::newRow("unknown id") << hexBytes("A0 12") << "???"
                                    << "0" << -1;
    }
    void processorAnswers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, processor);
        QFETCH(QString, revision);
        QFETCH(int, end);
        UpgradeRig rig;
        rig.port.onWrite = [&](const QByteArray &) {
            rig.port.feed(withCrc(hexBytes("00 01 89 C2 02") + bytes));
        };
        rig.link.sendRequest(1, 0x80, 0xC2, hexBytes("02"));
        // Only an answer to the request outstanding completes it: here none
        // was sent through the upgrade, so the labels change, the wait does not end.
        QVERIFY(!rig.link.waitAnswer(100, false));
        QCOMPARE(rig.upgrade.processorName(), processor);
        QCOMPARE(rig.upgrade.revision(), revision);
        const ProcessorType *type = processorByName(processor);
        QCOMPARE(type ? type->imageEndAddress : -1, end);

        // Asked through the upgrade, the same answer identifies the part.
        rig.port.onWrite = [&](const QByteArray &request) {
            rig.port.feed(withCrc(hexBytes("00 01 89 C2") + request.mid(4, 1)
                + (request.at(4) == 0x01 ? hexBytes("02 07") : bytes)));
        };
        const Outcome<BootloaderIdentity> identity = rig.upgrade.identifyBootloader();
        QVERIFY(identity.ok());
        QCOMPARE(identity->processorName, processor);
        QCOMPARE(identity->revision, revision);
        QCOMPARE(identity->firmwareVersion, QStringLiteral("2.07"));
    }

    void versionTexts_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.05") << 1 << 5 << "1.05";
        QTest::newRow("2.23") << 2 << 123 << "2.23";
        QTest::newRow("0.00") << 0 << 0 << "0.00";
        QTest::newRow("3.40") << 3 << 40 << "3.40";
    }
    void versionTexts()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QTEST(bootloaderVersionText(major, minor), "text");
    }

    // Without a processor there is nothing to write: the refusal, nothing sent.
    void upgradeRefusedWithoutAProcessor()
    {
        UpgradeRig rig;
        OperationProgress progress;
        const Outcome<UpgradeDone> run
            = rig.upgrade.runFirmwareUpgrade(hexFixture("pic18f4520.hex"), progress);
        QVERIFY(!run);
        QCOMPARE(run.stopped().cause, StopCause::InvalidInput);
        QCOMPARE(run.stopped().message, QStringLiteral("ERRORE Tipo Processore"));
        QVERIFY(rig.port.writes.isEmpty());
        QVERIFY(rig.promptUntouched());
    }

    // A bootloader that does not answer: polls go out as the wait for the one
    // before runs out, 500 ms after it, 700 ms through the Varnel PLC. The
    // test's clock moves only when the test moves it; the window's timer
    // checks the poll whenever events run.
    void unansweredPollsWaitTheirTime_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("direct") << false << 500;
        QTest::newRow("through the gateway") << true << 700;
    }
    void unansweredPollsWaitTheirTime()
    {
        QFETCH(bool, gateway);
        QFETCH(int, waitMs);
        UpgradeRig rig;
        rig.link.setGatewayMode(gateway);
        rig.link.setGatewayAddress(5);
        QList<quint32> sentAt;
        rig.port.onWrite = [&](const QByteArray &) { sentAt << rig.clock.ms(); };
        rig.upgrade.beginPolling();
        // In 10 ms steps up to three of the longer waits.
        while (rig.clock.ms() < 1000 + 3 * 700 + 100) {
            QTest::qWait(8);
            rig.clock.advance(10);
        }
        rig.upgrade.endPolling();
        QVERIFY2(sentAt.size() >= 3, qPrintable(QString::number(sentAt.size())));
        for (int i = 1; i < sentAt.size(); ++i)
            QVERIFY2(sentAt[i] - sentAt[i - 1] >= quint32(waitMs),
                qPrintable(QStringLiteral("poll %1 went out %2 ms after the one before")
                               .arg(i + 1)
                               .arg(sentAt[i] - sentAt[i - 1])));
    }

    // The reset leaves at the port's own speed and the board gets its time to
    // restart before anything else goes out.
    void resetIntoBootloader()
    {
        UpgradeRig rig;
        QVERIFY(rig.upgrade.resetIntoBootloader().ok());
        QCOMPARE(rig.port.writes.size(), 1);
        QCOMPARE(rig.port.writes.first(), withCrc(hexBytes("00 01 0D 02") + QByteArray("SWRESET")));
        QVERIFY(elapsedSince(rig.clock.ms(), 1000) >= 200);

        rig.port.close();
        const Outcome<Done> closed = rig.upgrade.resetIntoBootloader();
        QCOMPARE(closed.stopped().cause, StopCause::PortClosed);
        QCOMPARE(rig.port.writes.size(), 1);
        QVERIFY(rig.promptUntouched());
    }

    // Every block from 0x800 to the part's end is written and verified: the
    // bootloader then holds the file's image.
    void wholeRun()
    {
        BootloaderRig rig;
        QSignalSpy shown(&rig.progress, &OperationProgress::shown);
        QSignalSpy changed(&rig.progress, &OperationProgress::changed);
        QSignalSpy closed(&rig.progress, &OperationProgress::closed);
        QSignalSpy outcome(&rig.upgrade, &FirmwareUpgrade::outcomeChanged);

        const Outcome<BootloaderIdentity> identity = rig.upgrade.identifyBootloader();
        QVERIFY(identity.ok());
        QCOMPARE(identity->processorName, QStringLiteral("PIC18F4520"));
        QCOMPARE(identity->firmwareVersion, QStringLiteral("1.05"));
        QCOMPARE(identity->revision, QStringLiteral("7"));

        const Outcome<UpgradeDone> run
            = rig.upgrade.runFirmwareUpgrade(hexFixture("pic18f4520.hex"), rig.progress);
        QVERIFY(run.ok());
        QCOMPARE(run->blocks, 480);
        QCOMPARE(run->partName, QStringLiteral("PIC18F4520"));
        const QString completed = QStringLiteral(
            "Aggiornamento completato: 480 blocchi scritti e verificati (PIC18F4520).");
        QCOMPARE(run->message, completed);
        QCOMPARE(rig.upgrade.outcome(), completed);
        QCOMPARE(outcome.last().first().toString(), completed);

        const QList<quint32> writes = rig.boot().blockWrites();
        QCOMPARE(writes.size(), 480);
        QCOMPARE(writes.first(), quint32(0x800));
        QCOMPARE(writes.last(), quint32(0x7FC0));
        auto image = std::make_unique<FirmwareImage>();
        QVERIFY(loadHexImage(hexFixture("pic18f4520.hex"), {"PIC18F4520", 0x7FFF, 0x7FFF}, *image));
        const QByteArray written = rig.boot().memory().mid(0x800, 0x8000 - 0x800);
        QCOMPARE(written,
            QByteArray(reinterpret_cast<const char *>(image->data()) + 0x800, 0x8000 - 0x800));
        // The start carries image bytes 0x801 and 0x800.
        QCOMPARE(rig.boot().startBytes().value_or(QByteArray()),
            QByteArray(1, char((*image)[0x801])) + char((*image)[0x800]));

        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().at(1).toInt(), 0x7FFF);
        QCOMPARE(changed.size(), 480);
        QCOMPARE(changed.first().first().toInt(), 0x800);
        QCOMPARE(changed.last().first().toInt(), 0x7FC0);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!rig.upgrade.isRunning());
        QVERIFY(rig.promptUntouched());
    }

    // Any ending of a block but its verification stops the run there, with
    // the block, the cause and the operator's text for it.
    void blockStops_data()
    {
        QTest::addColumn<int>("fault"); // a sim::Fault; -1: the bootloader's own
        QTest::addColumn<QString>("bootFault"); // "fail", "silent", "short"
        QTest::addColumn<StopCause>("cause");
        QTest::addColumn<QString>("why");
        QTest::newRow("silence") << int(Fault::Silence) << "" << StopCause::NoAnswer
                                 << "nessuna risposta";
        QTest::newRow("bad CRC") << int(Fault::WrongCrc) << "" << StopCause::BadCrc
                                 << "risposta con CRC errato";
        QTest::newRow("refused") << int(Fault::Refused) << "" << StopCause::Refused
                                 << "comando rifiutato dalla scheda";
        QTest::newRow("busy") << int(Fault::Busy) << "" << StopCause::Busy << "scheda occupata";
        QTest::newRow("half an answer")
            << int(Fault::Partial) << "" << StopCause::Incomplete << "risposta incompleta";
        QTest::newRow("port vanishes")
            << int(Fault::Vanish) << "" << StopCause::PortClosed << "porta seriale chiusa";
        QTest::newRow("bootloader hangs")
            << -1 << "silent" << StopCause::NoAnswer << "nessuna risposta";
        QTest::newRow("no result byte")
            << -1 << "short" << StopCause::Incomplete << "risposta incompleta";
    }
    void blockStops()
    {
        QFETCH(int, fault);
        QFETCH(QString, bootFault);
        QFETCH(StopCause, cause);
        QFETCH(QString, why);
        BootloaderRig rig;
        if (bootFault == QLatin1String("silent"))
            rig.boot().setSilentAt(4096);
        else if (bootFault == QLatin1String("short"))
            rig.boot().setShortAt(4096);
        else
            rig.atBlock(4096, [&rig, fault] { rig.sim.faults().set(Fault(fault)); });

        const Outcome<UpgradeDone> run = rig.identifyAndRun(hexFixture("pic18f4520.hex"));
        QVERIFY(!run);
        const QString stopped
            = QStringLiteral("Aggiornamento interrotto al blocco indirizzo 4096: %1.").arg(why);
        QCOMPARE(run.stopped().cause, cause);
        QCOMPARE(run.stopped().block, 4096);
        QCOMPARE(run.stopped().operation, FirmwareUpgrade::upgradeOperation);
        QCOMPARE(run.stopped().message, stopped + bootloaderWaits);
        QCOMPARE(rig.upgrade.outcome(), stopped);
        // Nothing went out after the block that stopped the run.
        QVERIFY(BootloaderRig::isBlock(rig.port.writes.last(), 4096));
        QVERIFY(!rig.upgrade.isRunning());
        QVERIFY(rig.promptUntouched());
    }

    // A block the bootloader reports as not verified: the board said no.
    void verifyFailure()
    {
        BootloaderRig rig;
        rig.boot().setFailAt(4096);
        const Outcome<UpgradeDone> run = rig.identifyAndRun(hexFixture("pic18f4520.hex"));
        QVERIFY(!run);
        QCOMPARE(run.stopped().cause, StopCause::BoardSaidNo);
        QCOMPARE(run.stopped().block, 4096);
        QCOMPARE(
            run.stopped().message, QStringLiteral("VERIFICA FALLITA AL BLOCCO INDIRIZZO  4096"));
        QCOMPARE(rig.upgrade.outcome(),
            QStringLiteral("Aggiornamento interrotto al blocco indirizzo 4096: verifica fallita."));
        QCOMPARE(rig.boot().blockWrites().last(), quint32(4096));

        // Cleared, a new run starts again from the first block and completes.
        rig.boot().setFailAt(std::nullopt);
        rig.boot().clearBlockWrites();
        const Outcome<UpgradeDone> again
            = rig.upgrade.runFirmwareUpgrade(hexFixture("pic18f4520.hex"), rig.progress);
        QVERIFY(again.ok());
        QCOMPARE(rig.boot().blockWrites().first(), quint32(0x800));
        QCOMPARE(again->blocks, 480);
        QVERIFY(rig.promptUntouched());
    }

    // A start nobody answers: no block is written.
    void unansweredStart()
    {
        BootloaderRig rig;
        rig.atStart([&rig] { rig.sim.faults().set(Fault::Silence); });
        const Outcome<UpgradeDone> run = rig.identifyAndRun(hexFixture("pic18f4520.hex"));
        QVERIFY(!run);
        QCOMPARE(run.stopped().cause, StopCause::NoAnswer);
        QCOMPARE(run.stopped().block, -1);
        QCOMPARE(run.stopped().message,
            QStringLiteral("Aggiornamento non avviato: nessuna risposta. Nessun blocco è stato "
                           "scritto."));
        QCOMPARE(
            rig.upgrade.outcome(), QStringLiteral("Aggiornamento non avviato: nessuna risposta."));
        QVERIFY(rig.boot().blockWrites().isEmpty());
        QVERIFY(rig.promptUntouched());
    }

    // A cancel while a block is under way: that block completes, the run
    // stops before the next one.
    void cancelBetweenBlocks()
    {
        BootloaderRig rig;
        rig.atBlock(4096, [&rig] { rig.progress.requestCancel(); });
        const Outcome<UpgradeDone> run = rig.identifyAndRun(hexFixture("pic18f4520.hex"));
        QVERIFY(!run);
        QCOMPARE(run.stopped().cause, StopCause::Cancelled);
        QCOMPARE(run.stopped().block, 4160);
        const QString stopped
            = QStringLiteral("Aggiornamento interrotto prima del blocco indirizzo 4160.");
        QCOMPARE(run.stopped().message, stopped + bootloaderWaits);
        QCOMPARE(rig.upgrade.outcome(), stopped);
        QCOMPARE(rig.boot().blockWrites().last(), quint32(4096));
        QVERIFY(!rig.progress.isRunning());
        QVERIFY(rig.promptUntouched());
    }

    // A file that does not fit the part, or cannot be read, is refused
    // before the start goes out.
    void fileRefusedBeforeTheStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<StopCause>("cause");
        QTest::addColumn<QString>("message"); // empty: the system's text
        QTest::newRow("past the part's memory")
            << hexFixture("pic18f8722.hex") << StopCause::InvalidInput
            << "Il file contiene dati oltre la fine della memoria del PIC18F4520 (indirizzo "
               "0x12000)";
        QTest::newRow("missing") << hexFixture("missing.hex") << StopCause::FileError << "";
    }
    void fileRefusedBeforeTheStart()
    {
        QFETCH(QString, file);
        QFETCH(StopCause, cause);
        QFETCH(QString, message);
        BootloaderRig rig;
        const Outcome<UpgradeDone> run = rig.identifyAndRun(file);
        QVERIFY(!run);
        QCOMPARE(run.stopped().cause, cause);
        QCOMPARE(run.stopped().operation, hexLoadOperation());
        if (!message.isEmpty())
            QCOMPARE(run.stopped().message, message);
        else
            QVERIFY(!run.stopped().message.isEmpty());
        QCOMPARE(rig.upgrade.outcome(), QString());
        QVERIFY(!rig.boot().startBytes());
        QVERIFY(rig.boot().blockWrites().isEmpty());
        QVERIFY(rig.promptUntouched());
    }
};

TEVO7_TEST_GUILESS_MAIN(TestFirmwareUpgrade)
#include "tst_firmware_upgrade.moc"
