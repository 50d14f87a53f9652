#include "ModalWatcher.h"
#include "TestMain.h"
#include "Ui.h"
#include "app/AboutDialog.h"
#include "app/AppState.h"
#include "app/MainLoop.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "app/Tevo7Application.h"
#include "link/BoardLink.h"
#include "platform/Busy.h"
#include "platform/SerialPort.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/MemorySettingsStore.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QStringList nineKeys = {
    "Settings/MainLeft",
    "Settings/MainTop",
    "Settings/CommPort1",
    "Settings/Settings1",
    "Settings/Startcode",
    "Settings/Endcode",
    "Settings/Checksum",
    "Settings/Protocollo ASCII",
    "Settings/Protocollo MODBUS",
};

// The tool on a store of our own, with a board port that cannot open.
struct AppRig
{
    MemorySettingsStore store;
    FakeClock clock{0};
    ModalWatcher watcher;
    std::unique_ptr<Tevo7Application> app;

    explicit AppRig(const QMap<QString, QString> &values = {}, bool fakeClock = false)
    {
        store.values = values;
        store.values.insert(QStringLiteral("Ports/COM1"), QStringLiteral("/nonexistent/tty-board"));
        app = std::make_unique<Tevo7Application>(store, nullptr, fakeClock ? &clock : nullptr);
        app->start();
    }
    int twipsToPixels(int twips) const
    {
        const qreal dpi = app->mainWindow().screen()->logicalDotsPerInch();
        return qRound(twips * dpi / 1440.0);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void firstStartWithEmptyStore()
    {
        AppRig rig;
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        QVERIFY(rig.watcher.messages[0].text.startsWith(
            QStringLiteral("Impossibile aprire la COM1\r\n")));
        MainWindow &w = rig.app->mainWindow();
        QCOMPARE(w.windowTitle(), QStringLiteral("Demo Trasmettitore IR (protocollo BINARIO)"));
        QCOMPARE(w.pos(), QPoint(rig.twipsToPixels(1000), rig.twipsToPixels(1000)));
        QCOMPARE(rig.app->boardPort().portNumber(), 1);
        QCOMPARE(rig.app->boardPort().settings(), QStringLiteral("57600,n,8,1"));
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));

        rig.store.writes.clear();
        w.close();
        QCOMPARE(rig.store.writes, nineKeys);
        const QMap<QString, QString> &v = rig.store.values;
        QCOMPARE(v["Settings/MainLeft"], QStringLiteral("1000"));
        QCOMPARE(v["Settings/MainTop"], QStringLiteral("1000"));
        QCOMPARE(v["Settings/CommPort1"], QStringLiteral("1"));
        QCOMPARE(v["Settings/Settings1"], QStringLiteral("57600,n,8,1"));
        QCOMPARE(v["Settings/Startcode"], QStringLiteral("%"));
        QCOMPARE(v["Settings/Endcode"], QStringLiteral("13"));
        QCOMPARE(v["Settings/Checksum"], QString());
        QCOMPARE(v["Settings/Protocollo ASCII"], QStringLiteral("False"));
        QCOMPARE(v["Settings/Protocollo MODBUS"], QStringLiteral("False"));
    }

    void titleFollowsProtocolFlags_data()
    {
        QTest::addColumn<QString>("ascii");
        QTest::addColumn<QString>("modbus");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("both") << "True"
                              << "True"
                              << "(protocollo ASCII MEWTOCOL)";
        QTest::newRow("modbus") << "False"
                                << "True"
                                << "(protocollo MODBUS)";
        QTest::newRow("neither") << "False"
                                 << "False"
                                 << "(protocollo BINARIO)";
        QTest::newRow("not a word") << "maybe"
                                    << "1"
                                    << "(protocollo BINARIO)";
    }
    void titleFollowsProtocolFlags()
    {
        QFETCH(QString, ascii);
        QFETCH(QString, modbus);
        QFETCH(QString, suffix);
        AppRig rig({{"Settings/Protocollo ASCII", ascii}, {"Settings/Protocollo MODBUS", modbus}});
        QCOMPARE(
            rig.app->mainWindow().windowTitle(), QStringLiteral("Demo Trasmettitore IR ") + suffix);
    }

    // The protocol and the end code of the store reach the link, not only the title.
    void storedProtocolReachesTheLink_data()
    {
        QTest::addColumn<QString>("ascii");
        QTest::addColumn<QString>("modbus");
        QTest::addColumn<QString>("endCode");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("endCharacter");
        QTest::newRow("ascii, line feed") << "True"
                                          << "False"
                                          << "10" << int(LinkProtocol::Ascii) << 10;
        QTest::newRow("modbus") << "False"
                                << "True"
                                << "13" << int(LinkProtocol::Modbus) << 13;
        QTest::newRow("binary, no code") << "False"
                                         << "False"
                                         << "CR" << int(LinkProtocol::Binary) << 13;
    }
    void storedProtocolReachesTheLink()
    {
        QFETCH(QString, ascii);
        QFETCH(QString, modbus);
        QFETCH(QString, endCode);
        QFETCH(int, protocol);
        QFETCH(int, endCharacter);
        AppRig rig({{"Settings/Protocollo ASCII", ascii}, {"Settings/Protocollo MODBUS", modbus},
            {"Settings/Endcode", endCode}});
        QCOMPARE(int(rig.app->link().protocol()), protocol);
        QCOMPARE(rig.app->link().endCode(), endCharacter);
        // The stored text goes back as it was.
        rig.app->mainWindow().close();
        QCOMPARE(rig.store.values["Settings/Endcode"], endCode);
    }

    // A settings text the port cannot take is refused when the port opens at
    // start: the open-failure message, the port closed, the text kept.
    void invalidPortSettingsAtStart_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "fast please";
        QTest::newRow("three fields") << "57600,n,8";
        QTest::newRow("zero speed") << "0,n,8,1";
        QTest::newRow("parity x") << "9600,x,8,1";
        QTest::newRow("nine data bits") << "9600,n,9,1";
        QTest::newRow("three stop bits") << "9600,n,8,3";
    }
    void invalidPortSettingsAtStart()
    {
        QFETCH(QString, settings);
        AppRig rig({{"Settings/Settings1", settings}, {"Ports/COM1", "/dev/null"}});
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        QVERIFY2(rig.watcher.messages[0].text.startsWith(
                     QStringLiteral("Impossibile aprire la COM1\r\nImpostazioni della porta")),
            qPrintable(rig.watcher.messages[0].text));
        QVERIFY(!rig.app->boardPort().isOpen());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Connect"));
        rig.app->mainWindow().close();
        QCOMPARE(rig.store.values["Settings/Settings1"], settings);
    }

    void serialSettingsTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("bits");
        QTest::newRow("57600,n,8,1") << "57600,n,8,1" << true << 10;
        QTest::newRow("blanks and case") << " 9600 , E , 7 , 2 " << true << 11;
        QTest::newRow("odd parity") << "2400,o,8,1" << true << 11;
        QTest::newRow("negative speed") << "-9600,n,8,1" << false << 0;
        QTest::newRow("four data bits") << "9600,n,4,1" << false << 0;
        QTest::newRow("five fields") << "9600,n,8,1,1" << false << 0;
        QTest::newRow("two-letter parity") << "9600,no,8,1" << false << 0;
    }
    void serialSettingsTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, bits);
        const SerialSettings s = parseSerialSettings(text);
        QCOMPARE(s.valid, valid);
        if (valid)
            QCOMPARE(s.bitsPerCharacter(), bits);
    }

    // A COM number without a device in the "Ports" group stands for the
    // system's serial port of that number, counted from ttyS0.
    void unmappedPortIsTheSystemSerialPort()
    {
        MemorySettingsStore store;
        store.values.insert(QStringLiteral("Settings/CommPort1"), QStringLiteral("200"));
        ModalWatcher watcher;
        Tevo7Application app(store);
        app.start();
        QTRY_COMPARE(watcher.messages.size(), 1);
        QVERIFY2(
            watcher.messages[0].text.startsWith(QStringLiteral("Impossibile aprire la COM200\r\n")),
            qPrintable(watcher.messages[0].text));
        QVERIFY2(watcher.messages[0].text.contains(QStringLiteral("/dev/ttyS199")),
            qPrintable(watcher.messages[0].text));
    }

    // What the options dialog selects as it opens.
    void optionsSelection_data()
    {
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<bool>("modbus");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("protocol");
        QTest::newRow("COM3, 57600, ModBus") << 3 << "57600,n,8,1" << false << true << 2 << 5 << 2;
        QTest::newRow("COM1, 2400, Binario") << 1 << "2400,n,8,1" << false << false << 0 << 0 << 0;
        QTest::newRow("COM7, 115200, both flags: ASCII")
            << 7 << "115200,n,8,1" << true << true << 6 << 6 << 1;
        QTest::newRow("COM8 has no button") << 8 << "9600,n,8,1" << false << false << -1 << 2 << 0;
        QTest::newRow("even parity is no speed of the table")
            << 2 << "57600,e,8,1" << false << false << 1 << -1 << 0;
        QTest::newRow("blanks are no match")
            << 2 << "57600, n,8,1" << false << false << 1 << -1 << 0;
    }
    void optionsSelection()
    {
        QFETCH(int, portNumber);
        QFETCH(QString, settings);
        QFETCH(bool, ascii);
        QFETCH(bool, modbus);
        AppState state;
        state.asciiProtocol = ascii;
        state.modbusProtocol = modbus;
        const OptionsSelection s = optionsSelectionFor(portNumber, settings, state);
        QTEST(s.portIndex, "port");
        QTEST(s.speedIndex, "speed");
        QTEST(s.protocolIndex, "protocol");
    }

    // With no system information program on the path: the message, nothing started.
    void systemInfoWithoutAProgram()
    {
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        RecordingPrompt prompt;
        const bool started = AboutDialog::startSystemInfo(prompt);
        qputenv("PATH", path);
        QVERIFY(!started);
        QCOMPARE(prompt.texts(),
            QStringList{"Informazioni sul sistema non disponibili in questa fase."});
    }

    void storedValuesAreApplied()
    {
        AppRig rig({{"Settings/MainLeft", "2880"}, {"Settings/MainTop", "1440"},
            {"Settings/CommPort1", "3"}, {"Settings/Settings1", "9600,n,8,1"},
            {"Settings/Checksum", "X"}});
        QCOMPARE(
            rig.app->mainWindow().pos(), QPoint(rig.twipsToPixels(2880), rig.twipsToPixels(1440)));
        QCOMPARE(rig.app->boardPort().portNumber(), 3);
        QCOMPARE(rig.app->boardPort().settings(), QStringLiteral("9600,n,8,1"));
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        QVERIFY(rig.watcher.messages[0].text.startsWith(
            QStringLiteral("Impossibile aprire la COM3\r\n")));
        rig.app->mainWindow().close();
        QCOMPARE(rig.store.values["Settings/Checksum"], QStringLiteral("X"));
        QCOMPARE(rig.store.values["Settings/MainLeft"], QStringLiteral("2880"));
    }

    void unconvertibleValuesTakeDefaults()
    {
        AppRig rig(
            {{"Settings/MainLeft", "abc"}, {"Settings/CommPort1", "x"}, {"Settings/MainTop", ""}});
        QCOMPARE(
            rig.app->mainWindow().pos(), QPoint(rig.twipsToPixels(1000), rig.twipsToPixels(1000)));
        QCOMPARE(rig.app->boardPort().portNumber(), 1);
    }

    void closingMinimizedWritesNothing()
    {
        AppRig rig({{"Settings/MainLeft", "2000"}});
        rig.app->mainWindow().showMinimized();
        rig.store.writes.clear();
        rig.app->mainWindow().close();
        QVERIFY(rig.store.writes.isEmpty());
        QCOMPARE(rig.store.values["Settings/MainLeft"], QStringLiteral("2000"));
    }

    void otherWindowsCloseNewestFirst()
    {
        AppRig rig;
        QStringList closed;
        QList<QWidget *> windows;
        for (const char *name : {"older", "newer"}) {
            auto *w = new QWidget;
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->setObjectName(QString::fromLatin1(name));
            QObject::connect(w, &QObject::destroyed, w,
                [&closed, n = QString::fromLatin1(name)] { closed << n; });
            w->show();
            rig.app->mainWindow().registerWindow(w);
        }
        rig.store.writes.clear();
        rig.app->mainWindow().close();
        QTRY_COMPARE(closed, (QStringList{"newer", "older"}));
        QCOMPARE(rig.store.writes.size(), 9);
    }

    void statusBarToggle()
    {
        AppRig rig;
        auto *action
            = rig.app->mainWindow().findChild<QAction *>(QStringLiteral("mnuViewStatusBar"));
        QVERIFY(action && action->isChecked());
        action->trigger();
        QVERIFY(!action->isChecked());
        QVERIFY(!rig.app->mainWindow().statusBar()->isVisible());
        action->trigger();
        QVERIFY(action->isChecked());
        QVERIFY(rig.app->mainWindow().statusBar()->isVisible());
    }

    void helpItemsShowTheirMessage()
    {
        AppRig rig({{"Settings/Protocollo MODBUS", "True"}});
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        rig.watcher.clear();
        for (const char *name : {"mnuHelpContents", "mnuHelpSearchForHelpOn"})
            rig.app->mainWindow().findChild<QAction *>(QString::fromLatin1(name))->trigger();
        QCOMPARE(rig.watcher.messages.size(), 2);
        for (const ModalWatcher::Seen &s : rig.watcher.messages) {
            QCOMPARE(s.text,
                QStringLiteral("Impossibile visualizzare il Sommario della Guida. Nessun file "
                               "della Guida associato al progetto."));
            QCOMPARE(s.icon, MessageIcon::Information);
            QCOMPARE(s.title, QStringLiteral("Demo Trasmettitore IR (protocollo MODBUS)"));
        }
    }

    // The board address: the spinner writes the field; the field, when left,
    // gives the spinner a whole number from 0 to 999 or takes its value back.
    void boardAddressField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "17" << 17 << "17";
        QTest::newRow("top") << "999" << 999 << "999";
        QTest::newRow("half to even") << "12.5" << 12 << "12";
        QTest::newRow("decimal comma") << "13,5" << 14 << "14";
        QTest::newRow("too high") << "1000" << 5 << "5";
        QTest::newRow("negative") << "-1" << 5 << "5";
        QTest::newRow("not a number") << "abc" << 5 << "5";
        QTest::newRow("empty") << "" << 5 << "5";
    }
    void boardAddressField()
    {
        QFETCH(QString, typed);
        QFETCH(int, address);
        QFETCH(QString, shown);
        AppRig rig;
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        auto *spinner = control<QScrollBar>(QStringLiteral("VScroll1"));
        auto *field = control<QLineEdit>(QStringLiteral("Text1"));
        QVERIFY(spinner && field);
        spinner->setValue(5);
        QCOMPARE(field->text(), QStringLiteral("5"));
        QCOMPARE(rig.app->mainWindow().selectedAddress(), 5);

        rig.app->mainWindow().activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(typed);
        // Enter moves on to the spinner, which leaves the field.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(spinner->hasFocus());
        QCOMPARE(field->text(), shown);
        QCOMPARE(spinner->value(), address);
        QCOMPARE(rig.app->mainWindow().selectedAddress(), address);
    }

    // The poll runs once a second of clock time, across the clock's wrap; a
    // late wake-up polls once, it does not catch up.
    void pollOnceASecond_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::newRow("plain") << quint32(5000);
        QTest::newRow("across the wrap") << quint32(0xFFFFFFFFu - 400);
    }
    void pollOnceASecond()
    {
        QFETCH(quint32, start);
        AppRig rig({}, true);
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        rig.clock.set(start);
        MainLoop &loop = rig.app->mainLoop();
        loop.start();
        const int before = rig.app->pollCount();
        for (int step = 0; step < 9; ++step) {
            rig.clock.advance(111);
            loop.check();
        }
        QCOMPARE(loop.msUntilPoll(), 1);
        QCOMPARE(rig.app->pollCount(), before);
        rig.clock.advance(1);
        loop.check();
        QCOMPARE(rig.app->pollCount(), before + 1);
        QCOMPARE(loop.msUntilPoll(), 1000);
        // Checks without the clock moving never poll.
        for (int i = 0; i < 100; ++i)
            loop.check();
        QCOMPARE(rig.app->pollCount(), before + 1);
        rig.clock.advance(2500);
        loop.check();
        QCOMPARE(rig.app->pollCount(), before + 2);
        QCOMPARE(loop.msUntilPoll(), 1000);
    }

    // Idle, the loop sleeps until the poll is due instead of ticking.
    void idleLoopSleepsUntilThePoll()
    {
        AppRig rig({}, true);
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        MainLoop &loop = rig.app->mainLoop();
        loop.start();
        QVERIFY2(loop.msUntilWake() > 900, qPrintable(QString::number(loop.msUntilWake())));
        rig.clock.advance(700);
        loop.check();
        QCOMPARE(loop.msUntilPoll(), 300);
        QVERIFY2(loop.msUntilWake() > 250 && loop.msUntilWake() <= 300,
            qPrintable(QString::number(loop.msUntilWake())));
    }

    // The clock panels show minutes, so the clock wakes at the next whole
    // minute: never later (the panel would lag), never at once (a tick).
    void clockWakesAtTheNextMinute_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<int>("ms");
        QTest::newRow("on the minute") << QTime(12, 0, 0, 0) << 60000;
        QTest::newRow("a millisecond in") << QTime(12, 0, 0, 1) << 59999;
        QTest::newRow("half way") << QTime(8, 15, 30, 0) << 30000;
        QTest::newRow("last millisecond") << QTime(12, 0, 59, 999) << 1;
        QTest::newRow("before midnight") << QTime(23, 59, 58, 250) << 1750;
    }
    void clockWakesAtTheNextMinute()
    {
        QFETCH(QTime, now);
        QFETCH(int, ms);
        QCOMPARE(msUntilNextMinute(now), ms);
    }

    // sbStatusBar_3 and sbStatusBar_4: today's date and the time to the minute.
    void dateAndTimePanels()
    {
        const QDateTime before = QDateTime::currentDateTime();
        AppRig rig;
        const QDateTime after = QDateTime::currentDateTime();
        const QString date = textOf(QStringLiteral("sbStatusBar_3"));
        const QString time = textOf(QStringLiteral("sbStatusBar_4"));
        const QString format = QStringLiteral("dd/MM/yyyy HH:mm");
        const QString shown = date + u' ' + time;
        QVERIFY2(
            shown == before.toString(format) || shown == after.toString(format), qPrintable(shown));
    }

    // On the real clock the first poll comes a second after start, not sooner.
    void firstPollASecondAfterStart()
    {
        MemorySettingsStore store;
        store.values.insert(QStringLiteral("Ports/COM1"), QStringLiteral("/nonexistent/tty-board"));
        ModalWatcher watcher;
        Tevo7Application app(store);
        QElapsedTimer sinceStart;
        sinceStart.start();
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.pollCount() == 1, 5000);
        QVERIFY2(sinceStart.elapsed() >= 1000, qPrintable(QString::number(sinceStart.elapsed())));
    }

    // A message box or an operation holds the count back from the moment it
    // begins: the time it lasts does not count towards the poll, the time
    // before it does.
    void noPollWhileMessageBoxOrOperation()
    {
        AppRig rig({}, true);
        QTRY_COMPARE(rig.watcher.messages.size(), 1);
        MainLoop &loop = rig.app->mainLoop();
        loop.start();
        const int before = rig.app->pollCount();
        rig.clock.advance(300);
        {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TEVO7"), QStringLiteral("open"));
            box.setModal(true);
            box.show();
            QVERIFY(QApplication::activeModalWidget() == &box);
            QVERIFY(loop.isHeldBack());
            QCOMPARE(loop.msUntilPoll(), 700);
            for (int i = 0; i < 40; ++i) {
                rig.clock.advance(50);
                loop.check();
            }
            QCOMPARE(rig.app->pollCount(), before);
            QCOMPARE(loop.msUntilPoll(), 700);
            QVERIFY(loop.msUntilWake() <= MainLoop::heldRecheckMs);
        }
        QVERIFY(!loop.isHeldBack());
        rig.clock.advance(200);
        {
            BusyScope busy(rig.app->busy());
            QVERIFY(loop.isHeldBack());
            for (int i = 0; i < 40; ++i) {
                rig.clock.advance(50);
                loop.check();
            }
            QCOMPARE(rig.app->pollCount(), before);
        }
        QCOMPARE(loop.msUntilPoll(), 500);
        rig.clock.advance(499);
        loop.check();
        QCOMPARE(rig.app->pollCount(), before);
        rig.clock.advance(1);
        loop.check();
        QCOMPARE(rig.app->pollCount(), before + 1);
    }
};

TEVO7_TEST_MAIN(TestApplication)
#include "tst_application.moc"
