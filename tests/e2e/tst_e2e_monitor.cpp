// The traffic monitor through the real windows against the simulated board
// and receiver instrument: opened from its menu, it shows each frame of both
// ports with its reading and CRC verdict, envelopes in gateway mode, keeps up
// with a flooded receiver line, saves one line per frame, and resets the
// link's error counters.
#include "CommandSteps.h"
#include "ReceiverSteps.h"
#include "TestMain.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "monitor/TrafficTableModel.h"
#include "monitor/ui/TrafficWindow.h"
#include "platform/SerialPort.h"
#include "receiver/ui/ReceiverWorkbench.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>

using namespace commandsteps;
using sim::Fault;
using sim::IrRecord;

namespace {

using Column = TrafficTableModel::Column;

const QString readRequest = QStringLiteral("Scheda TX 00 01 89 01 74 05 00 CB 2B | 0x01 't' "
                                           "lettura comando, indice 5, blocco 0 | CRC OK");
const QString headerReading
    = QStringLiteral("0x01 't' intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, 10 byte");

QAction *action(const char *name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *a = top->findChild<QAction *>(QString::fromLatin1(name)))
            return a;
    }
    return nullptr;
}

TrafficWindow *monitor()
{
    return qobject_cast<TrafficWindow *>(findControl(QStringLiteral("frmMonitor")));
}

QTableView *table()
{
    return control<QTableView>(QStringLiteral("grdTraffic"));
}

// Through its menu item, as the operator chooses it.
void openMonitor()
{
    QAction *item = action("mnuViewMonitor");
    QVERIFY(item);
    item->trigger();
    QTRY_VERIFY(monitor() && monitor()->isVisible());
}

QString cell(int row, int column, int role = Qt::DisplayRole)
{
    return table()->model()->index(row, column).data(role).toString();
}

// "Scheda TX 00 01 … | reading | CRC OK": a row as the table shows it (the
// bytes column's tool tip has them all).
QString row(int r)
{
    return cell(r, Column::Port) + u' ' + cell(r, Column::Direction) + u' '
        + cell(r, Column::Bytes, Qt::ToolTipRole) + QStringLiteral(" | ") + cell(r, Column::Reading)
        + QStringLiteral(" | ") + cell(r, Column::Crc);
}

QStringList rows()
{
    QStringList out;
    for (int r = 0; r < table()->model()->rowCount(); ++r)
        out << row(r);
    return out;
}

// The rows shown once the table has caught up with what the links recorded
// (as many as came, when fewer than `count` did: the comparison then shows it).
QStringList rowsWhenShown(int count)
{
    if (!QTest::qWaitFor([count] { return table()->model()->rowCount() >= count; }, 3000))
        qWarning("%d rows shown, %d awaited", table()->model()->rowCount(), count);
    return rows();
}

QString boardRow(const char *direction, const QByteArray &bytes, const QString &reading,
    const QString &crc = QStringLiteral("CRC OK"))
{
    return QStringLiteral("Scheda %1 %2 | %3 | %4")
        .arg(QLatin1String(direction), spacedHex(bytes), reading, crc);
}

QByteArray bytesOf(int r)
{
    return QByteArray::fromHex(cell(r, Column::Bytes, Qt::ToolTipRole).toLatin1());
}

// Everything the rows of bytes read from the receiver port hold, in order.
QByteArray receiverBytesShown()
{
    QByteArray bytes;
    for (int r = 0; r < table()->model()->rowCount(); ++r) {
        if (cell(r, Column::Port) == QLatin1String("Ricevitore")
            && cell(r, Column::Direction) == QLatin1String("RX"))
            bytes += bytesOf(r);
    }
    return bytes;
}

// Bytes of the receiver line the simulator could not hand over: "receiver:
// 115 byte(s) lost: ...".
qsizetype bytesLost(ToolFixture &tool)
{
    qsizetype lost = 0;
    const QRegularExpression line(QStringLiteral("^receiver: (\\d+) byte\\(s\\) lost"));
    for (const QString &l : tool.sim().log()) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            lost += m.captured(1).toLongLong();
    }
    return lost;
}

void storeTvOn(ToolFixture &tool)
{
    QCOMPARE(tool.sim().store(5, IrRecord::make("TV ON", 0, 38, tvOnFrame)),
        sim::CommandStore::Result::Stored);
}

// READ of the main window's read panel; the receiver window, made at the first
// poll, has buttons of the same names.
void readIndexInMainWindow(ToolFixture &tool, const QString &index)
{
    MainWindow &main = tool.app().mainWindow();
    QTest::mouseClick(main.findChild<QAbstractButton *>(QStringLiteral("cmdRd")), Qt::LeftButton);
    main.findChild<QLineEdit *>(QStringLiteral("txtRdIndex"))->setText(index);
    QTest::mouseClick(
        main.findChild<QAbstractButton *>(QStringLiteral("cmdReadCmd")), Qt::LeftButton);
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    // Alt+V, M opens it; the READ of command 5 shows its exact request, the
    // answer the board sent and the second block's exchange, each read.
    void readOfCommand5()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        forgetTraffic(tool);

        MainWindow &main = tool.app().mainWindow();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QTest::keyClick(&main, Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_M);
        QTRY_VERIFY(monitor() && monitor()->isVisible());
        QCOMPARE(monitor()->windowTitle(), QStringLiteral("Monitor traffico"));
        QCOMPARE(table()->model()->rowCount(), 0);

        readIndexInMainWindow(tool, "5");
        QCOMPARE(textOf("txtRdName"), QStringLiteral("TV ON"));
        const QList<sim::Exchange> exchanges = tool.sim().exchanges();
        QCOMPARE(exchanges.size(), 2);
        QCOMPARE(rowsWhenShown(4),
            (QStringList{readRequest, boardRow("RX", exchanges.at(0).answer, headerReading),
                boardRow("TX", exchanges.at(1).request,
                    QStringLiteral("0x01 't' lettura comando, indice 5, blocco 1")),
                boardRow("RX", exchanges.at(1).answer,
                    QStringLiteral("0x01 't' dati comando, indice 5, blocco 255 (ultimo)"))}));
        // Each row has its time, to the millisecond.
        QVERIFY(QTime::fromString(cell(0, Column::Time), QStringLiteral("hh:mm:ss.zzz")).isValid());
        QCOMPARE(messagesSeen(tool), QStringList());

        // Caught up, the table's timer rests until traffic comes again.
        auto *refresh = monitor()->findChild<QTimer *>(QStringLiteral("tmrRefresh"));
        QVERIFY(refresh);
        QTRY_VERIFY(!refresh->isActive());
        readIndexInMainWindow(tool, "5");
        QCOMPARE(rowsWhenShown(8).at(4), readRequest);
    }

    // An answer whose CRC does not hold is marked, in red; the link counts it
    // and the window's button zeroes the counters.
    void wrongCrcMarkedAndCountersReset()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        openMonitor();
        QCOMPARE(textOf("lblCounters"), QStringLiteral("C=0   T=0"));
        tool.sim().setFault(Fault::WrongCrc);
        readIndexInMainWindow(tool, "5");
        QCOMPARE(textOf("txtRdName"), QString());
        const QList<sim::Exchange> exchanges = tool.sim().exchanges();
        QCOMPARE(rowsWhenShown(2),
            (QStringList{readRequest,
                boardRow(
                    "RX", exchanges.last().answer, headerReading, QStringLiteral("CRC ERRATO"))}));
        const QColor red
            = table()->model()->index(1, Column::Crc).data(Qt::ForegroundRole).value<QColor>();
        QCOMPARE(red, QColor(0xC0, 0x00, 0x00));
        QVERIFY(!table()->model()->index(0, Column::Crc).data(Qt::ForegroundRole).isValid());

        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=1   T=0"));
        QCOMPARE(textOf("lblCounters"), QStringLiteral("C=1   T=0"));
        QVERIFY(clickControl(QStringLiteral("cmdResetCounters")));
        QCOMPARE(textOf("sbStatusBar_2"), QStringLiteral("C=0   T=0"));
        QCOMPARE(textOf("lblCounters"), QStringLiteral("C=0   T=0"));
    }

    // In gateway mode each frame is the PLC's envelope, shown as such around
    // the reading of the board's frame inside.
    void gatewayEnvelope()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        tool.watcher().inputAnswers << "5";
        action("mnuTevo7")->trigger();
        QVERIFY(tool.app().link().gatewayMode());
        openMonitor();
        forgetTraffic(tool);
        readIndexInMainWindow(tool, "5");
        QCOMPARE(textOf("txtRdName"), QStringLiteral("TV ON"));
        const QList<sim::Exchange> exchanges = tool.sim().exchanges();
        const QStringList shown = rowsWhenShown(4);
        QCOMPARE(shown.at(0),
            boardRow("TX", exchanges.at(0).request,
                QStringLiteral(
                    "busta gateway PLC 5 » 0x01 't' lettura comando, indice 5, blocco 0")));
        QVERIFY(shown.at(0).startsWith(
            QStringLiteral("Scheda TX 00 05 11 01 82 01 00 01 89 01 74 05 00 00 00 ")));
        QCOMPARE(shown.at(1),
            boardRow("RX", exchanges.at(0).answer,
                QStringLiteral("busta gateway PLC 5 » ") + headerReading));
        QCOMPARE(messagesSeen(tool), QStringList());
    }

    void saving_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("csv");
        QTest::newRow("text") << "traffico.txt" << false;
        QTest::newRow("CSV") << "traffico.csv" << true;
    }

    // One line per frame shown, the filter applied; CSV with its header.
    void saving()
    {
        QFETCH(QString, name);
        QFETCH(bool, csv);
        const QString startedOn = QDate::currentDate().toString(Qt::ISODate);
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        openMonitor();
        readIndexInMainWindow(tool, "5");
        openWorkbench(tool);
        // The instrument's time-out register, asked from the receiver window.
        auto *read = receiverWindow(tool)->findChild<QAbstractButton *>(QStringLiteral("cmdRd"));
        QVERIFY(read);
        QTest::mouseClick(read, Qt::LeftButton);
        // The request, and the simulated instrument's answer with the register.
        const QStringList all = rowsWhenShown(6);
        QCOMPARE(all.mid(all.size() - 2),
            (QStringList{QStringLiteral("Ricevitore TX 00 01 87 01 6F 19 0E | 0x01 lettura "
                                        "registro time-out (0x6F) | CRC OK"),
                QStringLiteral("Ricevitore RX 00 01 88 01 6F 0A 42 69 | 0x01 registro time-out "
                               "(0x6F) = 10 (100 ms) | CRC OK")}));

        // Only the board's requests.
        control<QComboBox>(QStringLiteral("cboTrafficPort"))->setCurrentIndex(1);
        setTextOf(QStringLiteral("txtTrafficFilter"), QStringLiteral("lettura"));
        QTRY_COMPARE(table()->model()->rowCount(), 2);
        const QString path = tool.path(name);
        tool.watcher().fileAnswers << path;
        QVERIFY(clickControl(QStringLiteral("cmdTrafficSave")));
        const QString savedBy = QDate::currentDate().toString(Qt::ISODate);
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Salva traffico"});
        QStringList lines = QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.takeLast(), QString());
        if (csv) {
            QCOMPARE(
                lines.takeFirst(), QStringLiteral("Data;Ora;Porta;Direzione;Byte;Decodifica;CRC"));
            // The day the frames came, whether or not midnight passed meanwhile.
            for (QString &line : lines) {
                const QString date = line.section(u';', 0, 0);
                QVERIFY2(date == startedOn || date == savedBy, qPrintable(line));
                line = line.section(u';', 1);
            }
        }
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(),
            csv ? cell(0, Column::Time)
                    + QStringLiteral(";Scheda;TX;00 01 89 01 74 05 00 CB 2B;0x01 't' lettura "
                                     "comando, indice 5, blocco 0;CRC OK")
                : cell(0, Column::Time)
                    + QStringLiteral("  Scheda      TX  00 01 89 01 74 05 00 CB 2B  |  0x01 't' "
                                     "lettura comando, indice 5, blocco 0  |  CRC OK"));
        QVERIFY(lines.last().contains(QStringLiteral("blocco 1")));
        QCOMPARE(messagesSeen(tool), QStringList{});
    }

    // Paused, the table stays as it is while the ring records; resumed, it
    // shows what came meanwhile. Closed, the links are not listened to.
    void pauseAndClose()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        openMonitor();
        QVERIFY(clickControl(QStringLiteral("cmdTrafficPause")));
        QCOMPARE(textOf("cmdTrafficPause"), QStringLiteral("Ripren&di"));
        readIndexInMainWindow(tool, "5");
        QTRY_COMPARE(
            textOf("lblTrafficStatus"), QStringLiteral("0 frame — in pausa, 4 nuovi in attesa"));
        QCOMPARE(table()->model()->rowCount(), 0);
        QVERIFY(clickControl(QStringLiteral("cmdTrafficPause")));
        QCOMPARE(rowsWhenShown(4).first(), readRequest);
        QCOMPARE(textOf("lblTrafficStatus"), QStringLiteral("4 frame"));

        QVERIFY(clickControl(QStringLiteral("cmdTrafficClose")));
        QVERIFY(!monitor()->isVisible());
        readIndexInMainWindow(tool, "5");
        openMonitor();
        // Closed, it recorded nothing: three refreshes' time for rows that
        // should not be there.
        QTest::qWait(3 * TrafficWindow::refreshMs);
        QCOMPARE(table()->model()->rowCount(), 4);
        QVERIFY(clickControl(QStringLiteral("cmdTrafficClear")));
        QCOMPARE(table()->model()->rowCount(), 0);
        QCOMPARE(monitor()->ring().size(), 0);
    }

    // The instrument floods its line with noise at 115200 baud while the
    // board is read: the read is whole and its frames are shown exactly; the
    // noise is in rows of its own, none longer than a capture packet can be,
    // holding every byte the tool read, in order. (What the tool did not take
    // from the line in time the line loses, as a real one would: the
    // simulator counts it.)
    void floodedReceiverLine()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeTvOn(tool);
        openWorkbench(tool);
        openMonitor();
        // 46,000 bytes over four seconds, as fast as the line carries them,
        // with no "END" in them.
        sim::WireOutput noise;
        qsizetype sent = 0;
        for (int i = 0; i < 400; ++i) {
            QByteArray piece;
            for (int k = 0; k < 115; ++k)
                piece.append(char(0x46 + (i * 115 + k) % 180));
            noise.append({10, piece});
            sent += piece.size();
        }
        forgetTraffic(tool);
        tool.sim().sendUnprompted(sim::Simulator::Line::Receiver, noise);
        // The receiver link gives up on the over-long packet once.
        QTRY_VERIFY_WITH_TIMEOUT(
            tool.watcher().texts().contains(QStringLiteral("Errore! Comando troppo lungo")), 5000);
        readIndexInMainWindow(tool, "5");
        QCOMPARE(textOf("txtRdName"), QStringLiteral("TV ON"));
        QCOMPARE(textOf("txtRdFrame"), hexText(tvOnFrame));
        const QList<sim::Exchange> exchanges = tool.sim().exchanges();
        QCOMPARE(exchanges.size(), 2);

        // The last bytes show once the line has been quiet for a while.
        QTRY_COMPARE_WITH_TIMEOUT(receiverBytesShown().size() + bytesLost(tool), sent, 30000);
        // Piece by piece, what was shown of it: all of it, or what came
        // before the line lost the rest.
        const QByteArray shown = receiverBytesShown();
        qsizetype at = 0;
        for (const sim::WirePiece &piece : noise) {
            qsizetype same = 0;
            while (same < piece.bytes.size() && at + same < shown.size()
                && shown.at(at + same) == piece.bytes.at(same))
                ++same;
            at += same;
        }
        QCOMPARE(at, shown.size());

        QStringList board;
        for (int r = 0; r < table()->model()->rowCount(); ++r) {
            if (cell(r, Column::Port) == QLatin1String("Scheda")) {
                board << row(r);
                continue;
            }
            QCOMPARE(cell(r, Column::Direction), QStringLiteral("RX"));
            QVERIFY(cell(r, Column::Reading).startsWith(QStringLiteral("incompleto o rumore")));
            QVERIFY(bytesOf(r).size() <= 3000);
        }
        QCOMPARE(board,
            (QStringList{readRequest, boardRow("RX", exchanges.at(0).answer, headerReading),
                boardRow("TX", exchanges.at(1).request,
                    QStringLiteral("0x01 't' lettura comando, indice 5, blocco 1")),
                boardRow("RX", exchanges.at(1).answer,
                    QStringLiteral("0x01 't' dati comando, indice 5, blocco 255 (ultimo)"))}));
    }
};

TEVO7_TEST_MAIN(TestMonitor)
#include "tst_e2e_monitor.moc"
