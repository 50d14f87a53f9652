// An answer belongs to the request it answers: a read whose wait failed takes
// nothing afterwards. The status conditions window opened on an address where
// no board answers leaves its counters read unanswered; the next operation on
// the real board must get every answer of its own, directly and through the
// Varnel PLC.
#include "CommandSteps.h"
#include "TestMain.h"
#include "app/Tevo7Application.h"
#include "link/BoardLink.h"

#include <QScrollBar>
#include <QTableWidget>

using namespace commandsteps;

namespace {

const QList<IrRecord> storedCommands{IrRecord::make("UNO", 0, 38, pattern(10, 1)),
    IrRecord::make("DUE", 110, 36, pattern(70, 2)), IrRecord::make("TRE", 0, 40, pattern(3, 3))};

void pickAddress(int address)
{
    control<QScrollBar>(QStringLiteral("VScroll1"))->setValue(address);
}

QStringList statusRows()
{
    QStringList rows;
    for (int i = 0; i < 9; ++i)
        rows << textOf(QStringLiteral("Text1_%1").arg(i));
    return rows;
}

QStringList listRows()
{
    auto *grid = control<QTableWidget>(QStringLiteral("grdFrame"));
    QStringList rows;
    for (int r = 0; grid && r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows;
}

// The all-commands file of the stored commands at indices 1, 2 and 3.
QByteArray exportOfStored()
{
    QByteArray file;
    for (int i = 0; i < storedCommands.size(); ++i) {
        const IrRecord &r = storedCommands.at(i);
        file += "[INDEX]\r\n0" + QByteArray::number(i + 1) + "\r\n[CONFIG FRAME]\r\n"
            + r.config.toHex().toUpper() + "\r\n[DATA FRAME]\r\n";
        for (int k = 1; k <= r.blockCount(); ++k)
            file += r.block(k).toHex().toUpper() + "\r\n";
    }
    return file;
}

} // namespace

class TestAnswers : public QObject
{
    Q_OBJECT
private slots:
    void failedStatusReadTakesNoLaterAnswer_data()
    {
        QTest::addColumn<bool>("exportFile");
        QTest::addColumn<bool>("gateway");
        QTest::newRow("READ ALL") << false << false;
        QTest::newRow("export") << true << false;
        QTest::newRow("READ ALL through the PLC") << false << true;
        QTest::newRow("export through the PLC") << true << true;
    }
    void failedStatusReadTakesNoLaterAnswer()
    {
        QFETCH(bool, exportFile);
        QFETCH(bool, gateway);
        ToolFixture tool;
        QVERIFY(tool.start());
        for (int i = 0; i < storedCommands.size(); ++i)
            tool.sim().store(i + 1, storedCommands.at(i));
        for (int i = 0; i < 9; ++i)
            tool.sim().setCounter(i, quint16(100 + i));
        if (gateway) {
            tool.watcher().inputAnswers << "5";
            menuAction("mnuTevo7")->trigger();
            QVERIFY(tool.app().link().gatewayMode());
        }

        // The status window on an address where no board answers.
        pickAddress(7);
        menuAction("mnuViewStatusCond")->trigger();
        QTRY_COMPARE(messagesSeen(tool), QStringList{timeoutNotice});
        QVERIFY(findControl("frm02Cond")->isVisible());
        const QStringList rowsBefore = statusRows();

        // The real board again.
        pickAddress(1);
        tool.watcher().clear();
        forgetTraffic(tool);
        const QString file = tool.path(QStringLiteral("all.txt"));
        if (exportFile) {
            tool.watcher().fileAnswers << file;
            QVERIFY(clickControl("cmdExport"));
            QCOMPARE(messagesSeen(tool), QStringList());
            QCOMPARE(readFile(file), exportOfStored());
        } else {
            showReadPanel();
            QVERIFY(clickControl("cmdReadAllCmd"));
            QCOMPARE(messagesSeen(tool), QStringList{notice("Lettura terminata")});
            QCOMPARE(listRows(),
                (QStringList{"1|UNO|NO|38|10", "2|DUE|EVERY 110mS|36|70", "3|TRE|NO|40|3"}));
        }
        // The counters of no board were read: the window shows none.
        QCOMPARE(statusRows(), rowsBefore);
    }
};

TEVO7_TEST_MAIN(TestAnswers)
#include "tst_e2e_answers.moc"
