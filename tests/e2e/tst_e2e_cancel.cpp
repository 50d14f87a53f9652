// Annulla and Escape during the operations the progress window shows, through
// the real windows and serial code against the simulated board on a wire that
// takes its time: where the operation stops, what it leaves, what the status
// bar says, and that nothing else gets through meanwhile.
#include "CommandSteps.h"
#include "TestMain.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/Busy.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <functional>

using namespace commandsteps;
using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;

namespace {

int progressValue()
{
    auto *bar = control<QProgressBar>(QStringLiteral("ProgressBar2"));
    return bar && progressWindowShown() ? bar->value() : -1;
}

QString statusText()
{
    return textOf(QStringLiteral("sbStatusBar_1"));
}

// Byte by byte at the port's speed, as on a real wire: the exchange under way
// when the operator presses takes its time. Off, where only what ends up
// written or listed matters.
void setWireDelay(ToolFixture &tool, bool on)
{
    tool.sim().call([on](sim::Simulator &s) { s.setWireDelay(on); });
}

// How the operator asks to stop.
enum class Press {
    Annulla, // a click on cmdCancelOp
    EscapeInProgress, // Escape with the progress window active
    EscapeInMain, // Escape with the main window active
    Twice, // Annulla, Annulla again and Escape, one after the other
};

// The operator's hand while an operation runs: from the event loop the
// operation keeps going (its pumps), it tries the other controls, which must
// do nothing, and once `when` holds it asks to stop. What the board had seen
// and what the progress bar showed at that moment are kept.
class Operator : public QObject
{
public:
    Operator(ToolFixture &tool, Press press, std::function<bool()> when)
        : m_tool(tool)
        , m_press(press)
        , m_when(std::move(when))
    {
        connect(&m_timer, &QTimer::timeout, this, &Operator::tick);
        m_timer.start(5);
    }

    bool pressed = false;
    bool pressedWhileBusy = false;
    int valueAtPress = -1;
    int requestsAtPress = -1;
    // Other buttons clicked while busy.
    bool triedOthers = false;

private:
    void tick()
    {
        if (!m_tool.app().busy().isBusy() || QApplication::activeModalWidget())
            return;
        // Neither a connect nor another operation may run, now or later.
        if (++m_ticks % 8 == 1) {
            clickControl(QStringLiteral("cmdConnect"));
            clickControl(QStringLiteral("cmdUpdate"));
            triedOthers = true;
        }
        if (pressed || !m_when())
            return;
        pressed = true;
        pressedWhileBusy = true;
        valueAtPress = progressValue();
        requestsAtPress = int(m_tool.sim().exchanges().size());
        QWidget *progress = findControl(QStringLiteral("frm06ProgressBar"));
        MainWindow &main = m_tool.app().mainWindow();
        switch (m_press) {
        case Press::Annulla:
            clickControl(QStringLiteral("cmdCancelOp"));
            break;
        case Press::EscapeInProgress:
            QTest::keyClick(
                progress->focusWidget() ? progress->focusWidget() : progress, Qt::Key_Escape);
            break;
        case Press::EscapeInMain:
            QTest::keyClick(main.focusWidget() ? main.focusWidget() : &main, Qt::Key_Escape);
            break;
        case Press::Twice:
            clickControl(QStringLiteral("cmdCancelOp"));
            clickControl(QStringLiteral("cmdCancelOp"));
            QTest::keyClick(&main, Qt::Key_Escape);
            break;
        }
    }

    ToolFixture &m_tool;
    Press m_press;
    std::function<bool()> m_when;
    QTimer m_timer;
    int m_ticks = 0;
};

// The index of every READ ALL request (header reads), in order.
QList<int> headerReads(ToolFixture &tool)
{
    QList<int> indices;
    for (const QByteArray &r : withoutCrc(requests(tool))) {
        if (r.size() == 7 && r.startsWith(hexBytes("00 01 89 01 74")) && r.at(6) == 0)
            indices << quint8(r.at(5));
        else
            indices << -1;
    }
    return indices;
}

QList<int> oneTo(int last)
{
    QList<int> out;
    for (int i = 1; i <= last; ++i)
        out << i;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Press)

class TestCancel : public QObject
{
    Q_OBJECT
private slots:
    // READ ALL of 128 stored commands on a wire: asked to stop a few rows in,
    // however the operator asks, it takes the answer under way and asks
    // nothing more; the list keeps what was read and the status bar says
    // where it stopped. The next READ ALL runs whole.
    void readAllStopsWithinOneExchange_data()
    {
        QTest::addColumn<Press>("press");
        QTest::newRow("Annulla") << Press::Annulla;
        QTest::newRow("Escape in the progress window") << Press::EscapeInProgress;
        QTest::newRow("Escape in the main window") << Press::EscapeInMain;
        QTest::newRow("Annulla twice, then Escape") << Press::Twice;
    }
    void readAllStopsWithinOneExchange()
    {
        QFETCH(Press, press);
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 1; i <= 128; ++i)
            tool.sim().store(
                i, IrRecord::make(QStringLiteral("CMD %1").arg(i), 0, 38, pattern(3, i)));
        setWireDelay(tool, true);
        forgetTraffic(tool);

        Operator hand(tool, press, [] { return progressValue() >= 3; });
        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        QVERIFY2(hand.pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QVERIFY(hand.triedOthers);
        QVERIFY(!tool.app().busy().isBusy());
        // Nothing more may be asked: time for a request on the (slow) wire to
        // reach the board, had one left after the stop.
        QTest::qWait(300);

        // The exchange under way when the operator pressed was the last one.
        const QList<int> asked = headerReads(tool);
        const int last = int(asked.size());
        QCOMPARE(last, hand.valueAtPress + 1);
        QVERIFY(last <= hand.requestsAtPress + 1);
        QCOMPARE(asked, oneTo(last));
        QCOMPARE(statusText(),
            QStringLiteral("Lettura interrotta dall'operatore: ultimo comando letto %1").arg(last));
        QCOMPARE(control<QTableWidget>("grdFrame")->rowCount(), last);
        QVERIFY(tool.watcher().messages.isEmpty());
        QVERIFY(!progressWindowShown());
        QCOMPARE(textOf("cmdConnect"), QStringLiteral("Disconnect"));
        QCOMPARE(textOf("lblMemFree"), QString());

        setWireDelay(tool, false);
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdReadAllCmd"));
        QCOMPARE(messagesSeen(tool), QStringList{notice("Lettura terminata")});
        QCOMPARE(headerReads(tool), oneTo(128));
        QCOMPARE(control<QTableWidget>("grdFrame")->rowCount(), 128);
        QCOMPARE(statusText(), QString());
    }

    // Pressed while the last index is asked, Annulla has nothing left to
    // stop: the list is whole and ends as always, and the press does not
    // stop the next READ ALL.
    void readAllCancelledDuringItsLastExchangeEndsWhole()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(2, IrRecord::make("UNO", 0, 38, pattern(3, 1)));
        tool.sim().store(128, IrRecord::make("ULTIMO", 0, 38, pattern(3, 2)));
        // The last answer comes a byte at a time, so the press lands while
        // it is under way.
        faultOnRequest(tool, "read command 128 block 0", Fault::Split, FaultScope::NextAnswer);
        forgetTraffic(tool);

        // The last indexes go over the wire.
        bool onTheWire = false;
        Operator hand(tool, Press::Annulla, [&tool, &onTheWire] {
            if (!onTheWire && progressValue() >= 120) {
                setWireDelay(tool, true);
                onTheWire = true;
            }
            return progressValue() >= 127;
        });
        showReadPanel();
        QVERIFY(clickControl("cmdReadAllCmd"));
        QVERIFY2(hand.pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QCOMPARE(hand.valueAtPress, 127);
        QCOMPARE(messagesSeen(tool), QStringList{notice("Lettura terminata")});
        QCOMPARE(headerReads(tool), oneTo(128));
        QCOMPARE(control<QTableWidget>("grdFrame")->rowCount(), 2);
        QCOMPARE(statusText(), QString());

        tool.watcher().clear();
        setWireDelay(tool, false);
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdReadAllCmd"));
        QCOMPARE(messagesSeen(tool), QStringList{notice("Lettura terminata")});
        QCOMPARE(headerReads(tool), oneTo(128));
    }

    // A cancelled export leaves the file that was there byte for byte, and
    // no temporary file beside it; the next export writes it whole.
    void exportCancelledLeavesThePreviousFile_data()
    {
        QTest::addColumn<Press>("press");
        QTest::newRow("Annulla") << Press::Annulla;
        QTest::newRow("Escape in the main window") << Press::EscapeInMain;
    }
    void exportCancelledLeavesThePreviousFile()
    {
        QFETCH(Press, press);
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 1; i <= 40; ++i)
            tool.sim().store(i, IrRecord::make("X", 0, 38, pattern(150, i)));
        setWireDelay(tool, true);
        QVERIFY(QDir().mkpath(tool.path("out")));
        const QByteArray before = "[INDEX]\r\n05\r\nthe export of last week\r\n";
        const QString file = writeFile(tool, "out/all.txt", before);
        forgetTraffic(tool);

        Operator hand(tool, press, [] { return progressValue() >= 5; });
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdExport"));
        QVERIFY2(hand.pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QCOMPARE(readFile(file), before);
        QCOMPARE(
            QDir(tool.path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"all.txt"});
        QCOMPARE(statusText(),
            QStringLiteral("Esportazione interrotta dall'operatore: il file precedente è intatto"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QVERIFY(!progressWindowShown());
        // Stopped within one exchange of the press.
        QVERIFY(requests(tool).size() <= hand.requestsAtPress + 1);
        QVERIFY(requests(tool).size() < 4 * 40);

        setWireDelay(tool, false);
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdExport"));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(readFile(file).count("[INDEX]"), 40);
    }

    // A cancelled import keeps every command written whole, none in part,
    // and the status bar names the last one.
    void importCancelledKeepsWholeCommands()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        QByteArray content;
        QList<IrRecord> records;
        for (int i = 1; i <= 20; ++i) {
            records << IrRecord::make(QStringLiteral("CMD %1").arg(i), 0, 38, pattern(100, i));
            content += "[INDEX]\r\n" + QByteArray::number(i, 16).rightJustified(2, '0').toUpper()
                + "\r\n[CONFIG FRAME]\r\n" + records.last().config.toHex().toUpper()
                + "\r\n[DATA FRAME]\r\n" + records.last().block(1).toHex().toUpper() + "\r\n"
                + records.last().block(2).toHex().toUpper() + "\r\n";
        }
        const QString file = writeFile(tool, "import.txt", content);
        setWireDelay(tool, true);
        forgetTraffic(tool);

        // Past the first command's lines.
        Operator hand(tool, Press::Annulla,
            [&content] { return progressValue() > content.size() / 20 + 10; });
        tool.watcher().fileAnswers << file;
        QVERIFY(clickControl("cmdImport"));
        QVERIFY2(hand.pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QVERIFY(tool.watcher().messages.isEmpty());
        const QList<int> stored = storedIndices(tool);
        QVERIFY(!stored.isEmpty() && stored.size() < 20);
        QCOMPARE(stored, oneTo(int(stored.size())));
        for (int i : stored)
            QCOMPARE(*tool.sim().record(i), records.at(i - 1));
        // Write enable, header and two blocks for each, nothing more.
        QCOMPARE(requests(tool).size(), 4 * stored.size());
        QCOMPARE(statusText(),
            QStringLiteral("Importazione interrotta dall'operatore: ultimo comando scritto %1")
                .arg(stored.size()));
        QVERIFY(!progressWindowShown());
    }

    // TEST COMMAND of a long frame: Annulla stops it before the next block,
    // and the board, given a frame cut short, transmits nothing.
    void testTransmissionStopsBeforeTheNextBlock()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        setWireDelay(tool, true);
        forgetTraffic(tool);
        QVERIFY(clickControl("cmdWr"));
        setTextOf("txtWrFreq", "38");
        setTextOf("txtWrFrame", hexText(pattern(64 * 12, 5)));

        QStringList captions;
        Operator hand(tool, Press::EscapeInProgress, [&captions] {
            captions << findControl(QStringLiteral("frm06ProgressBar"))->windowTitle();
            return progressValue() >= 3;
        });
        QVERIFY(clickControl("cmdTest"));
        QVERIFY2(hand.pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QCOMPARE(captions.first(), QStringLiteral("Test comando IR"));
        QCOMPARE(control<QProgressBar>("ProgressBar2")->maximum(), 12);
        // Pressed in an exchange or in the board's pause after one: either
        // way that block was the last.
        const int lastBlock = int(requests(tool).size()) - 1;
        QVERIFY(requests(tool).size() <= hand.requestsAtPress + 1);
        QVERIFY(lastBlock == hand.valueAtPress || lastBlock == hand.valueAtPress + 1);
        QCOMPARE(statusText(),
            QStringLiteral("Test interrotto dall'operatore: ultimo blocco inviato %1")
                .arg(lastBlock));
        QVERIFY(tool.sim().transmissions().isEmpty());
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // The production test ends by erasing every command: Annulla in the
    // second after the write stops it there and the memory stays. A message
    // box the test opens takes Escape as its own answer and stops nothing.
    void productionTestStopsBeforeTheErase_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<bool>("annulla");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QString>("status");
        const QString stopped
            = QStringLiteral("Test di produzione interrotto dall'operatore: ultimo passo eseguito "
                             "1 di 3 (scrittura del comando 1), memoria non cancellata");
        QTest::newRow("Annulla after the write") << "38" << true << QList<int>{1, 9} << stopped;
        QTest::newRow("Escape answers the warning, then Annulla")
            << "0" << true << QList<int>{9} << stopped;
        QTest::newRow("Escape answers the warning only") << "0" << false << QList<int>{} << "";
    }
    void productionTestStopsBeforeTheErase()
    {
        QFETCH(QString, carrier);
        QFETCH(bool, annulla);
        QFETCH(QList<int>, stored);
        QFETCH(QString, status);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().store(9, IrRecord::make("ALTRO", 0, 38, pattern(5, 9)));
        forgetTraffic(tool);
        writeFields("", "PROVA", "0", carrier, "A1B2C3");
        // The warning box is answered here, with Escape.
        tool.watcher().stop();
        QStringList boxes;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        answer.start(10);
        std::unique_ptr<Operator> hand;
        if (annulla) {
            hand = std::make_unique<Operator>(
                tool, Press::Annulla, [] { return progressValue() >= 1; });
        }
        QVERIFY(clickControl("cmdProductionTest"));
        answer.stop();
        if (hand)
            QVERIFY2(hand->pressedWhileBusy, qPrintable(messagesSeen(tool).join(u'|')));
        QCOMPARE(
            boxes, carrier == "0" ? QStringList{"ATTENZIONE! Portante errata."} : QStringList{});
        QCOMPARE(storedIndices(tool), stored);
        QCOMPARE(statusText(), status);
        QVERIFY(!progressWindowShown());
        // Nothing of the test runs after Annulla: no transmission, no erase.
        const QList<QByteArray> sent = withoutCrc(requests(tool));
        QCOMPARE(sent.contains(hexBytes("00 01 08 01 73 01")), !annulla);
        QCOMPARE(sent.contains(hexBytes("00 01 08 01 75 FF")), !annulla);
    }
};

TEVO7_TEST_MAIN(TestCancel)
#include "tst_e2e_cancel.moc"
