// The Varnel PLC in front of the board: envelopes in, forwarded answers out.

#include "SimBytes.h"
#include "TestMain.h"

#include <QTest>

using namespace sim;

namespace {
// Mode read for board 1 through the PLC at address 5, as the tool sends it.
const char *const ModeReadEnvelope = "00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60";
} // namespace

class TestSimGateway : public QObject
{
    Q_OBJECT
private slots:
    void envelopeIsForwardedAndAnswerWrapped();
    void forwardedAnswerWaitsTheGatewayDelay();
    void forwardedWritesChangeTheBoard();
    void envelopesThatCannotBeForwardedAreIgnored_data();
    void envelopesThatCannotBeForwardedAreIgnored();
    void boardStaysReachableDirectly();
    void busAddressChangesThroughThePlc();
    void gatewayOffIgnoresThePlcAddress();
    void runStop_data();
    void runStop();
    void runStopIsToldAsItHappens();
};

void TestSimGateway::envelopeIsForwardedAndAnswerWrapped()
{
    BoardLine line;
    const QByteArray answer = answerTo(line, hexBytes(ModeReadEnvelope));
    QCOMPARE(spacedHex(answer), spacedHex(framed("00 05 11 01 82 01 00 01 89 01 74 FA 03 49 2E")));
    QCOMPARE(line.exchanges().size(), 1);
    QCOMPARE(line.exchanges().first().route, Exchange::Route::Gateway);
}

void TestSimGateway::forwardedAnswerWaitsTheGatewayDelay()
{
    BoardLine line;
    line.gateway().setDelayMs(120);
    WireOutput out = line.handleFrame(hexBytes(ModeReadEnvelope));
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().pauseMs, 120);
    line.gateway().setDelayMs(500);
    QCOMPARE(line.gateway().delayMs(), VarnelGateway::MaxDelayMs);
    // Answers straight from the board do not wait.
    out = line.handleFrame(framed("00 01 88 01 74 FA"));
    QCOMPARE(out.first().pauseMs, 0);
}

void TestSimGateway::forwardedWritesChangeTheBoard()
{
    BoardLine line;
    // Write enable, then mode 6, both wrapped.
    QCOMPARE(answerTo(line, "00 05 10 01 82 01 00 01 08 18 01 FE 00 00"),
        framed("00 05 0E 01 82 01 00 01 06 18 94 47"));
    QCOMPARE(answerTo(line, "00 05 11 01 82 01 00 01 09 01 74 FA 06 00 00"),
        withCrc(hexBytes("00 05 11 01 82 01") + framed("00 01 09 01 74 FA 06")));
    QCOMPARE(line.board().mode(), 6);
}

void TestSimGateway::envelopesThatCannotBeForwardedAreIgnored_data()
{
    QTest::addColumn<QByteArray>("envelope");
    QByteArray badOuterCrc = hexBytes(ModeReadEnvelope);
    badOuterCrc[15] = char(badOuterCrc[15] ^ 0x10);
    QTest::newRow("outer CRC wrong") << badOuterCrc;
    QTest::newRow("inner frame for another board")
        << framed("00 05 10 01 82 01 00 02 88 01 74 FA 00 00");
    QTest::newRow("inner length byte does not match")
        << framed("00 05 10 01 82 01 00 01 89 01 74 FA 00 00");
    QTest::newRow("no envelope mark") << framed("00 05 10 01 83 01 00 01 88 01 74 FA 00 00");
}

void TestSimGateway::envelopesThatCannotBeForwardedAreIgnored()
{
    QFETCH(QByteArray, envelope);
    BoardLine line;
    QVERIFY(joined(line.receive(envelope, 0)).isEmpty());
}

void TestSimGateway::boardStaysReachableDirectly()
{
    BoardLine line;
    QVERIFY(line.gateway().isEnabled());
    QCOMPARE(spacedHex(answerTo(line, framed("00 01 88 01 74 FA"))),
        QStringLiteral("00 01 89 01 74 FA 03 49 2E"));
}

// Answered under the old address; from then on forwarded to the new one only.
void TestSimGateway::busAddressChangesThroughThePlc()
{
    BoardLine line;
    answerTo(line, "00 05 10 01 82 01 00 01 08 18 01 FE 00 00");
    QCOMPARE(spacedHex(answerTo(line, "00 05 11 01 82 01 00 01 09 25 03 11 00 00 00")),
        spacedHex(withCrc(hexBytes("00 05 11 01 82 01") + framed("00 01 09 25 03 11 00"))));
    QCOMPARE(line.board().address(), quint16(17));
    QVERIFY(answerTo(line, hexBytes(ModeReadEnvelope)).isEmpty());
    QCOMPARE(spacedHex(answerTo(line, "00 05 10 01 82 01 00 11 88 01 74 FA 00 00")),
        spacedHex(withCrc(hexBytes("00 05 11 01 82 01") + framed("00 11 89 01 74 FA 03"))));
}

void TestSimGateway::gatewayOffIgnoresThePlcAddress()
{
    BoardLine line;
    line.gateway().setEnabled(false);
    QVERIFY(answerTo(line, hexBytes(ModeReadEnvelope)).isEmpty());
    line.gateway().setEnabled(true);
    line.gateway().setAddress(7);
    QVERIFY(answerTo(line, hexBytes(ModeReadEnvelope)).isEmpty());
    QVERIFY(!answerTo(line, "00 07 10 01 82 01 00 01 88 01 74 FA 00 00").isEmpty());
}

void TestSimGateway::runStop_data()
{
    QTest::addColumn<bool>("runningBefore");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("running");
    QTest::newRow("stop") << true << framed("00 05 08 FE 01 00") << framed("00 05 08 FE 01 00")
                          << false;
    QTest::newRow("run") << false << framed("00 05 08 FE 01 01") << framed("00 05 08 FE 01 01")
                         << true;
    QTest::newRow("stop in an envelope naming the PLC")
        << true << framed("00 05 10 01 82 01 00 05 08 FE 01 00 00 00")
        << withCrc(hexBytes("00 05 10 01 82 01") + framed("00 05 08 FE 01 00")) << false;
    QTest::newRow("neither run nor stop")
        << true << framed("00 05 08 FE 02 01") << QByteArray() << true;
    // Run/stop is for the PLC; the board knows no function 0xFE.
    QTest::newRow("to the board") << true << framed("00 01 08 FE 01 00")
                                  << hexBytes("00 01 06 00 94 17") << true;
    QTest::newRow("in an envelope for the board")
        << true << framed("00 05 10 01 82 01 00 01 08 FE 01 00 00 00")
        << withCrc(hexBytes("00 05 0E 01 82 01 00 01 06 00 94 17")) << true;
}

void TestSimGateway::runStop()
{
    QFETCH(bool, runningBefore);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, running);
    BoardLine line;
    line.gateway().setRunning(runningBefore);
    QCOMPARE(spacedHex(answerTo(line, request)), spacedHex(answer));
    QCOMPARE(line.gateway().isRunning(), running);
    QCOMPARE(line.gateway().runModeCommands().size(), running == runningBefore ? 0 : 1);
}

void TestSimGateway::runStopIsToldAsItHappens()
{
    BoardLine line;
    QStringList events;
    line.setEventSink([&events](const QString &text) { events << text; });
    QVERIFY(line.gateway().isRunning());
    answerTo(line, "00 05 08 FE 01 00");
    answerTo(line, "00 05 08 FE 01 00");
    answerTo(line, "00 05 08 FE 01 01");
    QCOMPARE(events,
        QStringList({"PLC run mode -> stop mode", "PLC stop mode -> stop mode",
            "PLC stop mode -> run mode"}));
    QCOMPARE(line.gateway().runModeCommands(), QList<bool>({false, false, true}));
}

TEVO7_TEST_GUILESS_MAIN(TestSimGateway)
#include "tst_sim_gateway.moc"
