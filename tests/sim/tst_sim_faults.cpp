// Faults put on the board line's answers on demand.

#include "SimBytes.h"

#include <QTest>

using namespace sim;

namespace {
const char *const WriteEnable = "00 01 08 18 01 FE";
const char *const WriteEnableAnswer = "00 01 06 18 94 47";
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
    const WireOutput out = line.handleFrame(framed(WriteEnable));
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
    const WireOutput out = line.handleFrame(framed(WriteEnable));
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
    QCOMPARE(answerTo(line, WriteEnable), framed("00 01 06 FF"));
    QVERIFY(line.faults().isEmpty());
    QCOMPARE(answerTo(line, WriteEnable), hexBytes(WriteEnableAnswer));
}

void TestSimFaults::persistentFaultLastsUntilCleared()
{
    BoardLine line;
    line.faults().set(Fault::Silence, FaultScope::UntilCleared);
    for (int i = 0; i < 3; ++i)
        QVERIFY(answerTo(line, WriteEnable).isEmpty());
    line.faults().clearAll();
    QCOMPARE(answerTo(line, WriteEnable), hexBytes(WriteEnableAnswer));
}

void TestSimFaults::faultsCombine()
{
    BoardLine line;
    line.faults().set(Fault::Refused);
    line.faults().set(Fault::DoubleAnswer);
    line.faults().set(Fault::Split);
    const WireOutput out = line.handleFrame(framed(WriteEnable));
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
    QVERIFY(!crc16Check(answerTo(line, WriteEnable)));
}

void TestSimFaults::namesRoundTrip()
{
    for (const QString &name : Faults::names()) {
        const std::optional<Fault> f = Faults::fromName(name);
        QVERIFY2(f, qPrintable(name));
        QCOMPARE(Faults::name(*f), name);
    }
    QVERIFY(!Faults::fromName(QStringLiteral("vanish")));
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
