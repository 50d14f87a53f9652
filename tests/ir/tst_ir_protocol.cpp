#include "TestMain.h"
#include "ir/IrProtocol.h"

#include <QRandomGenerator>
#include <QTest>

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
    void tableHoldsEveryProtocol();
    void decodesPublishedSignals_data();
    void decodesPublishedSignals();
};

void TestIrProtocol::encodesPublishedTimings_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<QList<int>>("start"); // the first durations, as published
    QTest::addColumn<int>("count"); // durations in the signal, the gap included
    QTest::addColumn<qint64>("total"); // -1: not fixed by a period

    // 9 ms, 4.5 ms, then address 0x04 least significant bit first: 0, 0, 1,
    // bits of 562.5 us (each edge on the microsecond nearest its time).
    QTest::newRow("NEC") << QStringLiteral("NEC") << 0x04u << 0x08u << 38000
                         << QList<int>{9000, 4500, 563, 562, 563, 562, 563, 1687} << 68
                         << qint64(108000);
    // Address bytes 0x34 0x12 as they are, no complement.
    QTest::newRow("NECext") << QStringLiteral("NECext") << 0x1234u << 0x56u << 38000
                            << QList<int>{9000, 4500, 563, 562, 563, 562, 563, 1687, 563, 562} << 68
                            << qint64(108000);
    // Start bits 1 1, toggle 0, address 00000, command 010000, 889 us halves.
    QTest::newRow("RC5 0/16") << QStringLiteral("RC5") << 0u << 16u << 36000
                              << QList<int>{889, 889, 1778, 889, 889, 889, 889, 889, 889, 889, 889,
                                     889, 889, 889, 889, 1778, 1778, 889, 889, 889, 889, 889, 889}
                              << 24 << qint64(114000);
    // Leader 2666/889, start bit 1, mode 000, toggle 0 (double length).
    QTest::newRow("RC6 mode 0") << QStringLiteral("RC6") << 0x04u << 0x0Cu << 36000
                                << QList<int>{2664, 888, 444, 888, 444, 444, 444, 444, 444, 888,
                                       888}
                                << -1 << qint64(107000);
    // 2.4 ms header, command 0x15 = 1010100 LSB first: 1200 for a 1.
    QTest::newRow("SIRC 12") << QStringLiteral("SIRC") << 0x01u << 0x15u << 40000
                             << QList<int>{2400, 600, 1200, 600, 600, 600, 1200, 600, 600, 600}
                             << 26 << qint64(45000);
    QTest::newRow("SIRC 15") << QStringLiteral("SIRC15") << 0x97u << 0x2Au << 40000
                             << QList<int>{2400, 600, 600, 600, 1200, 600} << 32 << qint64(45000);
    // Device 0x1A, extension 0x0A above its 5 bits, as a Flipper writes it.
    QTest::newRow("SIRC 20") << QStringLiteral("SIRC20") << 0x15Au << 0x3Cu << 40000
                             << QList<int>{2400, 600, 600, 600, 600, 600, 1200, 600} << 42
                             << qint64(45000);
    QTest::newRow("JVC") << QStringLiteral("JVC") << 0x03u << 0x17u << 38000
                         << QList<int>{8400, 4200, 525, 1575, 525, 1575, 525, 525} << 36
                         << qint64(-1);
    QTest::newRow("Samsung32") << QStringLiteral("Samsung32") << 0x07u << 0x02u << 38000
                               << QList<int>{4500, 4500, 550, 1650, 550, 1650, 550, 1650, 550, 550}
                               << 68 << qint64(108000);
    // Maker code 0x2002 least significant bit first: 0 1 0 0 0 0 0 0.
    QTest::newRow("Panasonic") << QStringLiteral("Panasonic") << 0x0180u << 0x3Du << 37000
                               << QList<int>{3456, 1728, 432, 432, 432, 1296, 432, 432} << 100
                               << qint64(-1);
    // Vendor 0x2002 (Panasonic) in the address's bits 8 to 23, least
    // significant bit first: 0 1 0 0.
    QTest::newRow("Kaseikyo") << QStringLiteral("Kaseikyo") << 0x200210u << 0xC5u << 38000
                              << QList<int>{3456, 1728, 432, 432, 432, 1296, 432, 432, 432, 432}
                              << 100 << qint64(-1);
    // No header; address 0x01 first, then two frames.
    QTest::newRow("Sharp") << QStringLiteral("Sharp") << 0x01u << 0xC2u << 38000
                           << QList<int>{264, 1848, 264, 792} << 64 << qint64(-1);
}

void TestIrProtocol::encodesPublishedTimings()
{
    QFETCH(QString, protocol);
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
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("toggle");
    QTest::newRow("NEC") << QStringLiteral("NEC") << 0x04u << 0x08u << -1;
    QTest::newRow("NEC all ones") << QStringLiteral("NEC") << 0xFFu << 0xFFu << -1;
    QTest::newRow("NECext") << QStringLiteral("NECext") << 0x1234u << 0x56u << -1;
    QTest::newRow("NEC, command not complemented")
        << QStringLiteral("NECext") << 0x1234u << 0x3412u << -1;
    QTest::newRow("NECext whose address bytes look like NEC's")
        << QStringLiteral("NECext") << 0xFB04u << 0x000Du << -1;
    QTest::newRow("RC5 0/16") << QStringLiteral("RC5") << 0u << 16u << 0;
    QTest::newRow("RC5X toggled") << QStringLiteral("RC5X") << 0x1Fu << 0x3Fu << 1;
    QTest::newRow("RC5X command 0") << QStringLiteral("RC5X") << 0x05u << 0x00u << 0;
    QTest::newRow("RC6") << QStringLiteral("RC6") << 0x04u << 0x0Cu << 0;
    QTest::newRow("RC6 toggled") << QStringLiteral("RC6") << 0xFFu << 0x00u << 1;
    QTest::newRow("SIRC 12") << QStringLiteral("SIRC") << 0x01u << 0x15u << -1;
    QTest::newRow("SIRC 15") << QStringLiteral("SIRC15") << 0x97u << 0x2Au << -1;
    QTest::newRow("SIRC 20") << QStringLiteral("SIRC20") << 0x15Au << 0x3Cu << -1;
    QTest::newRow("JVC") << QStringLiteral("JVC") << 0x03u << 0x17u << -1;
    QTest::newRow("Samsung32") << QStringLiteral("Samsung32") << 0x07u << 0x02u << -1;
    QTest::newRow("Samsung32, two address bytes")
        << QStringLiteral("Samsung32") << 0x0E07u << 0x99u << -1;
    QTest::newRow("Panasonic") << QStringLiteral("Panasonic") << 0x0180u << 0x3Du << -1;
    QTest::newRow("Kaseikyo") << QStringLiteral("Kaseikyo") << 0x3325441u << 0x3FFu << -1;
    QTest::newRow("Sharp") << QStringLiteral("Sharp") << 0x01u << 0xC2u << -1;
    QTest::newRow("Sharp address 31") << QStringLiteral("Sharp") << 0x1Fu << 0x00u << -1;
    // Every other protocol of the table, at the far ends of its values.
    const QList<std::tuple<const char *, quint32, quint32, int>> others{{"Apple", 0x83, 0x7F, -1},
        {"NEC42", 0x1FFF, 0xFF, -1}, {"NEC42", 0x0AAA, 0x55, -1},
        {"NEC42ext", 0x3FFFFFF, 0xFFFF, -1}, {"Aiwa", 0x1FFF, 0x01, -1},
        {"Pioneer", 0xAF, 0x36, -1}, {"Samsung20", 0xFFF, 0x81, -1},
        {"Samsung36", 0xFFFF, 0x5A, -1}, {"Denon", 0x11, 0xF0, -1}, {"RC6-6-20", 0xF12, 0x34, 1},
        {"RC6-6-24", 0xA5C3, 0x0F, 0}, {"RC6-6-32", 0x04, 0x0D, 1}, {"RC6-6-32", 0x7F, 0xFF, 0},
        {"RC6A", 0x7FFFFF, 0x80, 1}, {"Mitsubishi", 0x46, 0x9D, -1}, {"RCA", 0x0F, 0xA5, -1},
        {"Dish", 0x3E1, 0x2A, -1}, {"Thomson", 0x0C, 0x55, 1}, {"Grundig16", 0x7F, 0x15, 1},
        {"Nokia32", 0x2600, 0x0C, 1}, {"RC-MM", 0x9C, 0xBEEF, -1}, {"XMP", 0x112A, 0x0D00, -1},
        {"XMP", 0xFFFF, 0xFFFF, -1}, {"NRC17", 0xAB, 0x5C, -1}, {"Blaupunkt", 0x05, 0x3C, -1}};
    for (const auto &[name, address, command, toggle] : others)
        QTest::addRow("%s %x/%x", name, address, command)
            << QString::fromLatin1(name) << address << command << toggle;
}

namespace {

IrCode expected(const QString &protocol, quint32 address, quint32 command, int toggle)
{
    IrCode code;
    code.protocol = protocol;
    code.address = address;
    code.command = command;
    code.toggle = toggle;
    return code;
}

// What the tool shows of a code: its protocol, address, command and toggle.
IrCode shown(IrCode code)
{
    code.parameters.clear();
    code.repeats = 0;
    return code;
}

} // namespace

void TestIrProtocol::roundTrip()
{
    QFETCH(QString, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    const auto signal = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY2(signal.ok(), qPrintable(signal.error()));
    QCOMPARE(shown(IrProtocols::decode(*signal)), expected(protocol, address, command, toggle));
}

void TestIrProtocol::survivesReceiverDistortion_data()
{
    roundTrip_data();
}

void TestIrProtocol::survivesReceiverDistortion()
{
    QFETCH(QString, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    const auto clean = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY(clean.ok());
    // Marks stretched (or shrunk) as a receiver does, the spaces after them
    // giving or taking the difference, up to 150 us: every one of them reads
    // right, but for the twins NEC42 and Aiwa, which differ by no more than a
    // few per cent of timing.
    const bool twin = protocol == QLatin1String("Aiwa") || protocol == QLatin1String("NEC42");
    if (!twin) {
        for (int stretch : {-150, -100, 0, 100, 150}) {
            IrSignal signal = *clean;
            for (qsizetype i = 0; i + 1 < signal.durations.size(); i += 2) {
                signal.durations[i] += stretch;
                signal.durations[i + 1] -= stretch;
            }
            QVERIFY2(
                shown(IrProtocols::decode(signal)) == expected(protocol, address, command, toggle),
                qPrintable(QStringLiteral("stretch %1 us: %2")
                               .arg(stretch)
                               .arg(IrProtocols::describe(IrProtocols::decode(signal)))));
        }
    }
    // Then with every edge jittered by up to 50 us besides: one stretch for
    // the whole signal, as one receiver does, and then one drawn for each
    // mark. At least 99 in 100 read right, except where the decoder's reach
    // ends (said below).
    const bool steps = protocol == QLatin1String("XMP") || protocol == QLatin1String("RC-MM")
        || protocol == QLatin1String("Nokia32");
    // Biphase codes of half-bits near 500 us.
    const bool shortHalves = protocol.startsWith(QLatin1String("RC6"))
        || protocol == QLatin1String("NRC17") || protocol == QLatin1String("Blaupunkt");
    QRandomGenerator random(quint32(address * 7 + command));
    const int draws = 300;
    for (const bool eachMark : {false, true}) {
        int right = 0;
        for (int draw = 0; draw < draws; ++draw) {
            IrSignal signal = *clean;
            const int bias = random.bounded(-150, 151);
            int carried = 0;
            for (qsizetype i = 0; i < signal.durations.size(); ++i) {
                int d = signal.durations[i] - carried;
                carried = 0;
                if (i % 2 == 0) {
                    carried = eachMark ? random.bounded(-150, 151) : bias;
                    d += carried;
                }
                const int shift = random.bounded(-50, 51);
                d += shift;
                carried += shift;
                signal.durations[i] = qMax(1, d);
            }
            right += shown(IrProtocols::decode(signal))
                    == expected(protocol, address, command, toggle)
                ? 1
                : 0;
        }
        // Symbols 136 to 166 us apart (XMP, RC-MM, Nokia32): two edges
        // jittered 50 us each make one look like the next, and no decoder
        // tells them apart; half at least. Aiwa and NEC42 differ by a few per
        // cent of timing. Half-bits of 444 to 528 us (RC6, NRC17, Blaupunkt),
        // each mark stretched on its own by up to 200 us, put a mark's end
        // near the next half-bit.
        int needed = draws * 99 / 100;
        if (steps)
            needed = draws / 2;
        else if (twin)
            needed = draws * 75 / 100;
        else if (shortHalves && eachMark)
            needed = draws * 85 / 100;
        QVERIFY2(right >= needed,
            qPrintable(QStringLiteral("%1: %2 of %3 read right, %4 needed")
                           .arg(eachMark ? QStringLiteral("each mark") : QStringLiteral("signal"))
                           .arg(right)
                           .arg(draws)
                           .arg(needed)));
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
    QFETCH(QString, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(int, toggle);
    auto signal = IrProtocols::encode(protocol, address, command, 0, qMax(toggle, 0));
    QVERIFY(signal.ok());
    // (A frame longer than its extent, as NEC42ext's all ones, has no gap.)
    if (signal->durations.size() % 2 == 0)
        signal.value().durations.removeLast();
    const auto frame = IrFrame::fromSignal(*signal);
    QVERIFY(frame.ok());
    // Also with one more byte of silence: 400 us, still no gap.
    for (int extra : {0, 1}) {
        const QByteArray cut = frame.value() + QByteArray(extra, '\0');
        const IrSignal back = IrFrame::toSignal(cut, signal->carrierHz);
        QVERIFY2(shown(IrProtocols::decode(back)) == expected(protocol, address, command, toggle),
            qPrintable(IrProtocols::describe(IrProtocols::decode(back))));
    }
}

void TestIrProtocol::repeats()
{
    const auto nec = IrProtocols::encode(QStringLiteral("NEC"), 0x04, 0x08, 2);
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
    QCOMPARE(alone.protocol, QStringLiteral("NEC"));
    QCOMPARE(IrProtocols::describe(alone), QStringLiteral("NEC  ripetizione"));

    // A first frame no protocol knows is the code, whatever follows it: an
    // unknown frame then NEC repeat codes is unknown, not NEC 0/0.
    IrSignal odd{38000, {3000, 1500}};
    for (int i = 0; i < 20; ++i)
        odd.durations.append({500, i % 3 == 0 ? 1500 : 500});
    odd.durations.append({500, 40000});
    odd.durations.append(nec->durations.mid(68));
    const IrCode first = IrProtocols::decode(odd);
    QVERIFY(!first.known());
    QVERIFY(!first.repeatCodeOnly);
    QCOMPARE(first.bits, 20);

    const auto sony = IrProtocols::encode(QStringLiteral("SIRC"), 1, 0x15, 2);
    QVERIFY(sony.ok());
    QCOMPARE(sony->totalUs(), qint64(3 * 45000));
    QCOMPARE(IrProtocols::decode(*sony).repeats, 2);

    // Sharp sends each frame and then its inverted twin: not a repeat.
    const auto sharp = IrProtocols::encode(QStringLiteral("Sharp"), 1, 0xC2, 1);
    QVERIFY(sharp.ok());
    QCOMPARE(sharp->durations.size(), 4 * 32);
    QCOMPARE(IrProtocols::decode(*sharp).repeats, 1);

    const auto rc5 = IrProtocols::encode(QStringLiteral("RC5"), 0, 16, 0, 1);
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
    QCOMPARE(code.protocol, QString());
    QCOMPARE(code.unitUs, 500);
    QCOMPARE(code.headerMarkUs, 3000);
    QCOMPARE(code.headerSpaceUs, 1500);
    QCOMPARE(code.bits, 20);
    QCOMPARE(IrProtocols::describe(code),
        QStringLiteral("sconosciuto  unità 500 us  intestazione 3000/1500 us  20 bit"));

    // A NEC frame with one bit's space out of any tolerance is not NEC.
    auto nec = IrProtocols::encode(QStringLiteral("NEC"), 0x04, 0x08);
    QVERIFY(nec.ok());
    IrSignal broken = *nec;
    broken.durations[11] = 1100;
    QCOMPARE(IrProtocols::decode(broken).protocol, QString());
    QCOMPARE(IrProtocols::decode(broken).bits, 32);
}

void TestIrProtocol::refusesCodesTheProtocolCannotCarry_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("RC5 address") << QStringLiteral("RC5") << 32u << 1u
                                 << QStringLiteral("RC5: D = 32 fuori dal campo 0..31 "
                                                   "(indirizzo 0x20, comando 0x1)");
    QTest::newRow("SIRC command") << QStringLiteral("SIRC") << 1u << 128u
                                  << QStringLiteral("SIRC: F = 128 fuori dal campo 0..127 "
                                                    "(indirizzo 0x1, comando 0x80)");
    QTest::newRow("NEC address") << QStringLiteral("NEC") << 0x100u << 1u
                                 << QStringLiteral("NEC: D = 256 fuori dal campo 0..255 "
                                                   "(indirizzo 0x100, comando 0x1)");
    QTest::newRow("RC5X command") << QStringLiteral("RC5X") << 1u << 0x40u
                                  << QStringLiteral("RC5X: F = 128 fuori dal campo 64..127 "
                                                    "(indirizzo 0x1, comando 0x40)");
    // Bits the packing drops do not come back.
    QTest::newRow("Kaseikyo address") << QStringLiteral("Kaseikyo") << 0x4000000u << 1u
                                      << QStringLiteral("Indirizzo 0x4000000 non valido per "
                                                        "Kaseikyo");
    QTest::newRow("unknown") << QStringLiteral("Morse") << 1u << 1u
                             << QStringLiteral("Protocollo \"Morse\" sconosciuto");
}

void TestIrProtocol::refusesCodesTheProtocolCannotCarry()
{
    QFETCH(QString, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(QString, message);
    const auto signal = IrProtocols::encode(protocol, address, command);
    QVERIFY(!signal.ok());
    QCOMPARE(signal.error(), message);
}

void TestIrProtocol::names()
{
    for (const QString &name : IrProtocols::names())
        QCOMPARE(IrProtocols::fromName(name), std::optional<QString>(name));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("sony12")),
        std::optional<QString>(QStringLiteral("SIRC")));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("nec-ext")),
        std::optional<QString>(QStringLiteral("NECext")));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("mce")),
        std::optional<QString>(QStringLiteral("RC6-6-32")));
    QCOMPARE(IrProtocols::fromName(QStringLiteral("morse")), std::nullopt);
}

// The table is the protocols: each entry parses, and it holds every protocol
// a Flipper file names and the others real remotes use.
void TestIrProtocol::tableHoldsEveryProtocol()
{
    QCOMPARE(IrProtocols::tableErrors(), QStringList());
    const QStringList names = IrProtocols::names();
    for (const char *name : {"NEC", "NECext", "NEC42", "NEC42ext", "Samsung32", "RC5", "RC5X",
             "RC6", "SIRC", "SIRC15", "SIRC20", "Kaseikyo", "RCA", "Pioneer", "JVC", "Sharp",
             "Denon", "Panasonic", "Mitsubishi", "Samsung20", "Samsung36", "RC6-6-20", "RC6-6-24",
             "RC6-6-32", "RC6A", "Apple", "Dish", "Thomson", "Grundig16", "Nokia32", "XMP", "RC-MM",
             "NRC17", "Aiwa", "Blaupunkt"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    const auto nec = IrProtocols::info(QStringLiteral("NEC"));
    QVERIFY(nec);
    QCOMPARE(nec->parameters, (QStringList{"D:0..255", "F:0..255"}));
    QVERIFY(nec->irp.startsWith(QLatin1String("{38k,562.5}")));
}

// Signals published by others, each with the code they say it carries: the
// test captures of a Flipper's public firmware (a real remote's jitter in
// them) and a learned Grundig signal posted with its decode.
void TestIrProtocol::decodesPublishedSignals_data()
{
    QTest::addColumn<QString>("durations"); // the first a mark
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<QString>("parameters");
    // Flipper firmware, unit test data, RC5X decoder_input1: address 13,
    // command 10 (RC5 command 0x50, the second start bit 0).
    QTest::newRow("RC5X, Flipper test data")
        << "1776 888 888 1776 1776 888 888 1776 888 888 1776 1776 1776 888 888 888 888 888 888"
        << "RC5X" << 0x13u << 0x10u << "D=19 F=80 T=0";
    // Flipper firmware, Kaseikyo decoder_input1: address 41 54 32 00,
    // command 1B.
    QTest::newRow("Kaseikyo, Flipper test data")
        << "3363 1685 407 436 411 432 415 1240 434 410 437 1245 439 404 433 1249 435 408 439 431 "
           "406 1249 435 435 412 405 442 1241 433 1249 435 408 439 405 442 428 409 434 413 430 "
           "407 411 436 433 414 429 408 1248 436 407 440 1243 441 428 409 434 413 431 406 1249 "
           "435 1248 436 406 441 1242 442 1240 434 409 438 431 416 428 409 408 439 430 407 411 "
           "436 407 440 429 408 436 411 432 415 402 435 1247 437 1245 439 1243 441 1238 436"
        << "Kaseikyo" << 0x325441u << 0x1Bu << "M=12884 G=4 H=1 F=27 I=0";
    // Kaseikyo decoder_input3: command 70 01 (ten bits).
    QTest::newRow("Kaseikyo 0x170, Flipper test data")
        << "3361 1661 442 427 410 434 413 1243 441 428 409 1247 437 432 415 1241 433 410 437 407 "
           "440 1242 432 437 410 407 440 1242 442 1241 433 436 411 407 440 430 407 436 411 406 "
           "441 402 435 435 412 431 416 1240 434 410 437 1245 439 404 433 411 436 407 440 403 "
           "434 436 411 432 415 429 408 1249 435 1247 437 1245 439 430 407 1250 434 434 413 404 "
           "433 438 409 434 413 1243 441 1241 433 410 437 1245 439 430 407 1250 434 432 415"
        << "Kaseikyo" << 0x325441u << 0x170u << "M=12884 G=4 H=1 F=368 I=0";
    // Pioneer decoder_input1: address AF, command 36.
    QTest::newRow("Pioneer, Flipper test data")
        << "8437 4188 571 1538 595 1514 567 1542 570 1539 573 501 565 1544 568 506 571 1539 573 "
           "501 565 509 568 508 569 506 571 1538 574 501 565 1543 569 506 571 504 573 1536 566 "
           "1544 568 506 592 1517 574 1535 567 507 570 505 572 1537 575 500 566 508 600 1509 572 "
           "503 574 501 565 1544 568 1540 593"
        << "Pioneer" << 0xAFu << 0x36u << "D=175 F=54";
    // Grundig16 as learned from a Grundig VCR remote and posted with
    // DecodeIR's reading: device 127, function 21, toggle 1.
    QTest::newRow("Grundig16, learned")
        << "820 2985 1312 1148 590 1148 590 2263 1181 1148 590 1148 590 1148 590 1148 590 459 590 "
           "1804 590 459 590 1804 590 459 590 1804 590 459 590 1804 590 67521"
        << "Grundig16" << 127u << 21u << "D=127 F=21 T=1";
}

void TestIrProtocol::decodesPublishedSignals()
{
    QFETCH(QString, durations);
    QFETCH(QString, protocol);
    QFETCH(quint32, address);
    QFETCH(quint32, command);
    QFETCH(QString, parameters);
    IrSignal signal{38000, {}};
    for (const QString &d : durations.split(u' '))
        signal.durations.append(d.toInt());
    const IrCode code = IrProtocols::decode(signal);
    QCOMPARE(code.protocol, protocol);
    QCOMPARE(code.address, address);
    QCOMPARE(code.command, command);
    QStringList named;
    for (const auto &[name, value] : code.parameters)
        named.append(QStringLiteral("%1=%2").arg(name).arg(value));
    QCOMPARE(named.join(u' '), parameters);
    // What the code sends decodes the same: the encoder and the decoder read
    // the one table alike.
    const auto again = IrProtocols::encode(protocol, address, command, 0, qMax(code.toggle, 0));
    QVERIFY2(again.ok(), qPrintable(again.error()));
    QCOMPARE(shown(IrProtocols::decode(*again)), shown(code));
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
