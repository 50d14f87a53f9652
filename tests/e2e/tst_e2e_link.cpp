// The board link through the real serial code against the simulator: exact
// frames on the line, and each failure with what the operator sees.
#include "Bytes.h"
#include "TestMain.h"
#include "ToolFixture.h"
#include "Ui.h"
#include "admin/BoardAdministration.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "commands/CommandMemory.h"
#include "link/BoardLink.h"
#include "platform/SerialPort.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

QByteArray lastRequest(ToolFixture &tool)
{
    const QList<sim::Exchange> all = tool.sim().exchanges();
    return all.isEmpty() ? QByteArray() : all.last().request;
}

bool writeEnable(ToolFixture &tool, bool report = false)
{
    BoardLink &link = tool.app().link();
    link.sendRequest(1, 0, 0x18, hexBytes("01 FE"));
    return bool(link.waitAnswer(100, report));
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT
private slots:
    void modeReadOnTheLine()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        BoardLink &link = tool.app().link();
        link.sendRequest(1, 0x80, 0x01, hexBytes("74 FA"));
        QVERIFY(link.waitAnswer(100, true));
        QCOMPARE(spacedHex(lastRequest(tool)), QStringLiteral("00 01 88 01 74 FA 1A 49"));
        QCOMPARE(spacedHex(tool.sim().exchanges().last().answer),
            QStringLiteral("00 01 89 01 74 FA 03 49 2E"));
        QCOMPARE(tool.app().administration().boardMode(), 3);
        QCOMPARE(textOf("sbStatusBar_1"), QString());
        QCOMPARE(textOf("Label17"), QString());
    }

    void silentRunsAndCounters()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        for (int i = 1; i <= 10; ++i)
            QVERIFY(!writeEnable(tool));
        QCOMPARE(textOf("Label17"), QString());
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=0"));
        QVERIFY(!writeEnable(tool));
        QCOMPARE(textOf("Label17"), QStringLiteral("NO COMM"));
        QCOMPARE(textOf("sbStatusBar_1"), QStringLiteral("ERRORE COMUNICAZIONE SERIALE (timeout)"));
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=1"));
        QVERIFY(!writeEnable(tool));
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=1"));
        QVERIFY(tool.watcher().messages.isEmpty());

        // The time-out message, when asked for.
        QVERIFY(!writeEnable(tool, true));
        QTRY_COMPARE(
            tool.watcher().texts(), QStringList{QStringLiteral("Errore di timeout seriale")});

        tool.sim().clearFaults();
        QVERIFY(writeEnable(tool));
        QCOMPARE(textOf("Label17"), QString());
        QCOMPARE(textOf("sbStatusBar_1"), QString());
        tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        for (int i = 1; i <= 11; ++i)
            QVERIFY(!writeEnable(tool));
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=2"));
    }

    void faultyAnswers_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QString>("label17");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("label20");
        QTest::addColumn<QString>("label21");
        QTest::newRow("wrong crc") << int(sim::Fault::WrongCrc) << false << "ERR COM"
                                   << "C=1   T=0"
                                   << ""
                                   << "";
        QTest::newRow("refused") << int(sim::Fault::Refused) << false << ""
                                 << "C=0   T=0"
                                 << "ERRORE COMANDO:"
                                 << "24";
        QTest::newRow("busy") << int(sim::Fault::Busy) << false << ""
                              << "C=0   T=0"
                              << "OCCUPATO"
                              << "";
        QTest::newRow("one-byte pieces") << int(sim::Fault::Split) << true << ""
                                         << "C=0   T=0"
                                         << ""
                                         << "";
        QTest::newRow("extra bytes") << int(sim::Fault::ExtraBytes) << false << ""
                                     << "C=0   T=0"
                                     << ""
                                     << "";
        QTest::newRow("two answers in one piece") << int(sim::Fault::DoubleAnswer) << false << ""
                                                  << "C=0   T=0"
                                                  << ""
                                                  << "";
    }
    void faultyAnswers()
    {
        QFETCH(int, fault);
        QFETCH(bool, completes);
        QFETCH(QString, label17);
        QFETCH(QString, counters);
        QFETCH(QString, label20);
        QFETCH(QString, label21);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setFault(sim::Fault(fault));
        QCOMPARE(writeEnable(tool, true), completes);
        QCOMPARE(textOf("Label17"), label17);
        QCOMPARE(textOf("sbStatusBar_2"), counters);
        QCOMPARE(textOf("Label20"), label20);
        QCOMPARE(textOf("Label21"), label21);
        // Bytes came, so never the time-out message: time for a queued one to
        // show, since there is nothing to wait for.
        QTest::qWait(50);
        QVERIFY(tool.watcher().messages.isEmpty());
        if (!label20.isEmpty()) {
            // Timer1 empties the command-result labels after 3 s, not before:
            // the time itself is what is checked.
            QTest::qWait(2500);
            QCOMPARE(textOf("Label20"), label20);
            QTRY_COMPARE_WITH_TIMEOUT(textOf("Label20"), QString(), 1500);
            QCOMPARE(textOf("Label21"), QString());
        }
        // The next good answer clears the link state.
        QVERIFY(writeEnable(tool));
        QCOMPARE(textOf("Label17"), QString());
    }

    void throughTheGateway()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        BoardLink &link = tool.app().link();
        link.setGatewayMode(true);
        link.setGatewayAddress(5);
        link.sendRequest(1, 0x80, 0x01, hexBytes("74 FA"));
        QVERIFY(link.waitAnswer(100, true));
        QCOMPARE(tool.app().administration().boardMode(), 3);
        const sim::Exchange last = tool.sim().exchanges().last();
        QCOMPARE(int(last.route), int(sim::Exchange::Route::Gateway));
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    void closedPortSendsNothing()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QVERIFY(writeEnable(tool));
        const int before = int(tool.sim().exchanges().size());
        QVERIFY(clickControl("cmdConnect")); // disconnect
        BoardLink &link = tool.app().link();
        link.sendRequest(1, 0x80, 0x03, QByteArray());
        QCOMPARE(link.lastFunction(), 0x03);
        QVERIFY(!link.waitAnswer(100, true));
        // Nothing may reach the board: time for bytes to cross, had any left.
        QTest::qWait(100);
        QCOMPARE(int(tool.sim().exchanges().size()), before);
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // While an exchange waits, windows still paint but the tick does not run.
    void busyWhileWaiting()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        auto *label = control<QLabel>(QStringLiteral("Label17"));
        int paints = 0;
        struct PaintCounter : QObject
        {
            int *count;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter;
        counter.count = &paints;
        label->installEventFilter(&counter);
        tool.app().link().setGatewayMode(true); // 300 ms waits
        const int polls = tool.app().pollCount();
        for (int i = 0; i < 5; ++i) {
            label->setText(QStringLiteral("wait %1").arg(i));
            QVERIFY(!writeEnable(tool));
        }
        QVERIFY(paints >= 5);
        QCOMPARE(tool.app().pollCount(), polls);
        // Idle again, the tick comes back.
        QTRY_VERIFY_WITH_TIMEOUT(tool.app().pollCount() > polls, 2500);
    }

    // Closing the main window during an exchange waits for the exchange.
    void closeWaitsForTheExchange()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        tool.app().link().setGatewayMode(true); // a 300 ms wait
        MainWindow &window = tool.app().mainWindow();
        bool visibleAfterClose = false;
        QTimer::singleShot(50, &window, [&] {
            window.close();
            visibleAfterClose = window.isVisible();
        });
        QVERIFY(!writeEnable(tool));
        QVERIFY(visibleAfterClose);
        QVERIFY(window.isVisible());
        QTRY_VERIFY(!window.isVisible());
    }
};

TEVO7_TEST_MAIN(TestLink)
#include "tst_e2e_link.moc"
