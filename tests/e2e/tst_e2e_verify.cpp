// VERIFICA and VERIFICA TUTTI through the real receiver window: the simulated
// board transmits, the simulated QMR/4 hears it over the loop-back with the
// defects a real receiver has, and the verdict, the shaded stretch, the table
// and its CSV are what the operator sees.
#include "CommandSteps.h"
#include "ReceiverSteps.h"
#include "TestMain.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"
#include "receiver/IrWaveform.h"
#include "receiver/ReceiverSession.h"
#include "receiver/ui/ReceiverWindow.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"
#include "receiver/ui/VerifyResultsDialog.h"

#include "receiver/SignalTraceView.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QtMath>

using namespace commandsteps;

namespace {

void setRxLineEdit(ToolFixture &tool, const char *name, const QString &text)
{
    auto *e = rx<QLineEdit>(tool, name);
    QVERIFY2(e, name);
    e->setText(text);
}

QString rxLabel(ToolFixture &tool, const char *name)
{
    auto *l = rx<QLabel>(tool, name);
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

void storeNec(ToolFixture &tool, int count)
{
    for (int i = 1; i <= count; ++i)
        tool.sim().store(i,
            sim::IrRecord::make(
                QStringLiteral("TASTO%1").arg(i), 0, 38, sim::IrWaveform::nec(0x04, quint8(i))));
}

SignalPicture *panelPicture(ToolFixture &tool)
{
    auto *p = receiverWindow(tool) ? receiverWindow(tool)->findChild<SignalPanel *>() : nullptr;
    return p ? p->picture() : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(sim::LoopDefects)

class TestVerify : public QObject
{
    Q_OBJECT
private slots:
    void verdictBesideTheTrace_data()
    {
        QTest::addColumn<sim::LoopDefects>("defects");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("shaded");

        QTest::newRow("as sent") << sim::LoopDefects{} << "PASS"
                                 << "scarto massimo" << false;
        QTest::newRow("marks stretched 150 us") << sim::LoopDefects{150, 0, 1, 0, 0} << "PASS"
                                                << "scarto massimo +150 us al fronte 2" << false;
        QTest::newRow("edge 21 lost") << sim::LoopDefects{0, 0, 1, 0, 21} << "FAIL"
                                      << "fronte 21 fuori tolleranza: riferimento " << true;
        QTest::newRow("carrier 3 kHz off")
            << sim::LoopDefects{0, 0, 1, 3, 0} << "FAIL"
            << "portante fuori tolleranza: riferimento 38 kHz, cattura 41 kHz" << false;
    }

    void verdictBesideTheTrace()
    {
        QFETCH(sim::LoopDefects, defects);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        QFETCH(bool, shaded);
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 3);
        tool.sim().setReceiverLoopback(true);
        tool.sim().setLoopDefects(defects);
        openWorkbench(tool);

        setRxLineEdit(tool, "txtVerifyIndex", QStringLiteral("3"));
        clickRx(tool, "cmdVerify");
        QCOMPARE(rxLabel(tool, "lblVerdict"), verdict);
        const QColor background = rx<QLabel>(tool, "lblVerdict")->palette().color(QPalette::Window);
        QCOMPARE(
            background, verdict == QLatin1String("PASS") ? QColor(0, 255, 0) : QColor(255, 0, 0));
        QVERIFY2(rxLabel(tool, "lblVerdictReason").startsWith(reason),
            qPrintable(rxLabel(tool, "lblVerdictReason")));
        QVERIFY(tool.watcher().messages.isEmpty());
        QCOMPARE(tool.sim().transmissions().size(), 1);
        // The capture is on the workbench as any capture is.
        QCOMPARE(tool.app().receiverSession().command().carrierKHz,
            QString::number(38 + defects.carrierOffsetKHz));
        QCOMPARE(panelPicture(tool)->highlight().has_value(), shaded);
        if (shaded) {
            // Edge 21 lies about a fifth into the NEC frame.
            const auto [from, to] = *panelPicture(tool)->highlight();
            QVERIFY2(from > 100 && to < 3000 && to > from,
                qPrintable(QStringLiteral("%1 %2").arg(from).arg(to)));
        }
    }

    void badInputTransmitsNothing_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("us");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("message");

        const QString usError = QStringLiteral(
            "Tolleranza errata: i microsecondi devono essere un numero maggiore di 0.");
        const QString pctError = QStringLiteral("Tolleranza errata: la percentuale deve essere un "
                                                "numero maggiore di 0 e non oltre 50.");
        QTest::newRow("index empty") << ""
                                     << "100"
                                     << "5"
                                     << "ATTENZIONE! N° indice errato";
        QTest::newRow("index 129") << "129"
                                   << "100"
                                   << "5"
                                   << "ATTENZIONE! N° indice errato";
        QTest::newRow("tolerance negative") << "1"
                                            << "-10"
                                            << "5" << usError;
        QTest::newRow("tolerance zero") << "1"
                                        << "0"
                                        << "5" << usError;
        QTest::newRow("tolerance letters") << "1"
                                           << "cento"
                                           << "5" << usError;
        QTest::newRow("percent absurd") << "1"
                                        << "100"
                                        << "75" << pctError;
    }

    void badInputTransmitsNothing()
    {
        QFETCH(QString, index);
        QFETCH(QString, us);
        QFETCH(QString, percent);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 1);
        tool.sim().setReceiverLoopback(true);
        openWorkbench(tool);
        setRxLineEdit(tool, "txtVerifyIndex", index);
        setRxLineEdit(tool, "txtToleranceUs", us);
        setRxLineEdit(tool, "txtTolerancePct", percent);
        clickRx(tool, "cmdVerify");
        QTRY_COMPARE(tool.watcher().texts(), QStringList{message});
        QCOMPARE(tool.watcher().messages.first().icon, MessageIcon::Exclamation);
        QCOMPARE(tool.watcher().messages.first().title, QStringLiteral("Message Warning"));
        QVERIFY(tool.sim().transmissions().isEmpty());
        QCOMPARE(rxLabel(tool, "lblVerdict"), QString());
    }

    // The tolerances typed are kept for the next start.
    void tolerancesKeptInTheSettings()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 1);
        tool.sim().setReceiverLoopback(true);
        openWorkbench(tool);
        setRxLineEdit(tool, "txtToleranceUs", QStringLiteral("150"));
        setRxLineEdit(tool, "txtTolerancePct", QStringLiteral("2,5"));
        clickRx(tool, "cmdVerify");
        QCOMPARE(rxLabel(tool, "lblVerdict"), QStringLiteral("PASS"));
        tool.closeTool();
        QSettings stored(tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Settings/VerifyToleranceUs")).toString(),
            QStringLiteral("150"));
        QCOMPARE(stored.value(QStringLiteral("Settings/VerifyTolerancePct")).toString(),
            QStringLiteral("2.5"));
    }

    void instrumentSilentIsTold()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 1);
        tool.sim().setReceiverFault(sim::Fault::Silence, sim::FaultScope::UntilCleared);
        openWorkbench(tool);
        clickRx(tool, "cmdVerify");
        QTRY_COMPARE(tool.watcher().texts(), QStringList{"Lo strumento QMR/4 non risponde."});
        QVERIFY(tool.sim().transmissions().isEmpty());
        QCOMPARE(rxLabel(tool, "lblVerdict"), QString());
    }

    void verifyAllEndsWithItsTableAndCsv()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        // A board with room for 128 NEC commands of three blocks each.
        tool.sim().call([](sim::Simulator &s) { s.board().memory().setCapacityBlocks(128 * 3); });
        storeNec(tool, 128);
        tool.sim().setReceiverLoopback(true);
        openWorkbench(tool);
        // A short end-of-command time-out keeps the run short.
        setRxLineEdit(tool, "txtTimeOut", QStringLiteral("20"));
        clickRx(tool, "cmdWr");
        clickRx(tool, "cmdVerifyAll");
        VerifyResultsDialog *results = receiverWindow(tool)->verifyResults();
        QVERIFY(results);
        QVERIFY(results->isVisible());
        QTableWidget *table = results->table();
        QCOMPARE(table->rowCount(), 128);
        QCOMPARE(table->columnCount(), 5);
        for (int row = 0; row < 128; ++row) {
            QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
            QCOMPARE(table->item(row, 1)->text(), QStringLiteral("TASTO%1").arg(row + 1));
            QCOMPARE(table->item(row, 2)->text(), QStringLiteral("PASS"));
            QVERIFY(table->item(row, 3)->text().startsWith(QStringLiteral("scarto massimo")));
        }
        QCOMPARE(tool.sim().transmissions().size(), 128);
        QVERIFY(tool.watcher().messages.isEmpty());

        const QString csv = tool.path(QStringLiteral("verifica.csv"));
        tool.watcher().fileAnswers << csv;
        QTest::mouseClick(
            results->findChild<QPushButton *>(QStringLiteral("cmdSaveCsv")), Qt::LeftButton);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 130); // heading, 128 commands, the empty rest after the last
        QCOMPARE(lines[0], QByteArray("indice,nome,verdetto,motivo,tempo_ms\r"));
        QVERIFY2(lines[1].startsWith("1,TASTO1,PASS,scarto massimo "), lines[1].constData());
        QVERIFY(lines[128].startsWith("128,TASTO128,PASS,"));
    }

    void annullaStopsWithinOneCommand()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 30);
        tool.sim().setReceiverLoopback(true);
        openWorkbench(tool);
        // Annulla once the first verdict shows.
        QTimer pressAnnulla;
        bool pressed = false;
        connect(&pressAnnulla, &QTimer::timeout, this, [&] {
            if (pressed || rxLabel(tool, "lblVerdict").isEmpty())
                return;
            for (QWidget *w : QApplication::allWidgets()) {
                auto *cancel = qobject_cast<QPushButton *>(w);
                if (cancel && cancel->objectName() == QLatin1String("cmdCancelOp")
                    && cancel->isVisible() && cancel->isEnabled()) {
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    pressed = true;
                    return;
                }
            }
        });
        pressAnnulla.start(5);
        clickRx(tool, "cmdVerifyAll");
        pressAnnulla.stop();
        QVERIFY(pressed);
        VerifyResultsDialog *results = receiverWindow(tool)->verifyResults();
        QVERIFY(results);
        // The command under way when Annulla came was finished; none after it,
        // and the last row says where the verify stopped.
        const int rows = results->table()->rowCount() - 1;
        QVERIFY2(rows >= 1 && rows <= 2, qPrintable(QString::number(rows)));
        QCOMPARE(tool.sim().transmissions().size(), rows);
        QCOMPARE(results->table()->item(rows, 2)->text(), QStringLiteral("INTERROTTA"));
        const QString stop = results->table()->item(rows, 3)->text();
        QVERIFY2(stop.startsWith(QStringLiteral("interrotta al comando %1 di 128: ").arg(rows + 1)),
            qPrintable(stop));
        QVERIFY(tool.watcher().messages.isEmpty());
        const QString csv = tool.path(QStringLiteral("interrotta.csv"));
        QVERIFY(results->saveCsv(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), rows + 3); // heading, the commands, the stop, the empty rest
        QVERIFY2(lines[rows + 1].startsWith(",,INTERROTTA,interrotta al comando "),
            lines[rows + 1].constData());
    }

    // The stretch shaded where the signals part stays where it is in time
    // while the operator zooms onto it, and goes with the verdict.
    void shadedStretchFollowsTheZoom()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 3);
        tool.sim().setReceiverLoopback(true);
        tool.sim().setLoopDefects(sim::LoopDefects{0, 0, 1, 0, 21});
        openWorkbench(tool);
        setRxLineEdit(tool, "txtVerifyIndex", QStringLiteral("3"));
        clickRx(tool, "cmdVerify");
        QCOMPARE(rxLabel(tool, "lblVerdict"), QStringLiteral("FAIL"));
        SignalPicture *pic = panelPicture(tool);
        QVERIFY(pic->highlight() && pic->highlightTime());
        const auto whole = *pic->highlight();
        const auto times = *pic->highlightTime();

        setRxLineEdit(tool, "txtX1", QString::number(qFloor(times.first) - 1));
        setRxLineEdit(tool, "txtX2", QString::number(qCeil(times.second) + 1));
        clickRx(tool, "cmdZoom");
        QCOMPARE(pic->traceWindow().x1Ms, double(qFloor(times.first) - 1));
        QVERIFY(pic->highlightTime() == times);
        QVERIFY(pic->highlight());
        const auto zoomed = *pic->highlight();
        QVERIFY2(zoomed.second - zoomed.first > 5 * (whole.second - whole.first),
            qPrintable(QStringLiteral("%1..%2 then %3..%4")
                           .arg(whole.first)
                           .arg(whole.second)
                           .arg(zoomed.first)
                           .arg(zoomed.second)));
        // Drawn: red in the stretch along the picture's top row (no trace
        // there), black beside it.
        const QImage image = pic->renderImage(QSize(1200, 300));
        const double sx = 1200.0 / 6000;
        const QColor inside = image.pixelColor(int((zoomed.first + zoomed.second) / 2 * sx), 1);
        const QColor outside = image.pixelColor(int(zoomed.first * sx) - 10, 1);
        QVERIFY2(inside.red() > 40 && inside.green() == 0, qPrintable(inside.name()));
        QCOMPARE(outside, QColor(Qt::black));

        // A redraw of the whole signal keeps it; CLEAR COMMAND ends it.
        QVERIFY(QMetaObject::invokeMethod(
            pic, [pic] { emit pic->windowRequested(traceview::wholeSignal(pic->traceWindow())); }));
        QVERIFY(pic->highlight());
        QCOMPARE(pic->highlight()->first, whole.first);
        clickRx(tool, "cmdClear");
        QVERIFY(!pic->highlight());
        QCOMPARE(rxLabel(tool, "lblVerdict"), QString());
    }

    // VERIFICA FRAME: the write panel's frame goes out as a test frame and
    // its capture is judged against that frame.
    void writePanelFrameVerified_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<int>("lostEdge");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("message");

        QTest::newRow("as sent") << "38" << 0 << "PASS" << QString();
        QTest::newRow("edge 9 lost") << "38" << 9 << "FAIL" << QString();
        QTest::newRow("carrier refused")
            << "3x" << 0 << QString() << "ATTENZIONE! Portante errata.";
    }

    void writePanelFrameVerified()
    {
        QFETCH(QString, carrier);
        QFETCH(int, lostEdge);
        QFETCH(QString, verdict);
        QFETCH(QString, message);
        ToolFixture tool;
        QVERIFY(tool.start());
        tool.sim().setReceiverLoopback(true);
        tool.sim().setLoopDefects(sim::LoopDefects{0, 0, 1, 0, lostEdge});
        const QByteArray frame = sim::IrWaveform::nec(0x10, 0x20);
        writeFields(QStringLiteral("5"), QStringLiteral("PROVA"), QStringLiteral("0"), carrier,
            hexText(frame));
        openWorkbench(tool);
        clickRx(tool, "cmdVerifyFrame");
        if (!message.isEmpty()) {
            QTRY_COMPARE(tool.watcher().texts(), QStringList{message});
            QVERIFY(tool.sim().transmissions().isEmpty());
            QCOMPARE(rxLabel(tool, "lblVerdict"), QString());
            return;
        }
        QCOMPARE(rxLabel(tool, "lblVerdict"), verdict);
        QVERIFY(tool.watcher().messages.isEmpty());
        const QList<sim::Transmission> sent = tool.sim().transmissions();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().kind, sim::Transmission::Kind::TestFrame);
        QCOMPARE(sent.first().carrierKHz, 38);
        QCOMPARE(sent.first().frame, frame);
        if (lostEdge)
            QVERIFY2(rxLabel(tool, "lblVerdictReason")
                         .startsWith(QStringLiteral("fronte %1 fuori tolleranza").arg(lostEdge)),
                qPrintable(rxLabel(tool, "lblVerdictReason")));
        // Nothing was stored: the board's memory is as it was.
        QCOMPARE(storedIndices(tool), QList<int>{});
    }

    // VERIFICA CON FILE...: the stored command goes out and its capture is
    // judged against a command file, not against the board's copy.
    void storedCommandAgainstAFile_data()
    {
        QTest::addColumn<QByteArray>("fileFrame");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");

        QTest::newRow("the same code") << sim::IrWaveform::nec(0x04, 2) << "PASS"
                                       << "scarto massimo";
        QTest::newRow("another code")
            << sim::IrWaveform::nec(0x04, 9) << "FAIL"
            << "la cattura è un altro comando: NEC  indirizzo 0x04  comando 0x02 invece di NEC  "
               "indirizzo 0x04  comando 0x09";
    }

    void storedCommandAgainstAFile()
    {
        QFETCH(QByteArray, fileFrame);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 2);
        tool.sim().setReceiverLoopback(true);
        openWorkbench(tool);
        QByteArray spaced;
        for (const char byte : fileFrame)
            spaced += QByteArray(1, byte).toHex().toUpper() + ' ';
        const QString file = writeFile(tool, QStringLiteral("ref.txt"),
            "[NAME]\r\nRIF\r\n[REPEAT]\r\n0\r\n[CARRIER]\r\n38\r\n[LEN]\r\n"
                + QByteArray::number(fileFrame.size()) + "\r\n[FRAME]\r\n" + spaced + "\r\n");
        tool.watcher().fileAnswers << file;
        setRxLineEdit(tool, "txtVerifyIndex", QStringLiteral("2"));
        clickRx(tool, "cmdVerifyFile");
        QCOMPARE(tool.watcher().fileTitles, QStringList{"Apri"});
        QCOMPARE(rxLabel(tool, "lblVerdict"), verdict);
        QVERIFY2(rxLabel(tool, "lblVerdictReason").startsWith(reason),
            qPrintable(rxLabel(tool, "lblVerdictReason")));
        QCOMPARE(tool.sim().transmissions().size(), 1);
        QCOMPARE(tool.sim().transmissions().first().indices, QList<int>{2});

        // A file without a frame is refused before anything goes out.
        const QString empty = writeFile(tool, QStringLiteral("empty.txt"), "[NAME]\r\nX\r\n");
        tool.watcher().fileAnswers << empty;
        clickRx(tool, "cmdVerifyFile");
        QTRY_VERIFY(!tool.watcher().messages.isEmpty());
        QCOMPARE(tool.sim().transmissions().size(), 1);
        // Cancelled in the file dialog: nothing either.
        tool.watcher().messages.clear();
        clickRx(tool, "cmdVerifyFile");
        QCOMPARE(tool.sim().transmissions().size(), 1);
        QVERIFY(tool.watcher().messages.isEmpty());
    }

    // The carrier's tolerance is a field of its own, kept with the others.
    void carrierToleranceTyped()
    {
        ToolFixture tool;
        QVERIFY(tool.start());
        storeNec(tool, 1);
        tool.sim().setReceiverLoopback(true);
        tool.sim().setLoopDefects(sim::LoopDefects{0, 0, 1, 3, 0});
        openWorkbench(tool);
        QCOMPARE(rx<QLineEdit>(tool, "txtToleranceKHz")->text(), QStringLiteral("1"));
        clickRx(tool, "cmdVerify");
        QCOMPARE(rxLabel(tool, "lblVerdict"), QStringLiteral("FAIL"));
        setRxLineEdit(tool, "txtToleranceKHz", QStringLiteral("4"));
        clickRx(tool, "cmdVerify");
        QCOMPARE(rxLabel(tool, "lblVerdict"), QStringLiteral("PASS"));
        setRxLineEdit(tool, "txtToleranceKHz", QStringLiteral("0"));
        clickRx(tool, "cmdVerify");
        QTRY_COMPARE(tool.watcher().texts(),
            QStringList{
                "Tolleranza errata: la portante deve essere un numero di kHz maggiore di 0."});
        QCOMPARE(tool.sim().transmissions().size(), 2);
        tool.closeTool();
        QSettings stored(tool.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Settings/VerifyCarrierKHz")).toString(),
            QStringLiteral("4"));
    }
};

TEVO7_TEST_MAIN(TestVerify)
#include "tst_e2e_verify.moc"
