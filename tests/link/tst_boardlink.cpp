#include "Bytes.h"
#include "TestMain.h"
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The link with a scripted far end: `answer` is fed back after each write,
// either whole or one byte per millisecond.
struct LinkRig
{
    FakeClock clock{1000};
    FakeSerialPort port{clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    QByteArray answer;
    bool bytewise = false;
    int delayMs = 2;

    LinkRig()
    {
        port.open();
        port.onWrite = [this](const QByteArray &) {
            if (bytewise) {
                for (int i = 0; i < answer.size(); ++i)
                    port.feedAt(clock.ms() + quint32(delayMs + i), answer.mid(i, 1));
            } else if (!answer.isEmpty()) {
                port.feedAt(clock.ms() + quint32(delayMs), answer);
            }
        };
    }
    bool exchange(int function, const QByteArray &data, bool report = true, int flags = 0)
    {
        link.sendRequest(1, flags, function, data);
        return bool(link.waitAnswer(100, report));
    }
    // Decoders that complete the exchange and keep what they saw.
    QObject owner;
    QByteArray decoded;
    void decodeFunction(int function)
    {
        link.registerDecoder(&owner, function, [this](const QByteArray &a) {
            decoded = a;
            return Decoded::Complete;
        });
    }
};

// A failed wait lasts its time-out plus the wire time of the request and the
// longest answer at 57600 baud: a few tens of milliseconds at most.
void verifyWaitedFor(quint32 waited, quint32 timeoutMs)
{
    QVERIFY2(waited >= timeoutMs && waited <= timeoutMs + 30,
        qPrintable(QStringLiteral("waited %1 ms for a %2 ms time-out").arg(waited).arg(timeoutMs)));
}

} // namespace

class TestBoardLink : public QObject
{
    Q_OBJECT
private slots:
    void framesByteForByte_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("mode read")
            << 1 << 0x80 << 0x01 << hexBytes("74 FA") << hexBytes("00 01 88 01 74 FA 1A 49");
        QTest::newRow("status read, no data")
            << 1 << 0x80 << 0x03 << QByteArray() << hexBytes("00 01 86 03 14 14");
        QTest::newRow("read command 5")
            << 1 << 0x80 << 0x01 << hexBytes("74 05 00") << hexBytes("00 01 89 01 74 05 00 CB 2B");
        QTest::newRow("address above 255")
            << 999 << 0 << 0x18 << hexBytes("01 FE") << withCrc(hexBytes("03 E7 08 18 01 FE"));
    }
    void framesByteForByte()
    {
        QFETCH(int, address);
        QFETCH(int, flags);
        QFETCH(int, function);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        LinkRig rig;
        rig.link.sendRequest(address, flags, function, data);
        QCOMPARE(rig.port.writes.size(), 1);
        QCOMPARE(spacedHex(rig.port.writes.first()), spacedHex(frame));
    }

    void softwareResetFrame()
    {
        LinkRig rig;
        rig.link.sendRequest(1, 0, 0x02, QByteArray("SWRESET"));
        const QByteArray sent = rig.port.writes.value(0);
        QCOMPARE(sent.size(), 13);
        QCOMPARE(spacedHex(sent.left(4)), QStringLiteral("00 01 0D 02"));
        QCOMPARE(sent.mid(4, 7), QByteArray("SWRESET"));
        QCOMPARE(spacedHex(sent.right(2)), QStringLiteral("14 74"));
    }

    void gatewayEnvelope()
    {
        LinkRig rig;
        rig.link.setGatewayMode(true);
        rig.link.setGatewayAddress(5);
        rig.link.setAddressSource([] { return 1; });
        rig.link.sendRequest(1, 0x80, 0x01, hexBytes("74 FA"));
        QCOMPARE(spacedHex(rig.port.writes.value(0)),
            QStringLiteral("00 05 10 01 82 01 00 01 88 01 74 FA 00 00 02 60"));
    }

    void closedPortSendsNothing()
    {
        LinkRig rig;
        rig.answer = hexBytes("00 01 06 18 94 47");
        QVERIFY(rig.exchange(0x18, hexBytes("01 FE")));
        rig.port.close();
        const quint32 before = rig.clock.ms();
        rig.link.sendRequest(1, 0x80, 0x03, QByteArray());
        QCOMPARE(rig.link.lastFunction(), 0x03);
        QCOMPARE(rig.port.writes.size(), 1);
        QCOMPARE(spacedHex(rig.link.answerBuffer()), QStringLiteral("00 01 06 18 94 47"));
        QVERIFY(!rig.link.waitAnswer(100, true));
        QCOMPARE(rig.clock.ms(), before);
        QVERIFY(rig.prompt.messages.isEmpty());
    }

    void staleInputIsDiscarded()
    {
        LinkRig rig;
        rig.port.feed(hexBytes("00 01 06 18 94 47")); // left over from an earlier exchange
        rig.link.sendRequest(1, 0, 0x18, hexBytes("01 FE"));
        QVERIFY(!rig.link.waitAnswer(100, false));
        QVERIFY(rig.link.answerBuffer().isEmpty());
    }

    void completesWholeOrBytewise_data()
    {
        QTest::addColumn<bool>("bytewise");
        QTest::newRow("one piece") << false;
        QTest::newRow("one byte at a time") << true;
    }
    void completesWholeOrBytewise()
    {
        QFETCH(bool, bytewise);
        LinkRig rig;
        rig.bytewise = bytewise;
        rig.answer = hexBytes("00 01 06 18 94 47");
        const quint32 start = rig.clock.ms();
        QVERIFY(rig.exchange(0x18, hexBytes("01 FE")));
        // Complete on the last byte, not at the time-out.
        QVERIFY(rig.clock.ms() - start < 20);
        QCOMPARE(rig.indicators.linkState(), QString());
    }

    void dispatchesMemoryAnswerToItsDecoder()
    {
        LinkRig rig;
        rig.decodeFunction(0x01);
        rig.answer = hexBytes("00 01 89 01 74 FA 03 49 2E");
        QVERIFY(rig.exchange(0x01, hexBytes("74 FA"), true, 0x80));
        QCOMPARE(spacedHex(rig.decoded), QStringLiteral("00 01 89 01 74 FA 03 49 2E"));
    }

    // Decoders of one function are asked by priority until one takes the
    // answer; one that takes it without completing leaves the wait running;
    // a function nobody registered never completes.
    void decodersByPriority()
    {
        LinkRig rig;
        QStringList asked;
        QObject low, high;
        rig.link.registerDecoder(&low, 0x01, [&](const QByteArray &) {
            asked << QStringLiteral("low");
            return Decoded::Complete;
        });
        rig.link.registerDecoder(
            &high, 0x01,
            [&](const QByteArray &a) {
                asked << QStringLiteral("high");
                // Only the counters answer (length byte 0x9C) is this one's.
                return quint8(a.at(2)) == 0x9C ? Decoded::Complete : Decoded::NotMine;
            },
            1);
        rig.answer = hexBytes("00 01 89 01 74 FA 03 49 2E");
        QVERIFY(rig.exchange(0x01, hexBytes("74 FA"), true, 0x80));
        QCOMPARE(asked, (QStringList{QStringLiteral("high"), QStringLiteral("low")}));

        QObject bootloader;
        int seen = 0;
        rig.link.registerDecoder(&bootloader, 0xC2, [&](const QByteArray &) {
            ++seen;
            return Decoded::Incomplete;
        });
        rig.answer = withCrc(hexBytes("00 01 89 C2 01 01 05"));
        QVERIFY(!rig.exchange(0xC2, hexBytes("01"), false, 0x80));
        QCOMPARE(seen, 1);
        rig.answer = withCrc(hexBytes("00 01 88 03 01 07"));
        QVERIFY(!rig.exchange(0x03, QByteArray(), false, 0x80));
    }

    // Only the answer of the request outstanding completes it: not an answer
    // with another function, nor one that comes after its wait has failed,
    // when nothing is outstanding any more.
    void onlyTheOutstandingRequestsAnswerCompletes()
    {
        LinkRig rig;
        rig.decodeFunction(0x03);
        QObject owner;
        int writeEnables = 0;
        rig.link.registerDecoder(&owner, 0x18, [&](const QByteArray &) {
            ++writeEnables;
            return Decoded::Complete;
        });
        // An identification answer to a write enable.
        rig.answer = withCrc(hexBytes("00 01 88 03 01 07"));
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QVERIFY(rig.decoded.isEmpty());
        QCOMPARE(writeEnables, 0);

        // The identification answers after the wait has given up on it; a
        // poll that looks for an answer afterwards finds none.
        QSignalSpy failed(&rig.link, &BoardLink::waitFailed);
        rig.delayMs = 150;
        QVERIFY(!rig.exchange(0x03, QByteArray(), false, 0x80));
        QCOMPARE(failed.size(), 1);
        rig.clock.advance(100);
        QCOMPARE(rig.link.takeAnswer(), WaitOutcome(WaitOutcome::NoAnswer));
        QVERIFY(rig.decoded.isEmpty());

        // Its own answer, in time, completes it.
        rig.delayMs = 2;
        QVERIFY(rig.exchange(0x03, QByteArray(), false, 0x80));
        QCOMPARE(spacedHex(rig.decoded), spacedHex(rig.answer));
    }

    // ask returns the answer its own test took, asking no decoder; an answer
    // the test leaves is no reply, and a failed wait returns no bytes.
    void askReturnsTheAnswerItsTestTook()
    {
        LinkRig rig;
        rig.decodeFunction(0x01);
        const QByteArray mode = hexBytes("00 01 89 01 74 FA 03 49 2E");
        rig.answer = mode;
        int tested = 0;
        Exchange asked{0x01, 0x80, hexBytes("74 FA")};
        asked.accept = [&](const QByteArray &a) {
            ++tested;
            return quint8(a.at(5)) == 0xFA ? Decoded::Complete : Decoded::NotMine;
        };
        const Reply reply = rig.link.ask(asked);
        QCOMPARE(reply.outcome, WaitOutcome(WaitOutcome::Answered));
        QCOMPARE(spacedHex(reply.answer), spacedHex(mode));
        QCOMPARE(tested, 1);
        QVERIFY(rig.decoded.isEmpty());

        // Another record's answer with the same function: not this reply.
        rig.answer = withCrc(hexBytes("00 01 89 01 74 05 03"));
        const Reply other = rig.link.ask(asked);
        QCOMPARE(other.outcome, WaitOutcome(WaitOutcome::Unexpected));
        QVERIFY(other.answer.isEmpty());
        QVERIFY(rig.decoded.isEmpty());

        // Without a test of its own, the registered decoder decides.
        rig.answer = mode;
        const Reply decoded = rig.link.ask({0x01, 0x80, hexBytes("74 FA")});
        QVERIFY(bool(decoded));
        QCOMPARE(spacedHex(decoded.answer), spacedHex(mode));
        QCOMPARE(spacedHex(rig.decoded), spacedHex(mode));
    }

    // A port that is closed fails the wait at once, and that wait ends the
    // reads waiting for it as any failed wait does.
    void closedPortWaitIsAFailedWait()
    {
        LinkRig rig;
        QSignalSpy failed(&rig.link, &BoardLink::waitFailed);
        rig.port.close();
        rig.link.sendRequest(1, 0x80, 0x01, QByteArray());
        QCOMPARE(rig.link.waitAnswer(100, true), WaitOutcome(WaitOutcome::PortClosed));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).value<WaitOutcome>(), WaitOutcome(WaitOutcome::PortClosed));
    }

    void registrationEndsWithItsOwner()
    {
        LinkRig rig;
        int calls = 0;
        auto owner = std::make_unique<QObject>();
        rig.link.registerDecoder(owner.get(), 0x01, [&](const QByteArray &) {
            ++calls;
            return Decoded::Complete;
        });
        rig.answer = hexBytes("00 01 89 01 74 FA 03 49 2E");
        QVERIFY(rig.exchange(0x01, hexBytes("74 FA"), true, 0x80));
        owner.reset();
        QVERIFY(!rig.exchange(0x01, hexBytes("74 FA"), false, 0x80));
        QCOMPARE(calls, 1);
    }

    // Failures: each ends false after the whole time-out, with its indicators.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("linkState");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<int>("cause");
        QTest::newRow("two answers in one piece")
            << hexBytes("00 01 06 18 94 47 00 01 06 18 94 47") << ""
            << ""
            << "C=0   T=0"
            << "" << 0 << int(WaitOutcome::Unexpected);
        QTest::newRow("part of an answer") << hexBytes("00 01 06 18 94") << ""
                                           << ""
                                           << "C=0   T=0"
                                           << "" << 0 << int(WaitOutcome::Incomplete);
        QTest::newRow("crc error")
            << hexBytes("00 01 06 18 94 46") << "ERRORE COMUNICAZIONE SERIALE (crc)"
            << "ERR COM"
            << "C=1   T=0"
            << "" << 0 << int(WaitOutcome::BadCrc);
        QTest::newRow("refused") << hexBytes("00 01 06 00 94 17") << ""
                                 << ""
                                 << "C=0   T=0"
                                 << "ERRORE COMANDO:" << 1 << int(WaitOutcome::Refused);
        QTest::newRow("busy") << withCrc(hexBytes("00 01 06 FF")) << ""
                              << ""
                              << "C=0   T=0"
                              << "OCCUPATO" << 1 << int(WaitOutcome::Busy);
        QTest::newRow("unknown function") << withCrc(hexBytes("00 01 06 55")) << ""
                                          << ""
                                          << "C=0   T=0"
                                          << "" << 0 << int(WaitOutcome::Unexpected);
    }
    void failures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(QString, linkState);
        QFETCH(QString, counters);
        QFETCH(QString, result);
        QFETCH(int, beeps);
        QFETCH(int, cause);
        LinkRig rig;
        rig.indicators.setStatus(QString());
        QSignalSpy timer1(&rig.indicators, &LinkIndicators::commandResultShown);
        QSignalSpy beeped(&rig.link, &BoardLink::beepRequested);
        QSignalSpy failed(&rig.link, &BoardLink::waitFailed);
        QSignalSpy timedOut(&rig.link, &BoardLink::timeoutReported);
        rig.answer = answer;
        const quint32 start = rig.clock.ms();
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE")));
        QVERIFY(rig.clock.ms() - start >= 100);
        QCOMPARE(rig.indicators.status(), status);
        QCOMPARE(rig.indicators.linkState(), linkState);
        QCOMPARE(rig.indicators.counters(), counters);
        QCOMPARE(rig.indicators.commandResult(), result);
        QCOMPARE(beeped.count(), beeps);
        QCOMPARE(timer1.count(), beeps);
        // Bytes arrived, so no time-out to report.
        QCOMPARE(timedOut.count(), 0);
        // The link reports; it shows and sounds nothing itself.
        QCOMPARE(rig.prompt.beeps, 0);
        QVERIFY(rig.prompt.messages.isEmpty());
        // The wait names what it received instead of the answer.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(int(failed.at(0).at(0).value<WaitOutcome>().kind()), cause);
        if (result == QLatin1String("ERRORE COMANDO:"))
            QCOMPARE(rig.indicators.commandFunction(), QStringLiteral("24"));
        rig.link.clearCommandResult();
        QCOMPARE(rig.indicators.commandResult(), QString());
        QCOMPARE(rig.indicators.commandFunction(), QString());
    }

    void silentTimeoutRuns()
    {
        LinkRig rig;
        for (int i = 1; i <= 10; ++i)
            QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QCOMPARE(rig.indicators.linkState(), QString());
        QCOMPARE(rig.indicators.counters(), QStringLiteral("C=0   T=0"));
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QCOMPARE(rig.indicators.linkState(), QStringLiteral("NO COMM"));
        QCOMPARE(rig.indicators.status(), QStringLiteral("ERRORE COMUNICAZIONE SERIALE (timeout)"));
        QCOMPARE(rig.indicators.counters(), QStringLiteral("C=0   T=1"));
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QCOMPARE(rig.indicators.counters(), QStringLiteral("C=0   T=1"));

        rig.answer = hexBytes("00 01 06 18 94 47");
        QVERIFY(rig.exchange(0x18, hexBytes("01 FE")));
        QCOMPARE(rig.indicators.linkState(), QString());
        QCOMPARE(rig.indicators.status(), QString());
        QCOMPARE(rig.link.consecutiveTimeouts(), 0);

        rig.answer.clear();
        for (int i = 1; i <= 11; ++i)
            QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QCOMPARE(rig.indicators.counters(), QStringLiteral("C=0   T=2"));
    }

    void timeoutMessageOnlyWhenAsked()
    {
        LinkRig rig;
        QSignalSpy failed(&rig.link, &BoardLink::waitFailed);
        QSignalSpy timedOut(&rig.link, &BoardLink::timeoutReported);
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        QCOMPARE(timedOut.count(), 0);
        // Reported within the wait, before it returns; the box is the window
        // layer's to show.
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), true));
        QCOMPARE(timedOut.count(), 1);
        QVERIFY(rig.prompt.messages.isEmpty());
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(0).at(0).value<WaitOutcome>(), WaitOutcome(WaitOutcome::NoAnswer));
    }

    // A healthy board on a slow line: a data block answer spends longer than
    // the 100 ms time-out on the wire, and the wait still takes it whole.
    void slowLineAnswerCompletes_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("gateway");
        QTest::newRow("2400") << QStringLiteral("2400,n,8,1") << false;
        QTest::newRow("4800") << QStringLiteral("4800,n,8,1") << false;
        QTest::newRow("4800 even parity, 2 stop bits") << QStringLiteral("4800,e,8,2") << false;
        QTest::newRow("4800 through the gateway") << QStringLiteral("4800,n,8,1") << true;
        QTest::newRow("57600") << QStringLiteral("57600,n,8,1") << false;
    }
    void slowLineAnswerCompletes()
    {
        QFETCH(QString, settings);
        QFETCH(bool, gateway);
        LinkRig rig;
        rig.port.close();
        rig.port.setSettings(settings);
        rig.port.open();
        rig.decodeFunction(0x01);
        const SerialSettings line = parseSerialSettings(settings);
        const double byteMs = line.bitsPerCharacter() * 1000.0 / line.baud;
        QByteArray answer = withCrc(hexBytes("00 01 C9 01 74 05 FF") + QByteArray(64, '\x5A'));
        if (gateway) {
            rig.link.setGatewayMode(true);
            rig.link.setGatewayAddress(5);
            answer = hexBytes("00 05 51 01 82 01") + answer + hexBytes("00 00");
        }
        QCOMPARE(answer.size() & 0x7F, gateway ? 0x51 : 0x49);
        // The request leaves, the board thinks 20 ms (200 more through the
        // PLC), then the answer comes at the line's pace.
        rig.port.onWrite = [&](const QByteArray &request) {
            const double start
                = rig.clock.ms() + request.size() * byteMs + 20 + (gateway ? 200 : 0);
            for (int i = 0; i < answer.size(); ++i)
                rig.port.feedAt(quint32(start + (i + 1) * byteMs), answer.mid(i, 1));
        };
        rig.link.sendRequest(1, 0x80, 0x01, hexBytes("74 05 01"));
        QVERIFY(rig.link.waitAnswer(100, true, 73));
        QVERIFY(rig.prompt.messages.isEmpty());
        QCOMPARE(rig.decoded.size(), 73);
    }

    void gatewayAnswerIsUnwrappedAndWaitsLonger()
    {
        LinkRig rig;
        rig.link.setGatewayMode(true);
        rig.link.setGatewayAddress(5);
        rig.answer = hexBytes("00 05 10 01 82 01") + hexBytes("00 01 89 01 74 FA 03 49 2E")
            + hexBytes("12 34");
        // Make the envelope's third byte count the whole envelope.
        rig.answer[2] = char(rig.answer.size());
        rig.delayMs = 250; // beyond the board's 100 ms, within the gateway's 300
        rig.decodeFunction(0x01);
        QVERIFY(rig.exchange(0x01, hexBytes("74 FA"), true, 0x80));
        QCOMPARE(spacedHex(rig.decoded), QStringLiteral("00 01 89 01 74 FA 03 49 2E"));

        rig.answer.clear();
        const quint32 start = rig.clock.ms();
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        verifyWaitedFor(rig.clock.ms() - start, 300);
    }

    void asciiAnswersEndAtTheEndCode()
    {
        LinkRig rig;
        rig.link.setProtocol(LinkProtocol::Ascii);
        rig.answer = hexBytes("00 01 06 18 94 47") + QByteArray("\r");
        QVERIFY(rig.exchange(0x18, hexBytes("01 FE")));
        // Without its end character the answer never ends.
        rig.answer = hexBytes("00 01 06 18 94 47");
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        // An end character inside the frame does not cut it short; the one
        // after the whole frame ends it.
        rig.decodeFunction(0x01);
        const QByteArray frame = withCrc(hexBytes("00 01 8A 01 70 00 0D 00"));
        rig.bytewise = true;
        rig.answer = frame + QByteArray("\r");
        QVERIFY(rig.exchange(0x01, hexBytes("70"), false, 0x80));
        QCOMPARE(spacedHex(rig.decoded), spacedHex(frame));
    }

    void clockWrapDoesNotEndTheWait()
    {
        LinkRig rig;
        rig.clock.set(0xFFFFFFF0u);
        QVERIFY(!rig.exchange(0x18, hexBytes("01 FE"), false));
        verifyWaitedFor(rig.clock.ms() - 0xFFFFFFF0u, 100);
        rig.clock.set(0xFFFFFFF0u);
        rig.answer = hexBytes("00 01 06 18 94 47");
        rig.delayMs = 40;
        QVERIFY(rig.exchange(0x18, hexBytes("01 FE")));
    }

    void vanishedPortEndsTheWait()
    {
        LinkRig rig;
        QSignalSpy failed(&rig.link, &BoardLink::waitFailed);
        const quint32 start = rig.clock.ms();
        rig.clock.onAdvance = [&] {
            if (rig.clock.ms() - start >= 10)
                rig.port.vanish();
        };
        rig.link.sendRequest(1, 0, 0x18, hexBytes("01 FE"));
        QCOMPARE(rig.link.waitAnswer(100, true), WaitOutcome(WaitOutcome::PortClosed));
        QCOMPARE(failed.size(), 1);
        QVERIFY(rig.clock.ms() - start < 100);
        QVERIFY(rig.prompt.messages.isEmpty());
    }
};

TEVO7_TEST_GUILESS_MAIN(TestBoardLink)
#include "tst_boardlink.moc"
