// Requests on the board line routed by the program the board runs: its
// application, or after a reset into it, its bootloader.

#include "SimBytes.h"
#include "TestMain.h"

#include <QTest>

using namespace sim;

namespace {

const QByteArray ResetRequest = hexBytes("00 01 0D 02 53 57 52 45 53 45 54 14 74");
const char *const ModeReadText = "00 01 88 01 74 FA";
const char *const VersionReadText = "00 01 87 C2 01";

// Stands in for the board's own bootloader: answers every request with
// its function, its first data byte and version 1.05, and keeps what it was
// handed.
class StandInBootloader : public Device
{
public:
    QString name() const override { return QStringLiteral("bootloader"); }
    std::optional<QByteArray> handleRequest(const QByteArray &request) override
    {
        heard << request;
        return frame::build(frame::address(request), true, frame::function(request),
            frame::payload(request).left(1) + "\x01\x05");
    }
    QString describeRequest(const QByteArray &) const override { return QStringLiteral("heard"); }

    QList<QByteArray> heard;
};

BoardLine &resetIntoBootloader(BoardLine &line)
{
    line.board().setProgramAfterReset(Board::Program::Bootloader);
    answerTo(line, ResetRequest);
    return line;
}

} // namespace

class TestSimRouting : public QObject
{
    Q_OBJECT
private slots:
    void plainResetRestartsTheApplication();
    void withoutABootloaderItsRequestsGoUnanswered();
    void bootloaderAnswersWhileItRuns();
    void bootloaderIsReachedThroughTheGateway();
    void unansweredRequestsLeaveAnswerFaultsPending();
    void applicationAnswersAgainWhenItRuns();
    void boardsOnOneBusAnswerAtTheirOwnAddresses();
};

void TestSimRouting::plainResetRestartsTheApplication()
{
    BoardLine line;
    QVERIFY(answerTo(line, ResetRequest).isEmpty());
    QCOMPARE(line.board().program(), Board::Program::Application);
    QCOMPARE(answerTo(line, ModeReadText), framed("00 01 89 01 74 FA 03"));
}

void TestSimRouting::withoutABootloaderItsRequestsGoUnanswered()
{
    BoardLine line;
    line.setBootloader(nullptr);
    line.board().setSpeed(19200);
    resetIntoBootloader(line);
    QCOMPARE(line.board().program(), Board::Program::Bootloader);
    // The bootloader talks at its own speed, not the application's.
    QCOMPARE(line.speed(), 57600);

    QVERIFY(answerTo(line, VersionReadText).isEmpty());
    QVERIFY(answerTo(line, ModeReadText).isEmpty());
    const QList<Exchange> seen = line.exchanges();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].route, Exchange::Route::Board);
    QCOMPARE(seen[1].route, Exchange::Route::Bootloader);
    QCOMPARE(seen[1].request, framed(VersionReadText));
    QCOMPARE(seen[2].route, Exchange::Route::Bootloader);
}

void TestSimRouting::bootloaderAnswersWhileItRuns()
{
    BoardLine line;
    StandInBootloader bootloader;
    line.setBootloader(&bootloader);
    // Not while the application runs: it refuses the bootloader's function.
    QCOMPARE(answerTo(line, VersionReadText), hexBytes("00 01 06 00 94 17"));
    QVERIFY(bootloader.heard.isEmpty());

    resetIntoBootloader(line);
    QCOMPARE(answerTo(line, VersionReadText), framed("00 01 89 C2 01 01 05"));
    QCOMPARE(bootloader.heard, QList<QByteArray>{framed(VersionReadText)});
    // Requests to other addresses stay ignored.
    QVERIFY(answerTo(line, "00 02 87 C2 01").isEmpty());
    QCOMPARE(bootloader.heard.size(), 1);
}

void TestSimRouting::bootloaderIsReachedThroughTheGateway()
{
    BoardLine line;
    StandInBootloader bootloader;
    line.setBootloader(&bootloader);
    resetIntoBootloader(line);
    // Version request wrapped for the PLC at address 5.
    const QByteArray answer = answerTo(line, "00 05 0F 01 82 01 00 01 87 C2 01 00 00");
    QCOMPARE(answer, withCrc(hexBytes("00 05 11 01 82 01") + framed("00 01 89 C2 01 01 05")));
    QCOMPARE(bootloader.heard, QList<QByteArray>{framed(VersionReadText)});
    QCOMPARE(line.exchanges().last().route, Exchange::Route::Gateway);
}

// With nothing there to answer, the faults meant for an answer wait for one.
void TestSimRouting::unansweredRequestsLeaveAnswerFaultsPending()
{
    BoardLine line;
    line.setBootloader(nullptr);
    resetIntoBootloader(line);
    line.faults().set(Fault::Busy);
    QVERIFY(answerTo(line, VersionReadText).isEmpty());
    QVERIFY(line.faults().isActive(Fault::Busy));
}

void TestSimRouting::applicationAnswersAgainWhenItRuns()
{
    BoardLine line;
    StandInBootloader bootloader;
    line.setBootloader(&bootloader);
    resetIntoBootloader(line);
    line.board().setProgram(Board::Program::Application);
    QCOMPARE(answerTo(line, ModeReadText), framed("00 01 89 01 74 FA 03"));
    QVERIFY(bootloader.heard.isEmpty());
    QCOMPARE(line.speed(), Board::DefaultSpeed);
}

// A bench with several boards on one wire: each answers its own address,
// directly and through the PLC; an address nobody has stays silent.
void TestSimRouting::boardsOnOneBusAnswerAtTheirOwnAddresses()
{
    BoardLine line;
    QVERIFY(line.addBusBoard(7));
    QVERIFY(line.addBusBoard(300));
    QVERIFY(!line.addBusBoard(7));
    QVERIFY(!line.addBusBoard(1)); // the main board's
    QVERIFY(!line.addBusBoard(1000));
    QCOMPARE(line.busAddresses(), (QList<quint16>{7, 300}));
    line.busBoard(300)->setMode(5);

    QCOMPARE(answerTo(line, ModeReadText), framed("00 01 89 01 74 FA 03"));
    QCOMPARE(answerTo(line, "00 07 88 01 74 FA"), framed("00 07 89 01 74 FA 03"));
    QCOMPARE(answerTo(line, "01 2C 88 01 74 FA"), framed("01 2C 89 01 74 FA 05"));
    QVERIFY(answerTo(line, "00 08 88 01 74 FA").isEmpty());

    const QByteArray envelope
        = withCrc(hexBytes("00 05 10 01 82 01") + framed("00 07 88 01 74 FA"));
    QCOMPARE(answerTo(line, envelope),
        withCrc(hexBytes("00 05 11 01 82 01") + framed("00 07 89 01 74 FA 03")));

    QVERIFY(line.removeBusBoard(7));
    QVERIFY(answerTo(line, "00 07 88 01 74 FA").isEmpty());
}

TEVO7_TEST_GUILESS_MAIN(TestSimRouting)
#include "tst_sim_routing.moc"
