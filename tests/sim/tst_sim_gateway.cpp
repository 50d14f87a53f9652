// The Varnel PLC in front of the board: envelopes in, forwarded answers out.

#include "SimBytes.h"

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
    void gatewayOffIgnoresThePlcAddress();
    void runStopIsRecorded();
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

void TestSimGateway::runStopIsRecorded()
{
    BoardLine line;
    QCOMPARE(answerTo(line, "00 05 08 FE 01 00"), framed("00 05 08 FE 01 00"));
    QCOMPARE(answerTo(line, "00 05 08 FE 01 01"), framed("00 05 08 FE 01 01"));
    QVERIFY(answerTo(line, "00 05 08 FE 02 01").isEmpty());
    QCOMPARE(line.gateway().runModeCommands(), QList<bool>({false, true}));
    QCOMPARE(line.gateway().isRunning(), std::optional<bool>(true));
    // Run/stop is for the PLC; the board knows no function 0xFE.
    QCOMPARE(answerTo(line, "00 01 08 FE 01 00"), hexBytes("00 01 06 00 94 17"));
}

QTEST_GUILESS_MAIN(TestSimGateway)
#include "tst_sim_gateway.moc"
