#include "TestMain.h"
#include "ir/IrProtocol.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(IrProtocol)

class TestIrProtocol : public QObject
{
    Q_OBJECT
private slots:
    void codeNumbersAsManualsWriteThem_data();
    void codeNumbersAsManualsWriteThem();
    void encodesPublishedTimings_data();
    void encodesPublishedTimings();
    void roundTrip_data();
    void roundTrip();
    void survivesReceiverDistortion_data();
    void survivesReceiverDistortion();
    void decodesAFrameCutAfterItsLastMark_data();
    void decodesAFrameCutAfterItsLastMark();
    void repeats();
    void unknownSignalAnalysed();
    void refusesCodesTheProtocolCannotCarry_data();
    void refusesCodesTheProtocolCannotCarry();
    void names();
};

void TestIrProtocol::encodesPublishedTimings_data()
{
    QTest::addColumn<IrProtocol>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<QList<int>>("start"); // the first durations, as published
    QTest::addColumn<int>("count"); // durations in the signal, the gap included
    QTest::addColumn<qint64>("total"); // -1: not fixed by a period

    // 9 ms, 4.5 ms, then address 0x04 least significant bit first: 0, 0, 1.
    QTest::newRow("NEC") << IrProtocol::Nec << 0x04u << 0x08u << 38000
                         << QList<int>{9000, 4500, 563, 562, 563, 562, 563, 1687} << 68
                         << qint64(108000);
    // Address bytes 0x34 0x12 as they are, no complement.
    QTest::newRow("NECext") << IrProtocol::NecExt << 0x1234u << 0x56u << 38000
                            << QList<int>{9000, 4500, 563, 562, 563, 562, 563, 1687, 563, 562} << 68
                            << qint64(108000);
    // Start bits 1 1, toggle 0, address 00000, command 010000, 889 us halves.
    QTest::newRow("RC5 0/16") << IrProtocol::Rc5 << 0u << 16u << 36000
                              << QList<int>{889, 889, 1778, 889, 889, 889, 889, 889, 889, 889, 889,
                                     889, 889, 889, 889, 1778, 1778, 889, 889, 889, 889, 889, 889}
                              << 24 << qint64(113778);
    // Leader 2666/889, start bit 1, mode 000, toggle 0 (double length).
    QTest::newRow("RC6 mode 0") << IrProtocol::Rc6 << 0x04u << 0x0Cu << 36000
                                << QList<int>{2664, 888, 444, 888, 444, 444, 444, 444, 444, 888,
                                       888}
                                << -1 << qint64(107000);
    // 2.4 ms header, command 0x15 = 1010100 LSB first: 1200 for a 1.
    QTest::newRow("SIRC 12") << IrProtocol::Sirc12 << 0x01u << 0x15u << 40000
                             << QList<int>{2400, 600, 1200, 600, 600, 600, 1200, 600, 600, 600}
                             << 26 << qint64(45000);
    QTest::newRow("SIRC 15") << IrProtocol::Sirc15 << 0x97u << 0x2Au << 40000
                             << QList<int>{2400, 600, 600, 600, 1200, 600} << 32 << qint64(45000);
    QTest::newRow("SIRC 20") << IrProtocol::Sirc20 << 0x0A1Au << 0x3Cu << 40000
                             << QList<int>{2400, 600, 600, 600, 600, 600, 1200, 600} << 42
                             << qint64(45000);
    QTest::newRow("JVC") << IrProtocol::Jvc << 0x03u << 0x17u << 38000
                         << QList<int>{8400, 4200, 525, 1575, 525, 1575, 525, 525} << 36
                         << qint64(-1);
    QTest::newRow("Samsung32") << IrProtocol::Samsung32 << 0x07u << 0x02u << 38000
                               << QList<int>{4400, 4400, 550, 1650, 550, 1650, 550, 1650, 550, 550}
                               << 68 << qint64(108000);
    // Maker code 0x2002 least significant bit first: 0 1 0 0 0 0 0 0.
    QTest::newRow("Panasonic") << IrProtocol::Panasonic << 0x0180u << 0x3Du << 37000
                               << QList<int>{3456, 1728, 432, 432, 432, 1296, 432, 432} << 100
                               << qint64(-1);
    QTest::newRow("Kaseikyo") << IrProtocol::Kaseikyo << 0x0301u << 0x01020304u << 37000
                              << QList<int>{3456, 1728, 432, 1296, 432, 432} << 100 << qint64(-1);
    // No header; address 0x01 first, then two frames.
    QTest::newRow("Sharp") << IrProtocol::Sharp << 0x01u << 0xC2u << 38000
                           << QList<int>{264, 1848, 264, 792} << 64 << qint64(-1);
}

void TestIrProtocol::encodesPublishedTimings()
{
    QFETCH(IrProtocol, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, carrier);
    QFETCH(QList<int>, start);
    QFETCH(int, count);
    QFETCH(qint64, total);
    const auto signal = IrProtocols::encode(protocol, address, command);
    QVERIFY2(signal.ok(), qPrintable(signal.error()));
    QCOMPARE(signal->carrierHz, carrier);
    QCOMPARE(signal->durations.mid(0, start.size()), start);
    if (count >= 0)
        QCOMPARE(signal->durations.size(), count);
    if (total >= 0)
        QCOMPARE(signal->totalUs(), total);
    QCOMPARE(signal->durations.size() % 2, 0); // ends with its gap
}

void TestIrProtocol::roundTrip_data()
{
    QTest::addColumn<IrProtocol>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("toggle");
    QTest::newRow("NEC") << IrProtocol::Nec << 0x04u << 0x08u << -1;
    QTest::newRow("NEC all ones") << IrProtocol::Nec << 0xFFu << 0xFFu << -1;
    QTest::newRow("NECext") << IrProtocol::NecExt << 0x1234u << 0x56u << -1;
    QTest::newRow("NEC, command not complemented")
        << IrProtocol::NecExt << 0x1234u << 0x3412u << -1;
    QTest::newRow("RC5 0/16") << IrProtocol::Rc5 << 0u << 16u << 0;
    QTest::newRow("RC5 toggled, extended command") << IrProtocol::Rc5 << 0x1Fu << 0x7Fu << 1;
    QTest::newRow("RC5 command 64") << IrProtocol::Rc5 << 0x05u << 0x40u << 0;
    QTest::newRow("RC6") << IrProtocol::Rc6 << 0x04u << 0x0Cu << 0;
    QTest::newRow("RC6 toggled") << IrProtocol::Rc6 << 0xFFu << 0x00u << 1;
    QTest::newRow("SIRC 12") << IrProtocol::Sirc12 << 0x01u << 0x15u << -1;
    QTest::newRow("SIRC 15") << IrProtocol::Sirc15 << 0x97u << 0x2Au << -1;
    QTest::newRow("SIRC 20") << IrProtocol::Sirc20 << 0x0A1Au << 0x3Cu << -1;
    QTest::newRow("JVC") << IrProtocol::Jvc << 0x03u << 0x17u << -1;
    QTest::newRow("Samsung32") << IrProtocol::Samsung32 << 0x07u << 0x02u << -1;
    QTest::newRow("Samsung32, two address bytes")
        << IrProtocol::Samsung32 << 0x0E07u << 0x99u << -1;
    QTest::newRow("Panasonic") << IrProtocol::Panasonic << 0x0180u << 0x3Du << -1;
    QTest::newRow("Kaseikyo") << IrProtocol::Kaseikyo << 0x0301u << 0x01020304u << -1;
    QTest::newRow("Sharp") << IrProtocol::Sharp << 0x01u << 0xC2u << -1;
    QTest::newRow("Sharp address 31") << IrProtocol::Sharp << 0x1Fu << 0x00u << -1;
}

namespace {

IrCode expected(IrProtocol protocol, quint32 address, quint32 command, int toggle)
{
    IrCode code;
    code.protocol = protocol;
    code.address = address;
    code.command = command;
    code.toggle = toggle;
    return code;
}

} // namespace

void TestIrProtocol::roundTrip()
{
    QFETCH(IrProtocol, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    const auto signal = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY2(signal.ok(), qPrintable(signal.error()));
    QCOMPARE(IrProtocols::decode(*signal), expected(protocol, address, command, toggle));
}

void TestIrProtocol::survivesReceiverDistortion_data()
{
    roundTrip_data();
}

void TestIrProtocol::survivesReceiverDistortion()
{
    QFETCH(IrProtocol, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    const auto clean = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY(clean.ok());
    // Marks stretched (or shrunk) as a receiver does, the spaces after them
    // giving or taking the difference, and the timings 4 % slow or fast as
    // another remote's; up to 150 us of stretch, also with a 50 us jitter on
    // every edge.
    for (int stretch : {-100, 0, 150, 200}) {
        for (double scale : {0.96, 1.0, 1.04}) {
            QRandomGenerator random(quint32(stretch + 1000 * scale));
            for (bool jitter : {false, true}) {
                if (jitter && stretch > 150)
                    continue;
                IrSignal signal = *clean;
                qint64 edgeShift = 0;
                for (qsizetype i = 0; i < signal.durations.size(); ++i) {
                    int d = int(signal.durations[i] * scale);
                    d += (i % 2 == 0 ? stretch : -stretch);
                    const int shift = jitter ? random.bounded(-50, 51) : 0;
                    d += shift - int(edgeShift);
                    edgeShift = shift;
                    signal.durations[i] = qMax(1, d);
                }
                QVERIFY2(
                    IrProtocols::decode(signal) == expected(protocol, address, command, toggle),
                    qPrintable(QStringLiteral("stretch %1 us, scale %2, jitter %3: %4")
                                   .arg(stretch)
                                   .arg(scale)
                                   .arg(jitter)
                                   .arg(IrProtocols::describe(IrProtocols::decode(signal)))));
            }
        }
    }
    // Each mark stretched or shrunk by its own amount up to 150 us, with the
    // jitter: the ends of marks wander by nearly half an RC6 unit.
    QRandomGenerator random(quint32(address * 7 + command));
    for (int draw = 0; draw < 200; ++draw) {
        IrSignal signal = *clean;
        int carried = 0;
        for (qsizetype i = 0; i < signal.durations.size(); ++i) {
            int d = signal.durations[i] - carried;
            carried = 0;
            if (i % 2 == 0) {
                carried = random.bounded(-150, 151);
                d += carried;
            }
            const int shift = random.bounded(-50, 51);
            d += shift;
            carried += shift;
            signal.durations[i] = qMax(1, d);
        }
        QVERIFY2(IrProtocols::decode(signal) == expected(protocol, address, command, toggle),
            qPrintable(QStringLiteral("draw %1: %2")
                           .arg(draw)
                           .arg(IrProtocols::describe(IrProtocols::decode(signal)))));
    }
}

void TestIrProtocol::decodesAFrameCutAfterItsLastMark_data()
{
    roundTrip_data();
}

// A capture ends at the byte holding its last mark: the signal read back from
// that frame ends in a space shorter than any gap, the last byte's filling.
void TestIrProtocol::decodesAFrameCutAfterItsLastMark()
{
    QFETCH(IrProtocol, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    auto signal = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY(signal.ok());
    signal.value().durations.removeLast();
    const auto frame = IrFrame::fromSignal(*signal);
    QVERIFY(frame.ok());
    // Also with one more byte of silence: 400 us, still no gap.
    for (int extra : {0, 1}) {
        const QByteArray cut = frame.value() + QByteArray(extra, '\0');
        const IrSignal back = IrFrame::toSignal(cut, signal->carrierHz);
        QVERIFY2(IrProtocols::decode(back) == expected(protocol, address, command, toggle),
            qPrintable(IrProtocols::describe(IrProtocols::decode(back))));
    }
}

void TestIrProtocol::repeats()
{
    const auto nec = IrProtocols::encode(IrProtocol::Nec, 0x04, 0x08, 2);
    QVERIFY(nec.ok());
    // The frame, then two repeat codes: 9 ms, 2.25 ms, a stop mark, each
    // started 108 ms after the one before.
    QCOMPARE(nec->durations.size(), 68 + 4 + 4);
    QCOMPARE(nec->durations.mid(68, 3), (QList<int>{9000, 2250, 563}));
    QCOMPARE(nec->totalUs(), qint64(3 * 108000));
    IrCode code = IrProtocols::decode(*nec);
    QCOMPARE(code.repeats, 2);
    QCOMPARE(IrProtocols::describe(code), QStringLiteral("NEC  indirizzo 0x04  comando 0x08"));

    const IrCode alone = IrProtocols::decode(IrSignal{38000, {9000, 2250, 563, 96187}});
    QVERIFY(alone.repeatCodeOnly);
    QCOMPARE(alone.protocol, IrProtocol::Nec);

    const auto sony = IrProtocols::encode(IrProtocol::Sirc12, 1, 0x15, 2);
    QVERIFY(sony.ok());
    QCOMPARE(sony->totalUs(), qint64(3 * 45000));
    QCOMPARE(IrProtocols::decode(*sony).repeats, 2);

    // Sharp sends each frame and then its inverted twin: not a repeat.
    const auto sharp = IrProtocols::encode(IrProtocol::Sharp, 1, 0xC2, 1);
    QVERIFY(sharp.ok());
    QCOMPARE(sharp->durations.size(), 4 * 32);
    QCOMPARE(IrProtocols::decode(*sharp).repeats, 1);

    const auto rc5 = IrProtocols::encode(IrProtocol::Rc5, 0, 16, 0, 1);
    QVERIFY(rc5.ok());
    QCOMPARE(IrProtocols::describe(IrProtocols::decode(*rc5)),
        QStringLiteral("RC5  indirizzo 0x00  comando 0x10  toggle 1"));
}

void TestIrProtocol::unknownSignalAnalysed()
{
    // A pulse-distance code no protocol here uses: 3 ms / 1.5 ms header, 20
    // bits of a 500 us unit.
    IrSignal signal{38000, {3000, 1500}};
    for (int i = 0; i < 20; ++i)
        signal.durations.append({500, i % 3 == 0 ? 1500 : 500});
    signal.durations.append({500, 40000});
    const IrCode code = IrProtocols::decode(signal);
    QCOMPARE(code.protocol, IrProtocol::Unknown);
    QCOMPARE(code.unitUs, 500);
    QCOMPARE(code.headerMarkUs, 3000);
    QCOMPARE(code.headerSpaceUs, 1500);
    QCOMPARE(code.bits, 20);
    QCOMPARE(IrProtocols::describe(code),
        QStringLiteral("sconosciuto  unità 500 us  intestazione 3000/1500 us  20 bit"));

    // A NEC frame with one bit's space out of any tolerance is not NEC.
    auto nec = IrProtocols::encode(IrProtocol::Nec, 0x04, 0x08);
    QVERIFY(nec.ok());
    IrSignal broken = *nec;
    broken.durations[11] = 1100;
    QCOMPARE(IrProtocols::decode(broken).protocol, IrProtocol::Unknown);
    QCOMPARE(IrProtocols::decode(broken).bits, 32);
}

void TestIrProtocol::refusesCodesTheProtocolCannotCarry_data()
{
    QTest::addColumn<IrProtocol>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("RC5 address") << IrProtocol::Rc5 << 32u << 1u
                                 << QStringLiteral(
                                        "Indirizzo 0x20 troppo grande per RC5 (massimo 0x1f)");
    QTest::newRow("SIRC command") << IrProtocol::Sirc12 << 1u << 128u
                                  << QStringLiteral(
                                         "Comando 0x80 troppo grande per SIRC (massimo 0x7f)");
    QTest::newRow("NEC address") << IrProtocol::Nec << 0x100u << 1u
                                 << QStringLiteral(
                                        "Indirizzo 0x100 troppo grande per NEC (massimo 0xff)");
    QTest::newRow("Sharp address") << IrProtocol::Sharp << 0x20u << 1u
                                   << QStringLiteral("Indirizzo 0x20 troppo grande per Sharp "
                                                     "(massimo 0x1f)");
}

void TestIrProtocol::refusesCodesTheProtocolCannotCarry()
{
    QFETCH(IrProtocol, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(QString, message);
    const auto signal = IrProtocols::encode(protocol, address, command);
    QVERIFY(!signal.ok());
    QCOMPARE(signal.error(), message);
}

void TestIrProtocol::names()
{
    for (IrProtocol p : IrProtocols::all())
        QCOMPARE(IrProtocols::fromName(IrProtocols::name(p)), std::optional<IrProtocol>(p));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("sony12")),
        std::optional<IrProtocol>(IrProtocol::Sirc12));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("nec-ext")),
        std::optional<IrProtocol>(IrProtocol::NecExt));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("morse")), std::nullopt);
}

void TestIrProtocol::codeNumbersAsManualsWriteThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // -1: refused
    QTest::newRow("decimal") << "16" << qint64(16);
    QTest::newRow("hex") << "0x1F" << qint64(31);
    QTest::newRow("upper-case prefix, blanks") << " 0XfF " << qint64(255);
    QTest::newRow("largest") << "0xFFFFFFFF" << qint64(0xFFFFFFFF);
    QTest::newRow("too large") << "4294967296" << qint64(-1);
    QTest::newRow("hex without prefix") << "1F" << qint64(-1);
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestIrProtocol::codeNumbersAsManualsWriteThem()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    const std::optional<quint32> read = IrProtocols::codeNumber(text);
    if (value < 0)
        QVERIFY(!read);
    else
        QCOMPARE(qint64(read.value_or(0)), value);
}

TEVO7_TEST_GUILESS_MAIN(TestIrProtocol)
#include "tst_ir_protocol.moc"
