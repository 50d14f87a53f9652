#include "TestMain.h"
#include "ir/IrFormats.h"
#include "ir/IrProtocol.h"
#include "ir/LircConfig.h"

#include <QTest>

Q_DECLARE_METATYPE(IrFormat)

class TestIrFormats : public QObject
{
    Q_OBJECT
private slots:
    void prontoIn_data();
    void prontoIn();
    void prontoRefused_data();
    void prontoRefused();
    void prontoOut();
    void rawIn_data();
    void rawIn();
    void rawRefused_data();
    void rawRefused();
    void rawOut();
    void flipperIn();
    void flipperRefused_data();
    void flipperRefused();
    void flipperOut();
    void lircRemote_data();
    void lircRemote();
    void lircRefused_data();
    void lircRefused();
    void lircRawRoundTrip();
    void roundTripsThroughTheFrame_data();
    void roundTripsThroughTheFrame();
    void detect_data();
    void detect();
    void singleSignalFormatsRefuseSeveral();
};

namespace {

IrSignal encoded(IrProtocol p, quint32 a, quint32 c, int carrier)
{
    IrSignal s = IrProtocols::encode(p, a, c).value();
    s.carrierHz = carrier;
    return s;
}

} // namespace

void TestIrFormats::prontoIn_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<IrSignal>("signal");
    // Frequency word 0x6D: 109 x 0.241246 us = 26.2958 us a unit, 38029 Hz.
    QTest::newRow("learned") << QStringLiteral("0000 006D 0002 0000 0155 00AA 0015 0040")
                             << IrSignal{38029, {8967, 4470, 552, 1683}};
    QTest::newRow("learned, once and repeat parts") << QStringLiteral(
        "0000 006d 0001 0001 0155 00aa 0015 0040") << IrSignal{38029, {8967, 4470, 552, 1683}};
    QTest::newRow("RC5") << QStringLiteral("5000 0073 0000 0001 0000 0010")
                         << encoded(IrProtocol::Rc5, 0, 16, 36045);
    QTest::newRow("RC6") << QStringLiteral("6000 0073 0000 0002 0004 000C")
                         << encoded(IrProtocol::Rc6, 4, 12, 36045);
    QTest::newRow("NEC") << QStringLiteral("900A 006C 0000 0001 04FB 08F7")
                         << encoded(IrProtocol::Nec, 4, 8, 38381);
    QTest::newRow("NEC, two address bytes") << QStringLiteral("900A 006C 0000 0001 3412 08F7")
                                            << encoded(IrProtocol::NecExt, 0x1234, 8, 38381);
}

void TestIrFormats::prontoIn()
{
    QFETCH(QString, code);
    QFETCH(IrSignal, signal);
    const auto read = IrFormats::readPronto(code);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->carrierHz, signal.carrierHz);
    QCOMPARE(read->durations, signal.durations);
}

void TestIrFormats::prontoRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("count") << QStringLiteral("0000 006D 0002 0000 0155 00AA 0015")
                           << QStringLiteral("Pronto: le parole 3 e 4 dicono 2 coppie, quindi 8 "
                                             "parole; ce ne sono 7");
    QTest::newRow("odd words") << QStringLiteral("0000 006D 0001 0000 0155")
                               << QStringLiteral("Pronto: le parole 3 e 4 dicono 1 coppie, "
                                                 "quindi 6 parole; ce ne sono 5");
    QTest::newRow("frequency 0") << QStringLiteral("0000 0000 0001 0000 0155 00AA")
                                 << QStringLiteral("Pronto: parola 2, frequenza 0000");
    QTest::newRow("not hex") << QStringLiteral("0000 006D 0001 0000 00G5 00AA")
                             << QStringLiteral(
                                    "Pronto: parola 5 \"00G5\" non è di 4 cifre esadecimali");
    QTest::newRow("short word") << QStringLiteral("0000 6D 0001 0000 0155 00AA")
                                << QStringLiteral(
                                       "Pronto: parola 2 \"6D\" non è di 4 cifre esadecimali");
    QTest::newRow("signed word") << QStringLiteral("0000 -06D 0002 0000 -155 00AA 0932 0040")
                                 << QStringLiteral(
                                        "Pronto: parola 2 \"-06D\" non è di 4 cifre esadecimali");
    QTest::newRow("zero duration") << QStringLiteral("0000 006D 0001 0000 0155 0000")
                                   << QStringLiteral("Pronto: parola 6, durata 0000");
    QTest::newRow("unknown kind") << QStringLiteral("0100 006D 0001 0000 0155 00AA")
                                  << QStringLiteral("Pronto: parola 1 \"0100\": formato non "
                                                    "gestito (0000, 5000, 6000, 900A)");
    QTest::newRow("RC5 address") << QStringLiteral("5000 0073 0000 0001 0020 0010")
                                 << QStringLiteral("Pronto 5000: Indirizzo 0x20 troppo grande per "
                                                   "RC5 (massimo 0x1f)");
    QTest::newRow("NEC command not complemented")
        << QStringLiteral("900A 006C 0000 0001 04FB 0800")
        << QStringLiteral("Pronto 900A: parola 6 \"0800\", il secondo byte non è il complemento "
                          "del primo");
}

void TestIrFormats::prontoRefused()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    const auto read = IrFormats::read(code, IrFormat::Pronto);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), message);
}

void TestIrFormats::prontoOut()
{
    QCOMPARE(IrFormats::writePronto(IrSignal{38029, {8967, 4470, 552, 1683}}),
        QStringLiteral("0000 006D 0002 0000 0155 00AA 0015 0040"));
    // Ending on a mark: one unit of space closes the pair.
    QCOMPARE(IrFormats::writePronto(IrSignal{38029, {8967, 4470, 552}}),
        QStringLiteral("0000 006D 0002 0000 0155 00AA 0015 0001"));
}

void TestIrFormats::rawIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("durations");
    QTest::newRow("mode2, with its leading space and time-out") << QStringLiteral(
        "space 16777215\npulse 9024\nspace 4473\npulse 590\n"
        "pulse 10\nspace 1650\ntimeout 120000\n") << QList<int>{9024, 4473, 600, 1650};
    QTest::newRow("signed") << QStringLiteral("+9000 -4500 +560 -560 +560")
                            << QList<int>{9000, 4500, 560, 560, 560};
    QTest::newRow("signed, commas and a leading space")
        << QStringLiteral("-3000, +9000, -4500, +560") << QList<int>{9000, 4500, 560};
    QTest::newRow("unsigned alternates from a mark")
        << QStringLiteral("9000 4500\n560 1690\n560") << QList<int>{9000, 4500, 560, 1690, 560};
}

void TestIrFormats::rawIn()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, durations);
    const auto read = IrFormats::read(text);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->size(), 1);
    QCOMPARE(read->first().second.durations, durations);
    QCOMPARE(read->first().second.carrierHz, 38000);
}

void TestIrFormats::rawRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("zero") << QStringLiteral("+9000 -4500 +0 -560")
                          << QStringLiteral("Durate: parola 3 \"+0\" non è una durata valida");
    QTest::newRow("negative in an unsigned list") << QStringLiteral("9000 4500 560 -0")
                                                  << QStringLiteral("Durate: parola 4 \"-0\" non è "
                                                                    "una durata valida");
    QTest::newRow("word") << QStringLiteral("+9000 -4500 +abc")
                          << QStringLiteral("Durate: parola 3 \"+abc\" non è una durata valida");
    QTest::newRow("mode2 line") << QStringLiteral("pulse 9000\nspace\npulse 560")
                                << QStringLiteral("mode2, riga 2: \"space\" non è \"pulse N\" o "
                                                  "\"space N\"");
    QTest::newRow("mode2 zero") << QStringLiteral("pulse 9000\nspace 0\npulse 560")
                                << QStringLiteral("mode2, riga 2: durata \"0\" non valida");
    QTest::newRow("only silence") << QStringLiteral("-4500")
                                  << QStringLiteral("Durate: nessun impulso");
}

void TestIrFormats::rawRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto read = IrFormats::readRaw(text);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), message);
}

void TestIrFormats::rawOut()
{
    const IrSignal s{38000, {9000, 4500, 560, 40000}};
    QCOMPARE(IrFormats::writeMode2(s),
        QStringLiteral("pulse 9000\nspace 4500\npulse 560\nspace 40000\n"));
    QCOMPARE(IrFormats::writeSigned(s), QStringLiteral("+9000 -4500 +560 -40000\n"));
}

namespace {

const char *flipperFile = "Filetype: IR signals file\n"
                          "Version: 1\n"
                          "# \n"
                          "name: Power\n"
                          "type: parsed\n"
                          "protocol: NEC\n"
                          "address: 04 00 00 00\n"
                          "command: 08 00 00 00\n"
                          "# \n"
                          "name: Vol_up\n"
                          "type: raw\n"
                          "frequency: 36000\n"
                          "duty_cycle: 0.330000\n"
                          "data: 2664 888 444 888 444\n"
                          "# \n"
                          "name: Sony\n"
                          "type: parsed\n"
                          "protocol: SIRC20\n"
                          "address: 5A 01 00 00\n"
                          "command: 3C 00 00 00\n";

} // namespace

void TestIrFormats::flipperIn()
{
    const auto read = IrFormats::read(QString::fromLatin1(flipperFile));
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->size(), 3);
    QCOMPARE(read->at(0).first, QStringLiteral("Power"));
    QCOMPARE(read->at(0).second, encoded(IrProtocol::Nec, 4, 8, 38000));
    QCOMPARE(read->at(1).first, QStringLiteral("Vol_up"));
    QCOMPARE(read->at(1).second, (IrSignal{36000, {2664, 888, 444, 888, 444}}));
    // 0x15A: device 0x1A in the low 5 bits, extension 0x0A above them.
    QCOMPARE(read->at(2).second, encoded(IrProtocol::Sirc20, 0x0A1A, 0x3C, 40000));
}

void TestIrFormats::flipperRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString good = QString::fromLatin1(flipperFile);
    QTest::newRow("header") << QString(good).replace(
        QStringLiteral("IR signals file"), QStringLiteral("SubGhz file"))
                            << QStringLiteral("Flipper, riga 1: atteso \"Filetype: IR signals "
                                              "file\", trovato \"Filetype: SubGhz file\"");
    QTest::newRow("version") << QString(good).replace(
        QStringLiteral("Version: 1"), QStringLiteral("Version: 7"))
                             << QStringLiteral("Flipper, riga 2: atteso \"Version: 1\", trovato "
                                               "\"Version: 7\"");
    QTest::newRow("protocol") << QString(good).replace(
        QStringLiteral("protocol: NEC"), QStringLiteral("protocol: Pioneer"))
                              << QStringLiteral("Flipper, segnale \"Power\" (riga 4): protocollo "
                                                "\"Pioneer\" non gestito");
    QTest::newRow("address") << QString(good).replace(
        QStringLiteral("04 00 00 00"), QStringLiteral("04 00 00"))
                             << QStringLiteral("Flipper, segnale \"Power\" (riga 4): indirizzo "
                                               "\"04 00 00\" non di 4 byte esadecimali");
    QTest::newRow("duration") << QString(good).replace(
        QStringLiteral("888 444\n"), QStringLiteral("888 -444\n"))
                              << QStringLiteral("Flipper, segnale \"Vol_up\" (riga 10): durata 5 "
                                                "\"-444\" non valida");
    QTest::newRow("frequency") << QString(good).replace(
        QStringLiteral("frequency: 36000"), QStringLiteral("frequency: 0"))
                               << QStringLiteral("Flipper, segnale \"Vol_up\" (riga 10): "
                                                 "frequenza \"0\" non valida");
    QTest::newRow("key") << QString(good).replace(
        QStringLiteral("duty_cycle"), QStringLiteral("colour"))
                         << QStringLiteral("Flipper, riga 13: chiave \"colour\" sconosciuta");
}

void TestIrFormats::flipperRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto read = IrFormats::readFlipper(text);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), message);
}

void TestIrFormats::flipperOut()
{
    const QList<IrButton> buttons{{QStringLiteral("Power"), encoded(IrProtocol::Nec, 4, 8, 38000)},
        {QStringLiteral("Odd"), IrSignal{36000, {500, 600, 700}}}};
    const QString raw = IrFormats::writeFlipper({buttons[1]});
    QCOMPARE(raw,
        QStringLiteral("Filetype: IR signals file\nVersion: 1\n# \nname: Odd\n"
                       "type: raw\nfrequency: 36000\nduty_cycle: 0.330000\n"
                       "data: 500 600 700\n"));
    const QString parsed = IrFormats::writeFlipper(buttons, true);
    QVERIFY2(parsed.contains(QStringLiteral("name: Power\ntype: parsed\nprotocol: NEC\n"
                                            "address: 04 00 00 00\ncommand: 08 00 00 00\n")),
        qPrintable(parsed));
    const auto back = IrFormats::readFlipper(parsed);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back.value(), buttons);
}

void TestIrFormats::lircRemote_data()
{
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QList<QList<int>>>("presses");
    // Durations irsimsend sends for these remotes: a code's last space is
    // not sent, CONST_LENGTH keeps the frame to the gap, the toggle bit is
    // set on the first press and cleared on the next.
    const QString head = QStringLiteral("begin remote\n  name t\n  bits 4\n  one 500 1000\n"
                                        "  zero 300 700\n  gap 50000\n");
    const QString codes = QStringLiteral("  begin codes\n    A 0x1\n    B 0x8\n  end codes\n"
                                         "end remote\n");
    QTest::newRow("SPACE_ENC|CONST_LENGTH")
        << head + QStringLiteral("  flags SPACE_ENC|CONST_LENGTH\n") + codes
        << QList<QList<int>>{{300, 700, 300, 700, 300, 700, 500, 46500},
               {500, 1000, 300, 700, 300, 700, 300, 46200}};
    QTest::newRow("RC5") << head + QStringLiteral("  flags RC5\n") + codes
                         << QList<QList<int>>{{300, 700, 300, 700, 300, 1700, 500, 50000},
                                {800, 700, 300, 700, 300, 50000}};
    QTest::newRow("REVERSE") << head + QStringLiteral("  flags SPACE_ENC|REVERSE\n") + codes
                             << QList<QList<int>>{{500, 1000, 300, 700, 300, 700, 300, 50000},
                                    {300, 700, 300, 700, 300, 700, 500, 50000}};
    QTest::newRow("toggle bit") << head + QStringLiteral("  flags SPACE_ENC\n  toggle_bit 2\n")
            + codes
                                << QList<QList<int>>{{300, 700, 500, 1000, 300, 700, 500, 50000},
                                       {500, 1000, 300, 700, 300, 700, 300, 50000}};
    QTest::newRow("rc6 mask doubles a bit")
        << head + QStringLiteral("  flags RC6\n  rc6_mask 0x2\n  toggle_bit_mask 0x4\n") + codes
        << QList<QList<int>>{
               {300, 1700, 1100, 2400, 500, 50000}, {800, 700, 600, 1400, 300, 50000}};
    QTest::newRow("NEC-like with header, pre_data and ptrail")
        << QStringLiteral("begin remote\n  name n\n  bits 8\n  flags SPACE_ENC|CONST_LENGTH\n"
                          "  header 9000 4500\n  one 560 1690\n  zero 560 560\n  ptrail 560\n"
                          "  pre_data_bits 2\n  pre_data 0x2\n  gap 108000\n  frequency 36000\n"
                          "  begin codes\n    K 0x81 # a comment\n  end codes\nend remote\n")
        << QList<QList<int>>{{9000, 4500, 560, 1690, 560, 560, 560, 1690, 560, 560, 560, 560, 560,
               560, 560, 560, 560, 560, 560, 560, 560, 1690, 560, 79350}};
}

void TestIrFormats::lircRemote()
{
    QFETCH(QString, conf);
    QFETCH(QList<QList<int>>, presses);
    const auto remotes = LircConfig::parse(conf);
    QVERIFY2(remotes.ok(), qPrintable(remotes.error()));
    const LircRemote &remote = remotes->first();
    QCOMPARE(remote.buttons.size(), qsizetype(presses.size() == 1 ? 1 : 2));
    for (int i = 0; i < presses.size(); ++i) {
        const auto signal = LircConfig::buttonSignal(remote, remote.buttons[i], i % 2 == 0);
        QVERIFY2(signal.ok(), qPrintable(signal.error()));
        QCOMPARE(signal->durations, presses[i]);
    }
}

void TestIrFormats::lircRefused_data()
{
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown flag") << QStringLiteral(
        "begin remote\n  name x\n  flags SPACE_ENC|FAST\n")
                                  << QStringLiteral(
                                         "lircd.conf, riga 3: flag sconosciuto \"FAST\"");
    QTest::newRow("unsupported encoding")
        << QStringLiteral("begin remote\n  flags RCMM\nend remote\n")
        << QStringLiteral("lircd.conf, riga 2: codifica RCMM non gestita");
    QTest::newRow("missing end remote")
        << QStringLiteral("begin remote\n  name x\n  bits 8\n  begin codes\n  A 0x1\n  end codes\n")
        << QStringLiteral("lircd.conf, riga 7: manca \"end remote\"");
    QTest::newRow("unknown word") << QStringLiteral("begin remote\n  colour red\nend remote\n")
                                  << QStringLiteral("lircd.conf, riga 2: parola sconosciuta "
                                                    "\"colour\"");
    QTest::newRow("not a number") << QStringLiteral("begin remote\n  one 560 x1690\nend remote\n")
                                  << QStringLiteral("lircd.conf, riga 2: \"x1690\" non è un "
                                                    "numero");
    QTest::newRow("code not a number")
        << QStringLiteral("begin remote\n begin codes\n  A 0xZZ\n end codes\nend remote\n")
        << QStringLiteral("lircd.conf, riga 3: \"0xZZ\" non è un numero");
    QTest::newRow("outside a remote") << QStringLiteral("bits 8\n")
                                      << QStringLiteral("lircd.conf, riga 1: atteso \"begin "
                                                        "remote\", trovato \"bits\"");
    QTest::newRow("raw zero") << QStringLiteral(
        "begin remote\n flags RAW_CODES\n begin raw_codes\n"
        "  name A\n  9000 0 560\n end raw_codes\nend remote\n")
                              << QStringLiteral("lircd.conf, riga 5: durata \"0\" non valida");
}

void TestIrFormats::lircRefused()
{
    QFETCH(QString, conf);
    QFETCH(QString, message);
    const auto read = IrFormats::read(conf, IrFormat::Lirc);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), message);
}

void TestIrFormats::lircRawRoundTrip()
{
    const QList<IrButton> buttons{
        {QStringLiteral("KEY POWER"), IrSignal{36000, {9000, 4500, 560, 40000}}},
        {QStringLiteral("KEY_1"), IrSignal{36000, {889, 889, 1778, 889, 889, 40000}}}};
    const auto text = IrFormats::write(IrFormat::Lirc, buttons);
    QVERIFY(text.ok());
    QVERIFY2(text->contains(QStringLiteral("begin raw_codes")), qPrintable(*text));
    QVERIFY2(text->contains(QStringLiteral("gap          40000")), qPrintable(*text));
    const auto back = IrFormats::read(*text);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->size(), 2);
    QCOMPARE(back->at(0).first, QStringLiteral("KEY_POWER"));
    QCOMPARE(back->at(0).second, buttons[0].second);
    QCOMPARE(back->at(1).second, buttons[1].second);
}

void TestIrFormats::roundTripsThroughTheFrame_data()
{
    QTest::addColumn<IrFormat>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("Pronto") << IrFormat::Pronto
                            << QStringLiteral("0000 006D 0004 0000 0155 00AA 0015 0040 0015 0015 "
                                              "0015 05E2");
    QTest::newRow("mode2") << IrFormat::Mode2
                           << QStringLiteral("pulse 9024\nspace 4473\npulse 590\nspace 1650\n"
                                             "pulse 571\nspace 40123\n");
    QTest::newRow("raw") << IrFormat::Raw << QStringLiteral("+2664 -888 +444 -888 +444 -80000\n");
    QTest::newRow("Flipper") << IrFormat::Flipper
                             << QStringLiteral("Filetype: IR signals file\nVersion: 1\n# \n"
                                               "name: A\ntype: raw\nfrequency: 38000\n"
                                               "duty_cycle: 0.330000\ndata: 9024 4473 590 1650 "
                                               "571 40123\n");
}

void TestIrFormats::roundTripsThroughTheFrame()
{
    QFETCH(IrFormat, format);
    QFETCH(QString, text);
    const auto first = IrFormats::read(text, format);
    QVERIFY2(first.ok(), qPrintable(first.error()));
    const IrSignal original = first->first().second;
    const auto frame = IrFrame::fromSignal(original);
    QVERIFY2(frame.ok(), qPrintable(frame.error()));
    const IrSignal fromFrame = IrFrame::toSignal(*frame, original.carrierHz);
    const auto written = IrFormats::write(format, {{QStringLiteral("A"), fromFrame}});
    QVERIFY(written.ok());
    const auto again = IrFormats::read(*written, format);
    QVERIFY2(again.ok(), qPrintable(again.error()));
    const QList<int> &d = again->first().second.durations;
    QCOMPARE(d.size(), original.durations.size());
    // Every edge within one sample of where it was, and every duration too
    // (Pronto says durations in units of its carrier period: one more unit);
    // the last space also holds the silence that fills the frame's last byte.
    const int unit = format == IrFormat::Pronto ? 27 : 0;
    qint64 t = 0, tOriginal = 0;
    for (qsizetype i = 0; i + 1 < d.size(); ++i) {
        t += d[i];
        tOriginal += original.durations[i];
        QVERIFY2(qAbs(d[i] - original.durations[i]) <= 50 + unit && qAbs(t - tOriginal) <= 50,
            qPrintable(QStringLiteral("duration %1: %2 against %3")
                           .arg(i + 1)
                           .arg(d[i])
                           .arg(original.durations[i])));
    }
    QVERIFY(
        d.last() >= original.durations.last() - 50 && d.last() <= original.durations.last() + 400);
}

void TestIrFormats::detect_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("pronto") << QStringLiteral(" 0000 006D 0001 0000 0155 00AA\n")
                            << int(IrFormat::Pronto);
    QTest::newRow("pronto 900A") << QStringLiteral("900a 006c 0000 0001 04fb 08f7")
                                 << int(IrFormat::Pronto);
    QTest::newRow("mode2") << QStringLiteral("space 100\npulse 9000\n") << int(IrFormat::Mode2);
    QTest::newRow("signed") << QStringLiteral("+9000 -4500") << int(IrFormat::Raw);
    QTest::newRow("numbers") << QStringLiteral("9000 4500 560") << int(IrFormat::Raw);
    QTest::newRow("lirc") << QStringLiteral("# a remote\n\nbegin remote\n") << int(IrFormat::Lirc);
    QTest::newRow("flipper") << QStringLiteral("Filetype: IR signals file\n")
                             << int(IrFormat::Flipper);
    QTest::newRow("nothing") << QStringLiteral("hello world") << -1;
    QTest::newRow("hex that is not pronto") << QStringLiteral("1234 5678") << int(IrFormat::Raw);
}

void TestIrFormats::detect()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    const auto found = IrFormats::detect(text);
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestIrFormats::singleSignalFormatsRefuseSeveral()
{
    const QList<IrButton> two{{QStringLiteral("A"), IrSignal{38000, {500, 500}}},
        {QStringLiteral("B"), IrSignal{38000, {600, 600}}}};
    const auto written = IrFormats::write(IrFormat::Pronto, two);
    QVERIFY(!written.ok());
    QCOMPARE(written.error(),
        QStringLiteral("pronto contiene un solo segnale, ce ne sono 2: sceglierne uno"));
    QVERIFY(IrFormats::write(IrFormat::Flipper, two).ok());
}

TEVO7_TEST_GUILESS_MAIN(TestIrFormats)
#include "tst_ir_formats.moc"
