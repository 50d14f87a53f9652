#include "Bytes.h"
#include "ReceiverMetaTypes.h"
#include "TestMain.h"
#include "crc16/Crc16.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "protocol/CaptureDecoder.h"
#include "receiver/ReceiverLink.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A capture packet: run bytes, declared count, carrier, "END".
QByteArray packet(const QByteArray &runs, int declared, int carrier)
{
    QByteArray p = runs;
    p.append(char(declared & 0xFF));
    p.append(char(declared >> 8));
    p.append(char(carrier));
    p.append("END");
    return p;
}

QByteArray packet(const QByteArray &runs, int carrier = 38)
{
    return packet(runs, int(runs.size()), carrier);
}

const QByteArray workedExample = hexBytes("85 03 64 03 00 26 45 4E 44");

struct Rig
{
    FakeClock clock;
    FakeSerialPort port{clock};
    ReceiverLink link{port, clock};
    QSignalSpy started{&link, &ReceiverLink::packetStarted};
    QSignalSpy bytes{&link, &ReceiverLink::byteReceived};
    QSignalSpy decoded{&link, &ReceiverLink::captureDecoded};
    QSignalSpy status{&link, &ReceiverLink::linkStatus};
    QSignalSpy refused{&link, &ReceiverLink::captureRefused};

    Rig() { port.open(); }

    void poll(const QByteArray &bytes)
    {
        port.feed(bytes);
        link.pollReceiver();
    }
    QStringList frames() const
    {
        QStringList out;
        for (const QList<QVariant> &args : decoded)
            out << args.at(0).value<DecodedCapture>().frameText();
        return out;
    }
    QList<CaptureRefusal> refusals() const
    {
        QList<CaptureRefusal> out;
        for (const QList<QVariant> &args : refused)
            out << args.at(0).value<CaptureRefusal>();
        return out;
    }
    QString lastStatus() const
    {
        return status.isEmpty() ? QStringLiteral("<none>") : status.last().at(0).toString();
    }
};

} // namespace

Q_DECLARE_METATYPE(DecodedCapture)
Q_DECLARE_METATYPE(ReceiverAnswer)

class TestReceiverLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<DecodedCapture>();
        qRegisterMetaType<CaptureRefusal>();
    }

    void decodesPackets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("carrier");

        QTest::newRow("worked example") << workedExample << true << "F8" << 38;
        QTest::newRow("more run bytes than declared")
            << packet(hexBytes("85 03"), 1, 36) << false << QString() << 0;
        QTest::newRow("fewer run bytes than declared")
            << packet(hexBytes("85 03"), 3, 36) << false << QString() << 0;
        QTest::newRow("declared count's high byte")
            << packet(hexBytes("85 03"), 0x102, 36) << false << QString() << 0;
        QTest::newRow("only idle fill") << packet(hexBytes("64 64")) << true << "00" << 38;
        QTest::newRow("only the trailer") << packet(QByteArray()) << true << "00" << 38;
        QTest::newRow("empty runs emit nothing")
            << packet(hexBytes("00 88 80 08")) << true << "FF00" << 38;
        QTest::newRow("idle fill kept inside the runs")
            << packet(hexBytes("81 64 81 64")) << true << QString("8" + QString(24, '0') + "4")
            << 38;
        QTest::newRow("frame starting idle, padded")
            << packet(hexBytes("02 83"), 40) << true << "38" << 40;
        QTest::newRow("longest runs") << packet(hexBytes("FF 7F")) << true
                                      << QString(30, 'F') + "FE" + QString(32, '0') << 38;
        QTest::newRow("shorter than its trailer")
            << hexBytes("03 00 26 45 4E 44").mid(1) << false << QString() << 0;
    }
    void decodesPackets()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, decodes);
        const std::optional<DecodedCapture> capture = decodeCapture(packet);
        QCOMPARE(capture.has_value(), decodes);
        if (!decodes)
            return;
        QFETCH(QString, frame);
        QFETCH(int, carrier);
        QCOMPARE(capture->frameText(), frame);
        QCOMPARE(capture->frameLength(), int(frame.size() / 2));
        QCOMPARE(capture->carrierKHz, carrier);
    }

    // Bytes before the runs the packet declares: noise when they could not
    // begin the capture, else runs the packet did not count.
    void bytesBeforeThePacket_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("frame");

        QTest::newRow("a run of no samples") << hexBytes("00 55") << workedExample << true << "F8";
        QTest::newRow("a run of no samples among runs")
            << hexBytes("55 AA 00 FF 12") << workedExample << true << "F8";
        QTest::newRow("one level twice, the first run not full")
            << hexBytes("05 05") << workedExample << true << "F8";
        QTest::newRow("before a packet of no runs")
            << hexBytes("80") << packet(QByteArray()) << true << "00";
        QTest::newRow("a run that could come first")
            << hexBytes("05") << workedExample << false << QString();
        QTest::newRow("a full run its first run goes on with")
            << hexBytes("FF") << workedExample << false << QString();
        QTest::newRow("idle fill, then idle")
            << hexBytes("64 05") << workedExample << false << QString();
        QTest::newRow("a level going on into its first run")
            << hexBytes("81") << workedExample << true << "F8";
    }
    void bytesBeforeThePacket()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, packet);
        QFETCH(bool, decodes);
        const std::optional<DecodedCapture> capture = decodeCapture(before + packet);
        QCOMPARE(capture.has_value(), decodes);
        if (!decodes)
            return;
        QFETCH(QString, frame);
        QCOMPARE(capture->frameText(), frame);
        QCOMPARE(capture->noiseBytes, int(before.size()));
        // What the packet alone gives.
        QCOMPARE(capture->frame, decodeCapture(packet)->frame);
    }

    void timeoutRegisterRequests_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("100 ms") << 100.0 << hexBytes("00 01 08 01 6F 0A C2 56");
        QTest::newRow("15 ms: half to even") << 15.0 << withCrc(hexBytes("00 01 08 01 6F 02"));
        QTest::newRow("25 ms: half to even") << 25.0 << withCrc(hexBytes("00 01 08 01 6F 02"));
        QTest::newRow("10 ms") << 10.0 << withCrc(hexBytes("00 01 08 01 6F 01"));
        QTest::newRow("2500 ms") << 2500.0 << withCrc(hexBytes("00 01 08 01 6F FA"));
    }
    void timeoutRegisterRequests()
    {
        QFETCH(double, ms);
        QFETCH(QByteArray, request);
        Rig rig;
        QCOMPARE(rig.link.writeReceiverTimeout(ms), ReceiverAnswer::NoAnswer);
        QCOMPARE(rig.port.writes, QList<QByteArray>{request});
        // Nothing came back within the time-out.
        QCOMPARE(rig.lastStatus(), QStringLiteral("NO ANSWER"));
        QVERIFY(rig.clock.ms() >= quint32(ReceiverLink::exchangeTimeoutMs));
    }

    void readsTheTimeoutBack()
    {
        Rig rig;
        // Bytes of an unpolled capture are dropped by the request.
        rig.port.feed(hexBytes("85 03"));
        rig.port.onWrite = [&rig](const QByteArray &) {
            const QByteArray answer = withCrc(hexBytes("00 01 88 01 6F 19"));
            rig.port.feedAt(rig.clock.ms() + 3, answer.left(3));
            rig.port.feedAt(rig.clock.ms() + 5, answer.mid(3));
        };
        const std::optional<int> read = rig.link.readReceiverTimeout();
        QCOMPARE(rig.port.writes, QList<QByteArray>{hexBytes("00 01 87 01 6F 19 0E")});
        QCOMPARE(read, std::optional<int>(250));
        QCOMPARE(rig.lastStatus(), QString());
        QVERIFY(rig.clock.ms() < 50);
        // The dropped capture bytes never reach the poll.
        rig.link.pollReceiver();
        QCOMPARE(rig.bytes.size(), 0);
    }

    void answersThatEndTheWait_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<ReceiverAnswer>("outcome");
        using A = ReceiverAnswer;
        QTest::newRow("spoilt CRC")
            << hexBytes("00 01 88 01 6F 19 00 00") << "CRC ERROR" << A::BadCrc;
        QTest::newRow("write acknowledged")
            << withCrc(hexBytes("00 01 08 01 6F 0A")) << QString() << A::Answered;
        QTest::newRow("another register")
            << withCrc(hexBytes("00 01 88 01 70 0A")) << QString() << A::Answered;
        QTest::newRow("incomplete: silent time-out")
            << hexBytes("00 01 88 01 6F") << "<none>" << A::Incomplete;
        QTest::newRow("longer than announced: silent time-out")
            << withCrc(hexBytes("00 01 86 01 6F 0A")) << "<none>" << A::Incomplete;
    }
    // None of them is the register read back.
    void answersThatEndTheWait()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(ReceiverAnswer, outcome);
        Rig rig;
        rig.port.onWrite
            = [&rig, answer](const QByteArray &) { rig.port.feedAt(rig.clock.ms() + 2, answer); };
        QCOMPARE(rig.link.readReceiverTimeout(), std::nullopt);
        QCOMPARE(rig.lastStatus(), status);
        QCOMPARE(rig.link.writeReceiverTimeout(100), outcome);
    }

    void closedPortSendsAndPollsNothing()
    {
        Rig rig;
        rig.port.close();
        QCOMPARE(rig.link.readReceiverTimeout(), std::nullopt);
        QCOMPARE(rig.link.writeReceiverTimeout(100), ReceiverAnswer::PortClosed);
        rig.port.feed(workedExample);
        rig.link.pollReceiver();
        QVERIFY(rig.port.writes.isEmpty());
        QVERIFY(rig.status.isEmpty());
        QVERIFY(rig.started.isEmpty());
        QCOMPARE(rig.clock.ms(), 0u);
    }

    void waitSurvivesTheClockWrap()
    {
        Rig rig;
        rig.clock.set(0xFFFFFFF0u);
        rig.link.readReceiverTimeout();
        QCOMPARE(rig.lastStatus(), QStringLiteral("NO ANSWER"));
        const quint32 waited = rig.clock.ms() - 0xFFFFFFF0u;
        QVERIFY2(waited >= 100 && waited < 200, qPrintable(QString::number(waited)));
    }

    void portVanishingEndsTheWait()
    {
        Rig rig;
        rig.port.onWrite = [&rig](const QByteArray &) { rig.port.vanish(); };
        QCOMPARE(rig.link.writeReceiverTimeout(100), ReceiverAnswer::PortClosed);
        QVERIFY(rig.clock.ms() < 100);
        QVERIFY(rig.status.isEmpty());
    }

    void assemblesTheWorkedExample()
    {
        Rig rig;
        rig.poll(workedExample);
        QCOMPARE(rig.started.size(), 1);
        QCOMPARE(rig.bytes.size(), 9);
        QCOMPARE(rig.bytes.last().at(1).toInt(), 9);
        QCOMPARE(rig.frames(), QStringList{"F8"});
        const auto capture = rig.decoded.first().at(0).value<DecodedCapture>();
        QCOMPARE(capture.carrierKHz, 38);
        QCOMPARE(capture.frameLength(), 1);
        QCOMPARE(rig.link.captureCount(), 0);
        // The packet's size stays shown after it completed.
        QCOMPARE(rig.link.receivedCount(), 9);
        QCOMPARE(rig.lastStatus(), QString());
    }

    void packetsSplitOverPolls()
    {
        Rig rig;
        rig.poll(workedExample.left(2));
        rig.poll(workedExample.mid(2, 5));
        QCOMPARE(rig.frames(), QStringList{});
        rig.poll(workedExample.mid(7));
        QCOMPARE(rig.frames(), QStringList{"F8"});
        // The fields were cleared once, at the first byte.
        QCOMPARE(rig.started.size(), 1);
        QCOMPARE(rig.link.receivedCount(), 9);
        // A quiet poll changes nothing.
        rig.link.pollReceiver();
        QCOMPARE(rig.started.size(), 1);
    }

    void twoPacketsInOneRead()
    {
        Rig rig;
        const QByteArray second = packet(hexBytes("02 83"), 40);
        rig.poll(workedExample + second);
        QCOMPARE(rig.frames(), (QStringList{"F8", "38"}));
        QCOMPARE(rig.started.size(), 2);
        QCOMPARE(rig.link.receivedCount(), second.size());
    }

    void endInsideTheRunsEndsThePacketThere()
    {
        Rig rig;
        // 0x45 0x4E 0x44 as run bytes: the packet ends at them and is short of its
        // declared count; the rest of the read is dropped.
        rig.poll(packet(hexBytes("85 03 85 03 45 4E 44 03")));
        QCOMPARE(rig.frames(), QStringList{});
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::Unreadable});
        QCOMPARE(rig.link.captureCount(), 0);
        rig.poll(workedExample);
        QCOMPARE(rig.frames(), QStringList{"F8"});
    }

    void declaredTooLargeDropsTheRestOfTheRead()
    {
        Rig rig;
        rig.poll(packet(hexBytes("85 03"), 5, 38) + workedExample);
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::Unreadable});
        QCOMPARE(rig.frames(), QStringList{});
        QCOMPARE(rig.link.captureCount(), 0);
    }

    void overlongPacketIsAbandoned_data()
    {
        QTest::addColumn<int>("firstPiece");
        QTest::newRow("in one read") << 4000;
        QTest::newRow("past the buffer in its second read") << 2000;
        QTest::newRow("exactly full") << 2999;
    }
    void overlongPacketIsAbandoned()
    {
        QFETCH(int, firstPiece);
        Rig rig;
        QByteArray runs;
        for (int i = 0; i < 4000; ++i)
            runs.append(char(i % 2 ? 0x05 : 0x85));
        const QByteArray overlong = packet(runs);
        rig.poll(overlong.left(firstPiece));
        rig.poll(overlong.mid(firstPiece));
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::TooLong});
        // Nothing of it is ever taken for a command, not even its tail.
        QCOMPARE(rig.frames(), QStringList{});
        QCOMPARE(rig.link.captureCount(), 0);
        rig.poll(workedExample);
        QCOMPARE(rig.frames(), QStringList{"F8"});
        QCOMPARE(rig.refused.size(), 1);
    }

    void largestPacketFits()
    {
        Rig rig;
        QByteArray runs;
        for (int i = 0; i < 2993; ++i)
            runs.append(char(i % 2 ? 0x01 : 0x81));
        const QByteArray largest = packet(runs);
        QCOMPARE(largest.size(), 2999);
        rig.poll(largest);
        QVERIFY(rig.refused.isEmpty());
        QCOMPARE(rig.frames().size(), 1);
        QCOMPARE(rig.frames().first().size(), (2993 + 7) / 8 * 2);
    }

    // A packet of exactly 3000 bytes: its last byte is the one past the
    // buffer, and the packet after it is taken without a quiet poll between.
    void packetEndingPastTheBuffer_data()
    {
        QTest::addColumn<bool>("sameRead");
        QTest::newRow("next packet in the same read") << true;
        QTest::newRow("next packet in the next read") << false;
    }
    void packetEndingPastTheBuffer()
    {
        QFETCH(bool, sameRead);
        Rig rig;
        QByteArray runs;
        for (int i = 0; i < 2994; ++i)
            runs.append(char(i % 2 ? 0x05 : 0x85));
        const QByteArray full = packet(runs);
        QCOMPARE(full.size(), 3000);
        if (sameRead) {
            rig.poll(full + workedExample);
        } else {
            rig.poll(full);
            rig.poll(workedExample);
        }
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::TooLong});
        QCOMPARE(rig.frames(), QStringList{"F8"});
    }

    void quietLineEndsAnAbandonedPacket()
    {
        Rig rig;
        // Noise with no "END": once a poll finds the line quiet, a new packet starts.
        rig.poll(QByteArray(3100, '\x11'));
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::TooLong});
        rig.link.pollReceiver();
        rig.poll(workedExample);
        QCOMPARE(rig.frames(), QStringList{"F8"});
    }

    void clearAbandonsThePacketInProgress()
    {
        Rig rig;
        rig.poll(workedExample.left(3));
        rig.link.clearCapture();
        QCOMPARE(rig.link.receivedCount(), 0);
        // The rest arrives as a packet of its own, checked like any other.
        rig.poll(workedExample.mid(3));
        QCOMPARE(rig.started.size(), 2);
        QCOMPARE(rig.refusals(), QList<CaptureRefusal>{CaptureRefusal::Unreadable});
        QCOMPARE(rig.frames(), QStringList{});
    }
};

TEVO7_TEST_GUILESS_MAIN(TestReceiverLink)
#include "tst_receiver_link.moc"
