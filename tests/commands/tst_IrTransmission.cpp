#include "BoardRig.h"
#include "RecordBytes.h"
#include "TestMain.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "commands/ui/CommandActions.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

struct TransmissionRig : BoardRig
{
    CommandMemory memory{link};
    CommandFiles files{memory};
    IrTransmission transmission{memory};
    // The INVIA and TEST COMMAND buttons' actions, as the main window has them.
    CommandActions actions{memory, files, transmission, prompt, indicators};
};

const QString numericError = QStringLiteral("Register Error. Immettere un valore numerico");
const QString hexError = QStringLiteral("Register Error. Immettere un valore esadecimale");
const QString rangeError
    = QStringLiteral("Register Error. Immettere un valore compreso tra 0 e 65535 (0xFFFF)");

QStringList rows(const QString &first, const QString &last, const QString &middle = "0")
{
    return QStringList{first, middle, middle, middle, middle, middle, middle, last};
}

} // namespace

class TestIrTransmission : public QObject
{
    Q_OBJECT

private slots:
    void sendCommandMask_data();
    void sendCommandMask();
    void toggleRegisterBase_data();
    void toggleRegisterBase();
    void registerCaptions();
    void sendOneCommand_data();
    void sendOneCommand();
    void testSendsHeaderAndBlocks();
    void testStopsAtFirstUnacknowledgedBlock_data();
    void testStopsAtFirstUnacknowledgedBlock();
    void testPadsOddFrameAfterHeader();
    void testCancelStopsBeforeTheNextBlock_data();
    void testCancelStopsBeforeTheNextBlock();
    void testRefusesInvalidFields_data();
    void testRefusesInvalidFields();
};

void TestIrTransmission::sendCommandMask_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("hexMode");
    QTest::addColumn<QByteArray>("data"); // empty: refused
    QTest::addColumn<QString>("message");

    QTest::newRow("all zero") << rows("0", "0") << false
                              << hex("72"
                                     "00000000000000000000000000000000")
                              << QString();
    QTest::newRow("65535 first, 1 last") << rows("65535", "1") << false
                                         << hex("72"
                                                "FFFF"
                                                "000000000000000000000000"
                                                "0100")
                                         << QString();
    QTest::newRow("byte order low first") << rows("4660", "0", "256") << false
                                          << hex("72"
                                                 "3412"
                                                 "000100010001000100010001"
                                                 "0000")
                                          << QString();
    QTest::newRow("half to even") << rows("2.5", "3,5") << false
                                  << hex("72"
                                         "0200"
                                         "000000000000000000000000"
                                         "0400")
                                  << QString();
    QTest::newRow("-1") << rows("-1", "0") << false << QByteArray() << rangeError;
    QTest::newRow("65536") << rows("0", "65536") << false << QByteArray() << rangeError;
    QTest::newRow("65535.5 rounds past the range")
        << rows("65535.5", "0") << false << QByteArray() << rangeError;
    QTest::newRow("abc") << rows("0", "abc") << false << QByteArray() << numericError;
    QTest::newRow("empty decimal") << rows("", "0") << false << QByteArray() << numericError;
    QTest::newRow("first bad row decides")
        << rows("-5", "x") << false << QByteArray() << rangeError;
    QTest::newRow("hex FFFF") << rows("FFFF", "1") << true
                              << hex("72"
                                     "FFFF"
                                     "000000000000000000000000"
                                     "0100")
                              << QString();
    QTest::newRow("hex lower case") << rows("00ff", "a") << true
                                    << hex("72"
                                           "FF00"
                                           "000000000000000000000000"
                                           "0A00")
                                    << QString();
    QTest::newRow("hex letter past F") << rows("00G0", "0") << true << QByteArray() << hexError;
    QTest::newRow("hex empty") << rows("0", "") << true << QByteArray() << hexError;
    QTest::newRow("hex five digits") << rows("10000", "0") << true << QByteArray() << rangeError;
    QTest::newRow("hex leading zeros") << rows("00001", "0") << true
                                       << hex("72"
                                              "0100"
                                              "000000000000000000000000"
                                              "0000")
                                       << QString();
    QTest::newRow("missing rows") << QStringList{"1", "2"} << false << QByteArray() << numericError;
}

void TestIrTransmission::sendCommandMask()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, hexMode);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    TransmissionRig rig;

    QCOMPARE(rig.actions.sendCommandMask(texts, hexMode), !data.isEmpty());

    if (data.isEmpty()) {
        QCOMPARE(rig.port.writes.size(), 0);
        QCOMPARE(rig.prompt.messages.size(), 1);
        QCOMPARE(rig.prompt.messages[0].text, message);
        QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
        QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
        return;
    }
    const auto requests = rig.requests();
    QCOMPARE(requests.size(), 1); // no write enable before transmissions
    QCOMPARE(requests[0].function, 0x01);
    QCOMPARE(requests[0].lengthByte, 0x17);
    QCOMPARE(requests[0].data.toHex(), data.toHex());
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestIrTransmission::toggleRegisterBase_data()
{
    QTest::addColumn<bool>("toHex");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("to hex") << true
                            << QStringList{"255", "0", "", "65535", "65536", "70000", "abc", "-1"}
                            << QStringList{"00FF", "0", "", "FFFF", "65536", "70000", "abc", "-1"};
    QTest::newRow("to hex rounds")
        << true << QStringList{"2.5", "3,5"} << QStringList{"0002", "0004"};
    QTest::newRow("to decimal") << false << QStringList{"00FF", "0", "", "ffff", "G", "12345", "1"}
                                << QStringList{"255", "0", "", "65535", "G", "12345", "1"};
    // Not a register value in the base it leaves: kept as typed, for INVIA to refuse.
    QTest::newRow("to hex keeps what is no register value")
        << true << QStringList{"99999", "FFFFF", "1e3"} << QStringList{"99999", "FFFFF", "1e3"};
    QTest::newRow("to decimal keeps what is no register value")
        << false << QStringList{"FFFFF", "-1", "12G4"} << QStringList{"FFFFF", "-1", "12G4"};
}

void TestIrTransmission::toggleRegisterBase()
{
    QFETCH(bool, toHex);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QCOMPARE(IrTransmission::toggleRegisterBase(before, toHex), after);
}

void TestIrTransmission::registerCaptions()
{
    QCOMPARE(IrTransmission::registerCaption(0), QString("--> Comandi 16 - 1"));
    QCOMPARE(IrTransmission::registerCaption(3), QString("--> Comandi 64 - 49"));
    QCOMPARE(IrTransmission::registerCaption(7), QString("--> Comandi 128 - 113"));
    QCOMPARE(IrTransmission::registerMaxLength(false), 5);
    QCOMPARE(IrTransmission::registerMaxLength(true), 4);
}

void TestIrTransmission::sendOneCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("0") << "0" << QByteArray();
    QTest::newRow("129") << "129" << QByteArray();
    QTest::newRow("text") << "uno" << QByteArray();
    QTest::newRow("5") << "5" << hex("7305");
    QTest::newRow("128") << "128" << hex("7380");
    QTest::newRow("2.5 sends 2") << "2.5" << hex("7302");
}

void TestIrTransmission::sendOneCommand()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, data);
    TransmissionRig rig;
    QCOMPARE(rig.actions.sendOneCommand(typed), !data.isEmpty());
    if (data.isEmpty()) {
        QCOMPARE(rig.port.writes.size(), 0);
        QCOMPARE(rig.prompt.messages.size(), 1);
        QCOMPARE(rig.prompt.messages[0].text, QString::fromUtf8("ATTENZIONE! N° indice errato"));
        QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
        QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
        return;
    }
    const auto requests = rig.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].lengthByte, 0x08);
    QCOMPARE(requests[0].data.toHex(), data.toHex());
}

void TestIrTransmission::testSendsHeaderAndBlocks()
{
    TransmissionRig rig;
    QByteArray frameBytes;
    for (int i = 0; i < 130; ++i)
        frameBytes.append(char(i));
    QString frame = QString::fromLatin1(frameBytes.toHex());
    QString length;
    QSignalSpy changed(&rig.actions, &CommandActions::testFieldsChanged);

    QVERIFY(rig.actions.testCommand("38", frame, length));

    QCOMPARE(length, QString("130"));
    QCOMPARE(changed.count(), 1);
    const auto r = rig.requests();
    QCOMPARE(r.size(), 4); // no write enable before a test
    QCOMPARE(r[0].lengthByte, 0x0B);
    QCOMPARE(r[0].data.toHex(), hex("6F 00 26 82 00").toHex());
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(r[k].lengthByte, 0x48);
        QCOMPARE(quint8(r[k].data[0]), quint8(0x6F));
        QCOMPARE(quint8(r[k].data[1]), quint8(k));
        QVERIFY(r[k].at - r[k - 1].at >= 100);
    }
    QCOMPARE(r[1].data.mid(2), frameBytes.left(64));
    QCOMPARE(r[2].data.mid(2), frameBytes.mid(64, 64));
    QCOMPARE(r[3].data.mid(2), hex("8081") + QByteArray(62, '\0'));
    // The board put the blocks back together and sent the frame out.
    QCOMPARE(rig.board().transmissions().size(), 1);
    QCOMPARE(rig.board().transmissions()[0].carrierKHz, 38);
    QCOMPARE(rig.board().transmissions()[0].frame, frameBytes);
    QVERIFY(rig.prompt.messages.isEmpty());
}

void TestIrTransmission::testStopsAtFirstUnacknowledgedBlock_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("sent");
    QTest::newRow("header") << 0 << 1;
    QTest::newRow("block 1") << 1 << 2;
    QTest::newRow("block 2") << 2 << 3;
    QTest::newRow("block 3") << 3 << 4;
}

void TestIrTransmission::testStopsAtFirstUnacknowledgedBlock()
{
    QFETCH(int, refused);
    QFETCH(int, sent);
    TransmissionRig rig;
    // The header is request 1 and block k request k + 1; the board refuses by
    // silence.
    rig.faults().set(sim::Fault::Silence, sim::FaultScope::NextAnswer, refused);
    QString frame(260, u'A');
    QString length;

    QVERIFY(!rig.actions.testCommand("38", frame, length));

    QCOMPARE(rig.requestsWith(0x01, 'o').size(), sent);
    // One message says where the test stopped.
    QCOMPARE(rig.prompt.texts(),
        QStringList{refused == 0
                ? QStringLiteral("Test interrotto all'intestazione: la scheda non ha confermato.")
                : QStringLiteral("Test interrotto al blocco %1: la scheda non ha confermato.")
                      .arg(refused)});
    QVERIFY(rig.board().transmissions().isEmpty());
}

// Annulla stops the test before its next block: the board gets a frame cut
// short and transmits nothing; the status bar says which block was the last.
// Pressed during the last block it has nothing left to stop.
void TestIrTransmission::testCancelStopsBeforeTheNextBlock_data()
{
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<QString>("status");
    // 130 bytes: the header and three blocks.
    QTest::newRow("header") << 1 << "Test interrotto dall'operatore: inviata solo l'intestazione";
    QTest::newRow("block 2") << 3 << "Test interrotto dall'operatore: ultimo blocco inviato 2";
    QTest::newRow("last block") << 4 << "";
}

void TestIrTransmission::testCancelStopsBeforeTheNextBlock()
{
    QFETCH(int, pressedAt);
    QFETCH(QString, status);
    TransmissionRig rig;
    QString frame = QString::fromLatin1(countingFrame(130).toHex());
    QString length;
    OperationProgress &progress = rig.memory.progress();
    QSignalSpy shown(&progress, &OperationProgress::shown);
    QSignalSpy moved(&progress, &OperationProgress::changed);
    QSignalSpy closed(&progress, &OperationProgress::closed);
    rig.whileRequest(pressedAt, [&progress] { progress.requestCancel(); });

    QCOMPARE(rig.actions.testCommand("38", frame, length), pressedAt == 4);

    QCOMPARE(rig.requests().size(), pressedAt);
    QCOMPARE(rig.board().transmissions().size(), pressedAt == 4 ? 1 : 0);
    QCOMPARE(rig.indicators.status(), status);
    QVERIFY(rig.prompt.messages.isEmpty());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].toString(), QStringLiteral("Test comando IR"));
    QCOMPARE(shown[0][1].toInt(), 3);
    QCOMPARE(moved.size(), pressedAt - 1);
    QCOMPARE(closed.size(), 1);
}

void TestIrTransmission::testPadsOddFrameAfterHeader()
{
    TransmissionRig rig;
    QString frame = QStringLiteral("123");
    QString length;
    QVERIFY(rig.actions.testCommand("36", frame, length));
    QCOMPARE(frame, QString("1230"));
    QCOMPARE(length, QString("2"));
    QCOMPARE(rig.requests()[1].data.left(4).toHex(), hex("6F011230").toHex());

    // Refused header: the field keeps its odd text.
    TransmissionRig refusing;
    refusing.faults().set(sim::Fault::Silence);
    frame = QStringLiteral("123");
    QVERIFY(!refusing.actions.testCommand("36", frame, length));
    QCOMPARE(frame, QString("123"));
}

void TestIrTransmission::testRefusesInvalidFields_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("message");
    QTest::newRow("carrier 0") << "0"
                               << "AB"
                               << "ATTENZIONE! Portante errata.";
    QTest::newRow("carrier 256") << "256"
                                 << "AB"
                                 << "ATTENZIONE! Portante errata.";
    QTest::newRow("frame with blank") << "38"
                                      << "AB CD"
                                      << "ERRORE data frame. Deve essere un valore in formato HEX";
}

void TestIrTransmission::testRefusesInvalidFields()
{
    QFETCH(QString, carrier);
    QFETCH(QString, frame);
    QFETCH(QString, message);
    TransmissionRig rig;
    QString length = QStringLiteral("old");
    QVERIFY(!rig.actions.testCommand(carrier, frame, length));
    QCOMPARE(length, QString("old"));
    QCOMPARE(rig.port.writes.size(), 0);
    QCOMPARE(rig.prompt.messages.size(), 1);
    QCOMPARE(rig.prompt.messages[0].text, message);
    QCOMPARE(rig.prompt.messages[0].icon, MessageIcon::Exclamation);
    QCOMPARE(rig.prompt.messages[0].title, QString("Message Warning"));
}

TEVO7_TEST_GUILESS_MAIN(TestIrTransmission)
#include "tst_IrTransmission.moc"
