// Board administration, the status conditions window, the options and about
// dialogs and the menus, through the real windows against the simulated board
// at address 1 (and its Varnel PLC at address 5).
#include "CommandSteps.h"
#include "TestMain.h"
#include "admin/BoardAdministration.h"
#include "admin/StatusConditions.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "app/Tevo7Application.h"
#include "link/BoardLink.h"
#include "platform/QtSettingsStore.h"
#include "platform/SerialPort.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

using namespace commandsteps;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;

namespace {

const QString addressWarning
    = warning(QStringLiteral("ATTENZIONE! Indirizzo errato. Inserisci un numero da 0 a 999"));
const QByteArray writeEnableFrame = hexBytes("00 01 08 18 01 FE");

void clickOption(QWidget *dialog, const QString &name)
{
    auto *b = dialog->findChild<QRadioButton *>(name);
    QVERIFY2(b, qPrintable(name));
    b->click();
}

QStringList checkedOptions(QWidget *dialog)
{
    QStringList checked;
    for (QRadioButton *b : dialog->findChildren<QRadioButton *>()) {
        if (b->isChecked())
            checked << b->text();
    }
    return checked;
}

void selectAddress(int address)
{
    control<QScrollBar>(QStringLiteral("VScroll1"))->setValue(address);
}

} // namespace

class TestAdministration : public QObject
{
    Q_OBJECT
private slots:
    void menuBarInOrder()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QStringList menus;
        for (QAction *menu : tool.app().mainWindow().menuBar()->actions()) {
            QStringList items;
            for (QAction *item : menu->menu()->actions())
                items << (item->isSeparator() ? QStringLiteral("-") : item->text());
            menus << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
        }
        QCOMPARE(menus,
            QStringList({"&File: &Esci",
                "&Visualizza: &Barra di stato | &Condizioni di stato | &Monitor traffico | "
                "&Opzioni...",
                "&Tools: Abilita TEVO7 per VNL | Varnel RUN MODE | &Stazione di collaudo",
                "&?: &Sommario | &Cerca argomento... | - | &Informazioni su "}));
    }

    // The dialog opens on the port's state; OK with Binario clears both
    // protocol flags.
    void optionsOpenOnThePortsState()
    {
        ToolFixture tool;
        // COM3 stands for the simulated board.
        QVERIFY(tool.start({{"Settings/CommPort1", "3"}, {"Ports/COM3", ToolFixture::boardPath},
            {"Settings/Protocollo MODBUS", "True"}}));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));

        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                QCOMPARE(checkedOptions(dialog), (QStringList{"COM3", "57600", "ModBus"}));
                QVERIFY(dialog->findChild<QWidget *>("Frame3")->isVisible());
                QVERIFY(dialog->findChild<QWidget *>("cmdApply")->isVisible());
                clickOption(dialog, "Option3_0");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QVERIFY(!tool.app().state().asciiProtocol);
        QVERIFY(!tool.app().state().modbusProtocol);
        QVERIFY(
            tool.app().mainWindow().windowTitle().endsWith(QStringLiteral("(protocollo BINARIO)")));
        QCOMPARE(int(tool.app().link().protocol()), int(LinkProtocol::Binary));
        // Reopened on COM3 at 57600: the board answers.
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QVERIFY(clickControl("cmdUpdate"));
        QVERIFY(textOf("lblMemFree").endsWith(u'%'));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    void optionsForTheReceiverPortHideProtocolAndApply()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QtSettingsStore settings(tool.path("other.conf"));
        OptionsDialog dialog(OptionsDialog::Target::ReceiverPort, 4, "115200,n,8,1",
            tool.app().state(), settings, &tool.app().mainWindow());
        dialog.show();
        QVERIFY(dialog.findChild<QWidget *>("Frame3")->isHidden());
        QVERIFY(dialog.findChild<QWidget *>("cmdApply")->isHidden());
        QCOMPARE(checkedOptions(&dialog), (QStringList{"COM4", "115200"}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Opzioni Programma"));
    }

    void optionsWithASettingsTextOfNoSpeed()
    {
        ToolFixture tool;
        // Two stop bits: none of the speed table's texts.
        QVERIFY(tool.start({{"Settings/Settings1", "57600,n,8,2"}}));
        tool.watcher().clear();
        withDialog(
            "frm03Options",
            [&tool](QWidget *dialog) {
                QTRY_COMPARE(messagesSeen(tool),
                    QStringList{notice("Errore nella configurazione della seriale")});
                QCOMPARE(checkedOptions(dialog), (QStringList{"COM1", "Binario"}));
                // OK without a speed: the message again, the port left closed.
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(messagesSeen(tool).size(), 2);
        QVERIFY(!tool.app().boardPort().isOpen());
        // Closed, and shown closed: the button offers to connect, and does.
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        tool.watcher().clear();
        QVERIFY(clickControl("cmdConnect"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QVERIFY(tool.app().boardPort().isOpen());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(textOf("Label17"), QString());
    }

    // Apply changes the board's own speed; the PC's port stays until the
    // operator chooses the same speed and presses OK.
    void applySetsTheBoardsSpeed()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                clickOption(dialog, "Option2_1"); // 4800: too slow, nothing sent
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdApply"), Qt::LeftButton);
                clickOption(dialog, "Option2_6");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdApply"), Qt::LeftButton);
                QTest::mouseClick(
                    dialog->findChild<QAbstractButton *>("cmdCancel"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(messagesSeen(tool),
            QStringList{notice("Baudrate troppo basso. Setta un baudrate minimo di 9600")});
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{writeEnableFrame, hexBytes("00 01 0B 1E 05 00 00 00 00")}));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().speed(); }), 115200);
        QCOMPARE(textOf("sbStatusBar_1"),
            QStringLiteral(
                "La scheda ora comunica a 115200 baud: imposta la stessa velocità sulla porta."));

        // At 57600 the board no longer hears the tool.
        tool.watcher().clear();
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                clickOption(dialog, "Option2_6");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(tool.app().boardPort().settings(), QStringLiteral("115200,n,8,1"));
        tool.watcher().clear();
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QVERIFY(textOf("lblMemFree").endsWith(u'%'));
    }

    // A speed the board did not take is not reported as taken.
    void applyWithoutAcknowledgement_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent board") << Fault::Silence;
        QTest::newRow("refused") << Fault::Refused;
    }
    void applyWithoutAcknowledgement()
    {
        QFETCH(Fault, fault);
        ToolFixture tool;
        QVERIFY(tool.start());
        // The write enable is answered; the speed request is not.
        tool.sim().setFault(fault, FaultScope::NextAnswer, 1);
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                clickOption(dialog, "Option2_4");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdApply"), Qt::LeftButton);
                QTest::mouseClick(
                    dialog->findChild<QAbstractButton *>("cmdCancel"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(textOf("sbStatusBar_1"),
            QStringLiteral("La scheda non ha confermato la nuova velocità."));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().speed(); }), 57600);
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // A device typed for a COM number that cannot be opened: the open-failure
    // message, and the program goes on.
    void optionsWithADeviceThatCannotOpen()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.watcher().clear();
        withDialog(
            "frm03Options",
            [](QWidget *dialog) {
                clickOption(dialog, "Option1_1");
                auto *device = dialog->findChild<QLineEdit *>("txtDevice_1");
                QVERIFY(device);
                device->setText("/nonexistent/ttyX");
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuViewOptions")->trigger(); });
        QCOMPARE(tool.watcher().messages.size(), 1);
        QVERIFY(tool.watcher().messages.first().text.startsWith(
            QStringLiteral("Impossibile aprire la COM2\r\n")));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(QtSettingsStore(tool.settingsFile()).value("Ports", "COM2", QString()),
            QStringLiteral("/nonexistent/ttyX"));
    }

    // The bus goes from 0 to 999; once the board acknowledged, the selector
    // follows it to its new address and the status bar says so.
    void setAddress_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("300") << "300" << 300 << hexBytes("00 01 09 25 03 2C 01");
        QTest::newRow("lowest") << "0" << 0 << hexBytes("00 01 09 25 03 00 00");
        QTest::newRow("highest") << "999" << 999 << hexBytes("00 01 09 25 03 E7 03");
    }
    void setAddress()
    {
        QFETCH(QString, entry);
        QFETCH(int, address);
        QFETCH(QByteArray, request);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        tool.watcher().inputAnswers << entry;
        QVERIFY(clickControl("cmdSetAddr"));
        QCOMPARE(
            tool.watcher().inputs, QStringList{"Configurazione board address|INDIRIZZO TEVO7|17"});
        QCOMPARE(withoutCrc(requests(tool)), (QList<QByteArray>{writeEnableFrame, request}));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().address(); }), address);
        QCOMPARE(messagesSeen(tool), QStringList());
        QCOMPARE(tool.app().mainWindow().selectedAddress(), address);
        QCOMPARE(textOf("Text1"), QString::number(address));
        QCOMPARE(textOf("sbStatusBar_1"),
            QStringLiteral("La scheda ora risponde all'indirizzo %1 (selezionato).").arg(address));
        // The next request reaches the board where it now is.
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(messagesSeen(tool), QStringList());
        QVERIFY(textOf("lblMemFree").endsWith(u'%'));
    }

    // Not acknowledged: the selector stays where the board still is.
    void setAddressWithoutAcknowledgement_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent board") << Fault::Silence;
        QTest::newRow("refused") << Fault::Refused;
    }
    void setAddressWithoutAcknowledgement()
    {
        QFETCH(Fault, fault);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setFault(fault, FaultScope::NextAnswer, 1);
        tool.watcher().inputAnswers << "300";
        QVERIFY(clickControl("cmdSetAddr"));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().address(); }), 1);
        QCOMPARE(tool.app().mainWindow().selectedAddress(), 1);
        QCOMPARE(textOf("Text1"), QStringLiteral("1"));
        QCOMPARE(textOf("sbStatusBar_1"),
            QStringLiteral("La scheda non ha confermato il nuovo indirizzo."));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // Both address boxes take 0..999; an empty or cancelled box ends
    // silently, any other entry outside that gets the warning; nothing is sent.
    void addressEntriesRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("answers"); // none: cancelled
        QTest::addColumn<bool>("warned");
        for (const char *button : {"cmdSetAddr", "mnuTevo7"}) {
            const QString b = QString::fromLatin1(button);
            QTest::newRow(qPrintable(b + " cancelled")) << b << QStringList() << false;
            QTest::newRow(qPrintable(b + " empty")) << b << QStringList{""} << false;
            QTest::newRow(qPrintable(b + " letters")) << b << QStringList{"abc"} << true;
            QTest::newRow(qPrintable(b + " past the bus")) << b << QStringList{"1000"} << true;
            QTest::newRow(qPrintable(b + " 16-bit")) << b << QStringList{"32767"} << true;
            QTest::newRow(qPrintable(b + " negative")) << b << QStringList{"-1"} << true;
        }
    }
    void addressEntriesRefused()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, answers);
        QFETCH(bool, warned);
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        tool.watcher().inputAnswers = answers;
        if (button == QLatin1String("mnuTevo7"))
            menuAction("mnuTevo7")->trigger();
        else
            QVERIFY(clickControl(button));
        QCOMPARE(tool.watcher().inputs.size(), 1);
        QCOMPARE(messagesSeen(tool), warned ? QStringList{addressWarning} : QStringList());
        QVERIFY(requests(tool).isEmpty());
        QVERIFY(!menuAction("mnuTevo7")->isChecked());
        QVERIFY(!tool.app().link().gatewayMode());
        QCOMPARE(tool.app().mainWindow().selectedAddress(), 1);
    }

    void resetSendsOneRequestAndWaitsForNothing()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdReset"));
        QTRY_COMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>{hexBytes("00 01 0D 02") + QByteArray("SWRESET")});
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // The mode box asks again until it gets 1..6, and proposes the mode read.
    void modeConfiguration()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().call([](sim::Simulator &s) { s.board().setMode(4); });
        forgetTraffic(tool);
        tool.watcher().inputAnswers << "0"
                                    << "7"
                                    << "abc"
                                    << "1e9"
                                    << "5,4";
        QVERIFY(clickControl("cmdMode"));
        const QString prompt
            = QStringLiteral("1 = Invio 3 Velocità Caldo/Freddo\n2 = Invio 3 Velocità solo Caldo\n"
                             "3 = Invio 3 Velocità solo Freddo\n4 = Invio Setpoint Caldo/Freddo\n"
                             "5 = Invio Setpoint solo Caldo\n6 = Invio Setpoint solo Freddo");
        QCOMPARE(tool.watcher().inputs, QStringList(5, prompt + "|Mode Configuration|4"));
        QCOMPARE(messagesSeen(tool), QStringList(4, notice("ERRORE!!!\nValore fuori range")));
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{hexBytes("00 01 88 01 74 FA"), writeEnableFrame,
                hexBytes("00 01 09 01 74 FA 05")}));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().mode(); }), 5);
    }

    void modeConfigurationEndsWithoutAnAnswerOrAnEntry()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        forgetTraffic(tool);
        tool.sim().setFault(Fault::Silence);
        QVERIFY(clickControl("cmdMode"));
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QVERIFY(tool.watcher().inputs.isEmpty());
        QCOMPARE(requests(tool).size(), 1);

        tool.watcher().clear();
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdMode")); // the box is cancelled
        QCOMPARE(tool.watcher().inputs.size(), 1);
        QCOMPARE(requests(tool).size(), 1);
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // Command 1 written from the panel, a second later its transmission, a
    // second later everything erased; each step whatever the one before gave.
    void productionTest_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("valid panel") << "38" << QStringList();
        QTest::newRow("invalid carrier")
            << "0" << QStringList{warning("ATTENZIONE! Portante errata.")};
    }
    void productionTest()
    {
        QFETCH(QString, carrier);
        QFETCH(QStringList, messages);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(9, IrRecord::make("ALTRO", 0, 38, pattern(5, 9)));
        forgetTraffic(tool);
        writeFields("", "PROVA", "0", carrier, "A1B2C3");
        QElapsedTimer took;
        took.start();
        QVERIFY(clickControl("cmdProductionTest"));
        QVERIFY(took.elapsed() >= 2000);
        QCOMPARE(textOf("txtWrIndex"), QStringLiteral("1"));
        QCOMPARE(messagesSeen(tool), messages);
        QList<QByteArray> expected;
        if (messages.isEmpty()) {
            expected << writeEnableFrame
                     << hexBytes("00 01 1C 01 74 01 00") + IrRecord::encodeConfig("PROVA", 0, 38, 3)
                     << hexBytes("00 01 49 01 74 01 01") + block(hexBytes("A1 B2 C3"));
        }
        expected << hexBytes("00 01 08 01 73 01") << writeEnableFrame
                 << hexBytes("00 01 08 01 75 FF");
        QCOMPARE(withoutCrc(requests(tool)), expected);
        QVERIFY(storedIndices(tool).isEmpty());
    }

    // Gateway mode: every request in the PLC's envelope, 200 ms longer waits;
    // off again: direct, nothing asked.
    void gatewayMode()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(5, IrRecord::make("UNO", 0, 38, pattern(70, 1)));
        forgetTraffic(tool);
        tool.watcher().inputAnswers << "5";
        menuAction("mnuTevo7")->trigger();
        QCOMPARE(
            tool.watcher().inputs, QStringList{"Inserisci indirizzo Varnel|INDIRIZZO VARNEL|1"});
        QVERIFY(menuAction("mnuTevo7")->isChecked());
        readIndex("5");
        QCOMPARE(textOf("txtRdName"), QStringLiteral("UNO"));
        QCOMPARE(textOf("txtRdLen"), QStringLiteral("70"));
        const QList<QByteArray> sent = requests(tool);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(spacedHex(sent.first()),
            QStringLiteral("00 05 11 01 82 01 00 01 89 01 74 05 00 00 00 ")
                + spacedHex(sent.first().right(2)));
        for (const sim::Exchange &e : tool.sim().exchanges())
            QVERIFY(e.route == sim::Exchange::Route::Gateway);

        // A silent board: the wait lasts 200 ms more than the board's own.
        tool.sim().setFault(Fault::Silence);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(clickControl("cmdUpdate"));
        QVERIFY(waited.elapsed() >= 300);

        tool.watcher().clear();
        forgetTraffic(tool);
        menuAction("mnuTevo7")->trigger();
        QVERIFY(!menuAction("mnuTevo7")->isChecked());
        QVERIFY(tool.watcher().inputs.isEmpty());
        QVERIFY(clickControl("cmdUpdate"));
        QCOMPARE(withoutCrc(requests(tool)), QList<QByteArray>{hexBytes("00 01 87 01 70")});
        QCOMPARE(tool.sim().exchanges().first().route, sim::Exchange::Route::Board);
    }

    void plcRunAndStopAlternate()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        selectAddress(5); // the PLC's own address
        forgetTraffic(tool);
        QAction *item = menuAction("mnuPlcMode");
        QCOMPARE(item->text(), QStringLiteral("Varnel RUN MODE"));
        item->trigger();
        QCOMPARE(item->text(), QStringLiteral("Varnel STOP MODE"));
        item->trigger();
        QCOMPARE(item->text(), QStringLiteral("Varnel RUN MODE"));
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{hexBytes("00 05 08 FE 01 00"), hexBytes("00 05 08 FE 01 01")}));
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.gateway().runModeCommands(); }),
            (QList<bool>{false, true}));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    // The status window reads counters and identification as it opens; an
    // edit writes after a write enable and reads everything again.
    void statusConditionsWindow()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 0; i < 9; ++i)
            tool.sim().setCounter(i, quint16(i + 1));
        tool.sim().setFirmware({1, 7, "ABC"});
        forgetTraffic(tool);
        menuAction("mnuViewStatusCond")->trigger();
        QWidget *window = findControl("frm02Cond");
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Informazioni sulle condizioni di stato"));
        QStringList rows;
        for (int i = 0; i < 9; ++i)
            rows << textOf(QStringLiteral("Text1_%1").arg(i));
        QCOMPARE(rows, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        QCOMPARE(textOf("Label12"), QStringLiteral("ABC  v1.7"));
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{hexBytes("00 01 86 01"), hexBytes("00 01 86 03")}));

        forgetTraffic(tool);
        tool.watcher().inputAnswers << "258";
        QVERIFY(clickControl("Command1_2"));
        QCOMPARE(
            tool.watcher().inputs, QStringList{"Inserire nuovo valore|MODIFICA CONDIZIONE 3|"});
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{writeEnableFrame, hexBytes("00 01 09 01 02 02 01"),
                hexBytes("00 01 86 01"), hexBytes("00 01 86 03")}));
        QCOMPARE(textOf("Text1_2"), QStringLiteral("258"));

        // Factory configuration: the warning only when the board answered.
        tool.sim().setFault(Fault::Silence, FaultScope::NextAnswer, 1);
        QVERIFY(clickControl("Command3"));
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QCOMPARE(textOf("Text1_2"), QStringLiteral("258"));
        tool.watcher().clear();
        forgetTraffic(tool);
        QVERIFY(clickControl("Command3"));
        QCOMPARE(messagesSeen(tool),
            QStringList{notice("ATTENZIONE!!!\nSi è passati alla configurazione di fabbrica")});
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().counter(2); }), 0);
        // Acknowledged: the window shows the factory's counters, read anew.
        QCOMPARE(withoutCrc(requests(tool)),
            (QList<QByteArray>{writeEnableFrame, hexBytes("00 01 06 03"), hexBytes("00 01 86 01"),
                hexBytes("00 01 86 03")}));
        QCOMPARE(textOf("Text1_2"), QStringLiteral("0"));
        QCOMPARE(textOf("Label12"), QStringLiteral("ABC  v1.7"));

        forgetTraffic(tool);
        QVERIFY(clickControl("Command4"));
        // Nothing is waited for: the request reaches the board a moment later.
        QTRY_COMPARE(withoutCrc(requests(tool)),
            QList<QByteArray>{hexBytes("00 01 0D 02") + QByteArray("SWRESET")});
        QVERIFY(clickControl("Command2"));
        QTRY_VERIFY(!findControl("frm02Cond") || !findControl("frm02Cond")->isVisible());
    }

    // The window shows the selected board's values read now, or nothing:
    // never an earlier board's beside another address.
    void statusWindowShowsOnlyWhatItRead()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 0; i < 9; ++i)
            tool.sim().setCounter(i, quint16(100 + i));
        tool.sim().setFirmware({2, 3, "TEVO"});
        const QStringList board1{"100", "101", "102", "103", "104", "105", "106", "107", "108"};
        const QStringList nothing(9, QString());
        auto rows = [] {
            QStringList r;
            for (int i = 0; i < 9; ++i)
                r << textOf(QStringLiteral("Text1_%1").arg(i));
            return r;
        };
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(rows(), board1);
        QCOMPARE(textOf("Label12"), QStringLiteral("TEVO  v2.3"));

        // Nobody answers at 2: chosen again, the window empties.
        selectAddress(2);
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QCOMPARE(rows(), nothing);
        QCOMPARE(textOf("Label12"), QStringLiteral("0.0"));

        // Back at 1, the counters answer but the identification does not.
        selectAddress(1);
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(rows(), board1);
        tool.watcher().clear();
        tool.sim().setFault(Fault::Silence, FaultScope::NextAnswer, 1);
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QCOMPARE(rows(), board1);
        QCOMPARE(textOf("Label12"), QStringLiteral("0.0"));

        // An edit whose re-read gets no answer leaves nothing old either.
        tool.watcher().clear();
        tool.watcher().inputAnswers << "7";
        tool.sim().setFault(Fault::Silence, FaultScope::NextAnswer, 2);
        QVERIFY(clickControl("Command1_0"));
        QCOMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QCOMPARE(rows(), nothing);
        QCOMPARE(textOf("Label12"), QStringLiteral("0.0"));

        // Closed and opened again on a silent board: nothing from before.
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(rows().first(), QStringLiteral("7"));
        QVERIFY(clickControl("Command2"));
        QTRY_VERIFY(!findControl("frm02Cond"));
        tool.sim().setFault(Fault::Silence);
        menuAction("mnuViewStatusCond")->trigger();
        QCOMPARE(rows(), nothing);
        QCOMPARE(textOf("Label12"), QStringLiteral("0.0"));
    }

    // A counter counts: a fraction is refused like any other non-integer,
    // and the rows' boxes show values without taking typing that goes nowhere.
    void counterEntriesRefused_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        const QString notNumeric = notice("ERRORE!!! valore non numerico");
        const QString outOfRange = notice("ERRORE!!!\nImmettere un valore compreso tra 0 e 65535");
        QTest::newRow("comma fraction") << "12,5" << notNumeric;
        QTest::newRow("point fraction") << "0.4" << notNumeric;
        QTest::newRow("letters") << "abc" << notNumeric;
        QTest::newRow("too high") << "65536" << outOfRange;
        QTest::newRow("negative") << "-1" << outOfRange;
    }
    void counterEntriesRefused()
    {
        QFETCH(QString, entry);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setCounter(4, 40);
        menuAction("mnuViewStatusCond")->trigger();
        forgetTraffic(tool);
        tool.watcher().inputAnswers << entry;
        QVERIFY(clickControl("Command1_4"));
        QCOMPARE(messagesSeen(tool), QStringList{message});
        QVERIFY(requests(tool).isEmpty());
        QCOMPARE(tool.sim().call([](sim::Simulator &s) { return s.board().counter(4); }), 40);

        for (int i = 0; i < 9; ++i) {
            auto *box = control<QLineEdit>(QStringLiteral("Text1_%1").arg(i));
            QVERIFY(box && box->isReadOnly());
        }
        auto *box = control<QLineEdit>(QStringLiteral("Text1_4"));
        box->setFocus();
        QTest::keyClicks(box, "99");
        QCOMPARE(box->text(), QStringLiteral("40"));
    }

    void aboutDialogBlocksTheMainWindow()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        withDialog(
            "frm04About",
            [](QWidget *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Informazioni su Demo TX/RX IR"));
                QCOMPARE(textOf("lblVersion"), QStringLiteral("Versione " TEVO7_PROJECT_VERSION));
                QCOMPARE(textOf("lblTitle"), QStringLiteral("TEVO7"));
                QCOMPARE(textOf("lblDescription"),
                    QStringLiteral("Interfaccia utente per il test hardware\ndel trasmettitore e "
                                   "ricevitore IR"));
                // Modal: the main window takes no input until OK.
                QVERIFY(QApplication::activeModalWidget() == dialog);
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdOK"), Qt::LeftButton);
            },
            [] { menuAction("mnuHelpAbout")->trigger(); });
        QVERIFY(!findControl("frm04About") || !findControl("frm04About")->isVisible());
    }

    // With the port closed every operation ends at once, without a hang.
    void operationsWithThePortClosed()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QVERIFY(clickControl("cmdConnect"));
        tool.watcher().clear();
        tool.watcher().inputAnswers << "300";
        QElapsedTimer took;
        took.start();
        QVERIFY(clickControl("cmdSetAddr"));
        QVERIFY(clickControl("cmdReset"));
        QVERIFY(clickControl("cmdMode"));
        menuAction("mnuPlcMode")->trigger();
        menuAction("mnuViewStatusCond")->trigger();
        QVERIFY(took.elapsed() < 5000);
        QVERIFY(tool.watcher().inputs.size() == 1); // the address; no mode box
        QCOMPARE(messagesSeen(tool), QStringList());
        QVERIFY(tool.sim().exchanges().isEmpty());
    }
};

TEVO7_TEST_MAIN(TestAdministration)
#include "tst_e2e_admin.moc"
