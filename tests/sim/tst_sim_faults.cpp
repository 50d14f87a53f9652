// Faults put on the board line's answers on demand.

#include "SimBytes.h"
#include "TestMain.h"

#include <QTest>

using namespace sim;

namespace {
const char *const WriteEnableText = "00 01 08 18 01 FE";
const char *const WriteEnableAnswer = "00 01 06 18 94 47";

// What one answer to a write enable turned out as: a = as usual, s = none,
// b = busy, c = wrong CRC.
QChar outcomeOf(const QByteArray &answer)
{
    if (answer.isEmpty())
        return QLatin1Char('s');
    if (answer == hexBytes(WriteEnableAnswer))
        return QLatin1Char('a');
    if (answer == framed("00 01 06 FF"))
        return QLatin1Char('b');
    if (!crc16Check(answer))
        return QLatin1Char('c');
    return QLatin1Char('?');
}

// The port a line's devices ask to unplug.
class TappedPort : public LinePort
{
public:
    void sendUnprompted(const WireOutput &output) override { sent += output; }
    void unplug() override { ++unplugs; }
    qint32 toolSpeed() const override { return Board::DefaultSpeed; }

    WireOutput sent;
    int unplugs = 0;
};
} // namespace

class TestSimFaults : public QObject
{
    Q_OBJECT
private slots:
    void faultShapesTheAnswer_data();
    void faultShapesTheAnswer();
    void splitAnswerComesByteByByte();
    void oneShotFaultIsUsedUp();
    void persistentFaultLastsUntilCleared();
    void faultsCombine();
    void faultsReachThroughTheGateway();
    void noAnswerLeavesAnswerFaultsPending();
    void namesRoundTrip();
    void delayedFaultWaitsItsRequests_data();
    void delayedFaultWaitsItsRequests();
    void onlyRequestsToTheDevicesCount();
    void waitingFaultsAreDescribedWithWhatIsLeft();
    void vanishUnplugsBeforeAnswering();
    void vanishDropsTheRestOfARead();
};

void TestSimFaults::faultShapesTheAnswer_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("carriedOut");
    QTest::newRow("silence") << Fault::Silence << QByteArray() << false;
    QTest::newRow("busy") << Fault::Busy << framed("00 01 06 FF") << false;
    QTest::newRow("refused") << Fault::Refused << hexBytes("00 01 06 00 94 17") << false;
    QTest::newRow("wrong crc") << Fault::WrongCrc << hexBytes("00 01 06 18 94 1D") << true;
    QTest::newRow("extra bytes") << Fault::ExtraBytes << hexBytes("00 01 06 18 94 47 00 55")
                                 << true;
    QTest::newRow("partial") << Fault::Partial << hexBytes("00 01 06") << true;
    QTest::newRow("double answer")
        << Fault::DoubleAnswer << hexBytes("00 01 06 18 94 47 00 01 06 18 94 47") << true;
}

void TestSimFaults::faultShapesTheAnswer()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, expected);
    QFETCH(bool, carriedOut);
    BoardLine line;
    line.faults().set(fault);
    const WireOutput out = line.handleFrame(framed(WriteEnableText));
    QCOMPARE(spacedHex(joined(out)), spacedHex(expected));
    QVERIFY(out.size() <= 1);
    QCOMPARE(line.board().writeEnabled(), carriedOut);
    if (fault == Fault::WrongCrc)
        QVERIFY(!crc16Check(joined(out)));
}

void TestSimFaults::splitAnswerComesByteByByte()
{
    BoardLine line;
    line.faults().set(Fault::Split);
    const WireOutput out = line.handleFrame(framed(WriteEnableText));
    QCOMPARE(out.size(), 6);
    QCOMPARE(joined(out), hexBytes(WriteEnableAnswer));
    QCOMPARE(out.first().pauseMs, 0);
    for (qsizetype i = 1; i < out.size(); ++i) {
        QCOMPARE(out[i].bytes.size(), 1);
        QCOMPARE(out[i].pauseMs, Faults::SplitPauseMs);
    }
}

void TestSimFaults::oneShotFaultIsUsedUp()
{
    BoardLine line;
    line.faults().set(Fault::Busy, FaultScope::NextAnswer);
    QCOMPARE(answerTo(line, WriteEnableText), framed("00 01 06 FF"));
    QVERIFY(line.faults().isEmpty());
    QCOMPARE(answerTo(line, WriteEnableText), hexBytes(WriteEnableAnswer));
}

void TestSimFaults::persistentFaultLastsUntilCleared()
{
    BoardLine line;
    line.faults().set(Fault::Silence, FaultScope::UntilCleared);
    for (int i = 0; i < 3; ++i)
        QVERIFY(answerTo(line, WriteEnableText).isEmpty());
    line.faults().clearAll();
    QCOMPARE(answerTo(line, WriteEnableText), hexBytes(WriteEnableAnswer));
}

void TestSimFaults::faultsCombine()
{
    BoardLine line;
    line.faults().set(Fault::Refused);
    line.faults().set(Fault::DoubleAnswer);
    line.faults().set(Fault::Split);
    const WireOutput out = line.handleFrame(framed(WriteEnableText));
    QCOMPARE(out.size(), 12);
    QCOMPARE(joined(out), hexBytes("00 01 06 00 94 17 00 01 06 00 94 17"));
    QVERIFY(line.faults().isEmpty());
}

void TestSimFaults::faultsReachThroughTheGateway()
{
    BoardLine line;
    line.faults().set(Fault::WrongCrc);
    line.faults().set(Fault::Split);
    const QByteArray envelope = hexBytes("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60");
    const WireOutput out = line.handleFrame(envelope);
    // The board's own answer is spoilt inside an envelope that is itself intact.
    const QByteArray all = joined(out);
    QCOMPARE(all.size(), 17);
    QVERIFY(crc16Check(all));
    const QByteArray inner = all.mid(6, 9);
    QCOMPARE(inner.left(7), hexBytes("00 01 89 01 74 FA 03"));
    QVERIFY(!crc16Check(inner));
    QCOMPARE(out.first().pauseMs, VarnelGateway::DefaultDelayMs);
    QCOMPARE(out.size(), 17);
}

void TestSimFaults::noAnswerLeavesAnswerFaultsPending()
{
    BoardLine line;
    line.faults().set(Fault::WrongCrc);
    QVERIFY(answerTo(line, hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74")).isEmpty());
    QVERIFY(line.faults().isActive(Fault::WrongCrc));
    QVERIFY(!crc16Check(answerTo(line, WriteEnableText)));
}

void TestSimFaults::namesRoundTrip()
{
    for (const QString &name : Faults::names()) {
        const std::optional<Fault> f = Faults::fromName(name);
        QVERIFY2(f, qPrintable(name));
        QCOMPARE(Faults::name(*f), name);
    }
    QCOMPARE(Faults::fromName(QStringLiteral("VANISH")), std::optional<Fault>(Fault::Vanish));
    QVERIFY(!Faults::fromName(QStringLiteral("gremlins")));
}

void TestSimFaults::delayedFaultWaitsItsRequests_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<FaultScope>("scope");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("outcomes");
    QTest::newRow("silent once, after 2")
        << Fault::Silence << FaultScope::NextAnswer << 2 << "aasaa";
    QTest::newRow("silent for good, after 2")
        << Fault::Silence << FaultScope::UntilCleared << 2 << "aasss";
    QTest::newRow("busy once, after 1") << Fault::Busy << FaultScope::NextAnswer << 1 << "abaaa";
    QTest::newRow("wrong CRC for good, after 4")
        << Fault::WrongCrc << FaultScope::UntilCleared << 4 << "aaaac";
    QTest::newRow("after 0 is the next answer")
        << Fault::Silence << FaultScope::NextAnswer << 0 << "saaaa";
}

void TestSimFaults::delayedFaultWaitsItsRequests()
{
    QFETCH(Fault, fault);
    QFETCH(FaultScope, scope);
    QFETCH(int, after);
    QFETCH(QString, outcomes);
    BoardLine line;
    // Requests before the fault is set do not count.
    answerTo(line, WriteEnableText);
    line.faults().set(fault, scope, after);
    QString seen;
    for (int i = 0; i < outcomes.size(); ++i)
        seen += outcomeOf(answerTo(line, WriteEnableText));
    QCOMPARE(seen, outcomes);
}

// Frames for other addresses, and bytes that make no frame, reach no device.
void TestSimFaults::onlyRequestsToTheDevicesCount()
{
    BoardLine line;
    line.faults().set(Fault::Silence, FaultScope::NextAnswer, 1);
    QVERIFY(line.receive(framed("00 02 08 18 01 FE") + hexBytes("12 34"), 0).isEmpty());
    QCOMPARE(outcomeOf(answerTo(line, WriteEnableText)), QLatin1Char('a'));
    // A request to the PLC counts as well as one to the board.
    line.faults().set(Fault::Silence, FaultScope::NextAnswer, 1);
    QVERIFY(!answerTo(line, "00 05 08 FE 01 01").isEmpty());
    QCOMPARE(outcomeOf(answerTo(line, WriteEnableText)), QLatin1Char('s'));
}

void TestSimFaults::waitingFaultsAreDescribedWithWhatIsLeft()
{
    BoardLine line;
    Faults &faults = line.faults();
    faults.set(Fault::Silence, FaultScope::UntilCleared, 2);
    faults.set(Fault::Busy);
    QCOMPARE(faults.describe(),
        QStringLiteral("silence (until cleared, after 2 more requests), busy (next answer)"));
    QVERIFY(faults.isSet(Fault::Silence) && !faults.isActive(Fault::Silence));
    answerTo(line, WriteEnableText);
    QCOMPARE(faults.describe(), QStringLiteral("silence (until cleared, after 1 more request)"));
    answerTo(line, WriteEnableText);
    QCOMPARE(faults.describe(), QStringLiteral("silence (until cleared)"));
    QVERIFY(answerTo(line, WriteEnableText).isEmpty());
}

// The port goes at the request, which the board never sees.
void TestSimFaults::vanishUnplugsBeforeAnswering()
{
    BoardLine line;
    TappedPort port;
    line.attach(&port);
    line.faults().set(Fault::Vanish, FaultScope::NextAnswer, 1);
    QCOMPARE(outcomeOf(answerTo(line, WriteEnableText)), QLatin1Char('a'));
    QCOMPARE(port.unplugs, 0);
    answerTo(line, "00 01 08 18 01 FF");
    QCOMPARE(port.unplugs, 1);
    QVERIFY(line.exchanges().last().answer.isEmpty());
    QVERIFY(line.board().writeEnabled());
    QVERIFY(!line.faults().isSet(Fault::Vanish));
    QCOMPARE(outcomeOf(answerTo(line, WriteEnableText)), QLatin1Char('a'));
    QCOMPARE(port.unplugs, 1);
}

void TestSimFaults::vanishDropsTheRestOfARead()
{
    BoardLine line;
    TappedPort port;
    line.attach(&port);
    line.faults().set(Fault::Vanish);
    const QByteArray twoRequests = framed(WriteEnableText) + framed("00 01 09 01 74 FA 05");
    QVERIFY(line.receive(twoRequests, 0).isEmpty());
    QCOMPARE(port.unplugs, 1);
    QCOMPARE(line.exchanges().size(), 1);
    QVERIFY(!line.board().writeEnabled());
    QCOMPARE(line.board().mode(), Board::DefaultMode);
    QCOMPARE(line.assembler().pendingBytes(), 0);
}

TEVO7_TEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
