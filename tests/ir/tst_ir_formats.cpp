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
    void lircSeveralRemotes();
    void flipperEntryLeftOut_data();
    void flipperEntryLeftOut();
    void flipperEntriesAsAFlipperSendsThem_data();
    void flipperEntriesAsAFlipperSendsThem();
    void flipperParsedRoundTrip();
    void recordingsSplitIntoPresses();
    void roundTripsThroughTheFrame_data();
    void roundTripsThroughTheFrame();
    void detect_data();
    void detect();
    void singleSignalFormatsRefuseSeveral();
};

namespace {

IrSignal encoded(const char *p, quint32 a, quint32 c, int carrier)
{
    IrSignal s = IrProtocols::encode(QString::fromLatin1(p), a, c).value();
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
                         << encoded("RC5", 0, 16, 36045);
    QTest::newRow("RC6") << QStringLiteral("6000 0073 0000 0002 0004 000C")
                         << encoded("RC6", 4, 12, 36045);
    QTest::newRow("NEC") << QStringLiteral("900A 006C 0000 0001 04FB 08F7")
                         << encoded("NEC", 4, 8, 38381);
    QTest::newRow("NEC, two address bytes") << QStringLiteral("900A 006C 0000 0001 3412 08F7")
                                            << encoded("NECext", 0x1234, 0xF708, 38381);
    QTest::newRow("RC5 extended command")
        << QStringLiteral("5000 0073 0000 0001 0013 0050") << encoded("RC5X", 0x13, 0x10, 36045);
    // 0100: learned, its carrier not sent; word 2 gives the time unit alike.
    QTest::newRow("learned 0100") << QStringLiteral("0100 006D 0002 0000 0155 00AA 0015 0040")
                                  << IrSignal{38029, {8967, 4470, 552, 1683}};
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
    QTest::newRow("unknown kind") << QStringLiteral("0200 006D 0001 0000 0155 00AA")
                                  << QStringLiteral("Pronto: parola 1 \"0200\": formato non "
                                                    "gestito (0000, 0100, 5000, 6000, 900A)");
    QTest::newRow("RC5 address") << QStringLiteral("5000 0073 0000 0001 0020 0010")
                                 << QStringLiteral("Pronto 5000: RC5: D = 32 fuori dal campo 0..31 "
                                                   "(indirizzo 0x20, comando 0x10)");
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
    QCOMPARE(read.error(), QStringLiteral("riga 1: ") + message);
}

void TestIrFormats::prontoOut()
{
    QCOMPARE(*IrFormats::writePronto(IrSignal{38029, {8967, 4470, 552, 1683}}),
        QStringLiteral("0000 006D 0002 0000 0155 00AA 0015 0040"));
    // Ending on a mark: one unit of space closes the pair.
    QCOMPARE(*IrFormats::writePronto(IrSignal{38029, {8967, 4470, 552}}),
        QStringLiteral("0000 006D 0002 0000 0155 00AA 0015 0001"));
    // A word counts 65535 units at most, 1.72 s at 38 kHz: a longer duration
    // is refused, not written cut.
    const auto tooLong = IrFormats::writePronto(IrSignal{38029, {8967, 2000000, 552, 1683}});
    QVERIFY(!tooLong.ok());
    QCOMPARE(tooLong.error(),
        QStringLiteral("Pronto: la durata 2 (2000000 us) supera le 65535 unità che una parola "
                       "conta"));
    // A file of codes, one a line; a bad line is named and the rest read.
    IrReadInfo info;
    const auto several = IrFormats::read(QStringLiteral("0000 006D 0001 0000 0155 00AA\n"
                                                        "0000 006D 0001 0000 0155\n"
                                                        "900A 006C 0000 0001 04FB 08F7\n"),
        std::nullopt, &info);
    QVERIFY2(several.ok(), qPrintable(several.error()));
    QCOMPARE(several->size(), 2);
    QCOMPARE(several->at(1).second, encoded("NEC", 4, 8, 38381));
    QCOMPARE(info.notes,
        QStringList{"Pronto, riga 2: lasciata fuori, Pronto: le parole 3 e 4 dicono 1 coppie, "
                    "quindi 6 parole; ce ne sono 5"});
    // Written back, a line each.
    const auto lines = IrFormats::write(IrFormat::Pronto, *several);
    QVERIFY(lines.ok());
    QCOMPARE(lines->count(u'\n'), 2);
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
    QCOMPARE(read->at(0).second, encoded("NEC", 4, 8, 38000)); // a Flipper's carrier
    QCOMPARE(read->at(1).first, QStringLiteral("Vol_up"));
    QCOMPARE(read->at(1).second, (IrSignal{36000, {2664, 888, 444, 888, 444}}));
    // 0x15A: device 0x1A in the low 5 bits, extension 0x0A above them.
    IrSignal sony = IrProtocols::encode(QStringLiteral("SIRC20"), 0x15A, 0x3C, 2).value();
    QCOMPARE(read->at(2).second, sony); // three frames, as a Flipper sends Sony codes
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
    QTest::newRow("nothing readable")
        << QStringLiteral("Filetype: IR signals file\nVersion: 1\nname: A\ntype: raw\n"
                          "frequency: 38000\ndata: 0\n")
        << QStringLiteral("Flipper: nessun segnale leggibile; Flipper, riga 3, segnale \"A\": "
                          "lasciato fuori, durata 1 \"0\" non valida");
}

void TestIrFormats::flipperRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto read = IrFormats::readFlipper(text);
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), message);
}

// One bad entry never loses the rest: it is left out and named with its line.
void TestIrFormats::flipperEntryLeftOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note");
    const QString good = QString::fromLatin1(flipperFile);
    QTest::newRow("protocol") << QString(good).replace(
        QStringLiteral("protocol: NEC"), QStringLiteral("protocol: Morse"))
                              << QStringLiteral("Flipper, riga 4, segnale \"Power\": lasciato "
                                                "fuori, protocollo \"Morse\" non gestito");
    QTest::newRow("address") << QString(good).replace(
        QStringLiteral("04 00 00 00"), QStringLiteral("04 00 00"))
                             << QStringLiteral("Flipper, riga 4, segnale \"Power\": lasciato "
                                               "fuori, indirizzo \"04 00 00\" non di 4 byte "
                                               "esadecimali");
    QTest::newRow("address wider than a Flipper's")
        << QString(good).replace(QStringLiteral("04 00 00 00"), QStringLiteral("04 01 00 00"))
        << QStringLiteral("Flipper, riga 4, segnale \"Power\": "
                          "lasciato fuori, indirizzo 0x104 oltre "
                          "gli 8 bit di NEC")
               .replace(QStringLiteral("gli 8"), QStringLiteral("i 8"));
    QTest::newRow("zero duration")
        << QString(good).replace(QStringLiteral("888 444\n"), QStringLiteral("888 0\n"))
        << QStringLiteral("Flipper, riga 10, segnale \"Vol_up\": "
                          "lasciato fuori, durata 5 \"0\" non valida");
    QTest::newRow("frequency") << QString(good).replace(
        QStringLiteral("frequency: 36000"), QStringLiteral("frequency: 0"))
                               << QStringLiteral("Flipper, riga 10, segnale \"Vol_up\": lasciato "
                                                 "fuori, frequenza \"0\" non valida");
    QTest::newRow("key") << QString(good).replace(
        QStringLiteral("duty_cycle"), QStringLiteral("colour"))
                         << QStringLiteral("Flipper, riga 10, segnale \"Vol_up\": lasciato fuori, "
                                           "riga 13, chiave \"colour\" sconosciuta");
}

void TestIrFormats::flipperEntryLeftOut()
{
    QFETCH(QString, text);
    QFETCH(QString, note);
    IrReadInfo info;
    const auto read = IrFormats::read(text, std::nullopt, &info);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->size(), 2);
    QCOMPARE(info.notes, QStringList{note});
}

// A Flipper file as a Flipper plays it: what its firmware sends for each
// parsed entry, compared with its own published test signals.
void TestIrFormats::flipperEntriesAsAFlipperSendsThem_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sent"); // durations, the first a mark
    QTest::addColumn<int>("slack"); // us each duration may differ: a capture's jitter
    // The firmware's RC5X encoder test: address 13, command 10 is RC5
    // command 0x50, its second start bit 0.
    QTest::newRow("RC5X")
        << "protocol: RC5X\naddress: 13 00 00 00\ncommand: 10 00 00 00\n"
        << "1776 888 888 1776 1776 888 888 1776 888 888 1776 1776 1776 888 888 888 888 888 888"
        << 2;
    // NECext: the file's two 16-bit values, low byte first, nothing added:
    // address 0x04 0x00, command 0x0D 0x00, in a Flipper's NEC timing.
    QTest::newRow("NECext")
        << "protocol: NECext\naddress: 04 00 00 00\ncommand: 0D 00 00 00\n"
        << "9000 4500 560 560 560 560 560 1690 560 560 560 560 560 560 560 560 560 560 "
           "560 560 560 560 560 560 560 560 560 560 560 560 560 560 560 560 "
           "560 1690 560 560 560 1690 560 1690 560 560 560 560 560 560 560 560 "
           "560 560 560 560 560 560 560 560 560 560 560 560 560 560 560 560 560"
        << 5;
    // Kaseikyo: a capture of the firmware's decoder test, vendor 0x3254 and
    // genres packed in the address as the firmware packs them.
    QTest::newRow("Kaseikyo")
        << "protocol: Kaseikyo\naddress: 41 54 32 00\ncommand: 1B 00 00 00\n"
        << "3363 1685 407 436 411 432 415 1240 434 410 437 1245 439 404 433 1249 435 408 439 431 "
           "406 1249 435 435 412 405 442 1241 433 1249 435 408 439 405 442 428 409 434 413 430 "
           "407 411 436 433 414 429 408 1248 436 407 440 1243 441 428 409 434 413 431 406 1249 "
           "435 1248 436 406 441 1242 442 1240 434 409 438 431 416 428 409 408 439 430 407 411 "
           "436 407 440 429 408 436 411 432 415 402 435 1247 437 1245 439 1243 441 1238 436"
        << 100;
    QTest::newRow("Pioneer")
        << "protocol: Pioneer\naddress: AF 00 00 00\ncommand: 36 00 00 00\n"
        << "8437 4188 571 1538 595 1514 567 1542 570 1539 573 501 565 1544 568 506 571 1539 573 "
           "501 565 509 568 508 569 506 571 1538 574 501 565 1543 569 506 571 504 573 1536 566 "
           "1544 568 506 592 1517 574 1535 567 507 570 505 572 1537 575 500 566 508 600 1509 572 "
           "503 574 501 565 1544 568 1540 593"
        << 100;
}

void TestIrFormats::flipperEntriesAsAFlipperSendsThem()
{
    QFETCH(QString, entry);
    QFETCH(QString, sent);
    QFETCH(int, slack);
    // Comment lines before the version, as some files have them.
    const QString text = QStringLiteral("Filetype: IR signals file\n# from a collection\n"
                                        "Version: 1\n#\nname: K\ntype: parsed\n")
        + entry;
    IrReadInfo info;
    const auto read = IrFormats::read(text, std::nullopt, &info);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(info.notes, QStringList());
    const QList<int> &mine = read->first().second.durations;
    const QStringList theirs = sent.split(u' ');
    QVERIFY2(mine.size() >= theirs.size(), qPrintable(QString::number(mine.size())));
    for (qsizetype i = 0; i < theirs.size(); ++i)
        QVERIFY2(qAbs(mine[i] - theirs[i].toInt()) <= slack,
            qPrintable(
                QStringLiteral("duration %1: %2, sent %3").arg(i + 1).arg(mine[i]).arg(theirs[i])));
    // Written as a Flipper file it is the same entry again.
    const QString written = IrFormats::writeFlipper(*read);
    QVERIFY2(written.contains(QStringLiteral("type: parsed\n") + entry), qPrintable(written));
}

// Every protocol a Flipper names, written parsed and read back, is the same
// signal.
void TestIrFormats::flipperParsedRoundTrip()
{
    const QList<std::tuple<const char *, quint32, quint32>> codes{{"NEC", 0xFF, 0x01},
        {"NECext", 0xFB04, 0x000D}, {"NEC42", 0x1ABC, 0x7E}, {"NEC42ext", 0x2345678, 0xBEEF},
        {"Samsung32", 0x07, 0x02}, {"RC5", 0x13, 0x10}, {"RC5X", 0x13, 0x10}, {"RC6", 0x04, 0x0C},
        {"SIRC", 0x01, 0x15}, {"SIRC15", 0x97, 0x2A}, {"SIRC20", 0x15A, 0x3C},
        {"Kaseikyo", 0x325441, 0x170}, {"RCA", 0x0F, 0xA5}, {"Pioneer", 0xAD, 0x40}};
    QList<IrButton> buttons;
    for (const auto &[name, address, command] : codes) {
        // A Flipper sends Sony codes three times, Pioneer's twice.
        const QString protocol = QString::fromLatin1(name);
        const int repeats = protocol.startsWith(QLatin1String("SIRC")) ? 2
            : protocol == QLatin1String("Pioneer")                     ? 1
                                                                       : 0;
        const auto signal = IrProtocols::encode(protocol, address, command, repeats);
        QVERIFY2(signal.ok(), name);
        buttons.append({protocol, *signal});
    }
    const QString written = IrFormats::writeFlipper(buttons);
    QCOMPARE(written.count(QStringLiteral("type: parsed")), qsizetype(codes.size()));
    const auto back = IrFormats::readFlipper(written);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->size(), buttons.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QCOMPARE(back->at(i).first, buttons[i].first);
        QCOMPARE(back->at(i).second.durations, buttons[i].second.durations);
    }
    QCOMPARE(IrFormats::writeFlipper(*back), written);
}

void TestIrFormats::flipperOut()
{
    const QList<IrButton> buttons{{QStringLiteral("Power"), encoded("NEC", 4, 8, 38000)},
        {QStringLiteral("Odd"), IrSignal{36000, {500, 600, 700}}}};
    const QString raw = IrFormats::writeFlipper({buttons[1]});
    QCOMPARE(IrFormats::writeFlipper({buttons[0]}, false).count(QStringLiteral("type: raw")), 1);
    QCOMPARE(raw,
        QStringLiteral("Filetype: IR signals file\nVersion: 1\n# \nname: Odd\n"
                       "type: raw\nfrequency: 36000\nduty_cycle: 0.330000\n"
                       "data: 500 600 700\n"));
    const QString parsed = IrFormats::writeFlipper(buttons);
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
    QVERIFY2(read.error().contains(message), qPrintable(read.error()));
}

// A file's remotes each stand alone: one this tool cannot send, or a comment
// among the codes, loses nothing of the others; several remotes keep their
// names, and the writer gives each its own remote back.
void TestIrFormats::lircSeveralRemotes()
{
    const QString conf = QStringLiteral(
        "begin remote\n  name tv\n  bits 8\n  flags SPACE_ENC\n  header 9000 4500\n"
        "  one 560 1690\n  zero 560 560\n  ptrail 560\n  gap 40000\n"
        "  begin codes\n    POWER 0x01\n  #  0x178E\n    MUTE 0x02\n  end codes\nend remote\n"
        "begin remote\n  name odd\n  flags RCMM\n  begin codes\n    A 0x1\n  end codes\n"
        "end remote\n"
        "begin remote\n  name vcr\n  flags RAW_CODES\n  gap 30000\n  begin raw_codes\n"
        "    name POWER\n      900 450 560\n  end raw_codes\nend remote\n");
    IrReadInfo info;
    const auto read = IrFormats::read(conf, std::nullopt, &info);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QStringList names;
    for (const IrButton &b : *read)
        names.append(b.first);
    QCOMPARE(names, (QStringList{"tv/POWER", "tv/MUTE", "vcr/POWER"}));
    QCOMPARE(info.notes,
        QStringList{"telecomando \"odd\" (riga 16) lasciato fuori: lircd.conf, riga 18: "
                    "codifica RCMM non gestita"});
    const auto written = IrFormats::write(IrFormat::Lirc, *read);
    QVERIFY(written.ok());
    QCOMPARE(written->count(QStringLiteral("begin remote")), 2);
    const auto back = IrFormats::read(*written);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back.value(), read.value());

    // One remote: its name is kept for the writer.
    IrReadInfo one;
    const QString single = conf.left(conf.indexOf(QStringLiteral("begin remote\n  name odd")));
    const auto tv = IrFormats::read(single, std::nullopt, &one);
    QVERIFY(tv.ok());
    QCOMPARE(one.remote, QStringLiteral("tv"));
    QCOMPARE(tv->first().first, QStringLiteral("POWER"));
    QVERIFY(
        IrFormats::write(IrFormat::Lirc, *tv, one.remote)->contains(QStringLiteral("name  tv")));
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
    const auto written = IrFormats::write(IrFormat::Mode2, two);
    QVERIFY(!written.ok());
    QCOMPARE(written.error(),
        QStringLiteral("mode2 contiene un solo segnale, ce ne sono 2: sceglierne uno"));
    QVERIFY(IrFormats::write(IrFormat::Pronto, two).ok());
    QVERIFY(IrFormats::write(IrFormat::Flipper, two).ok());
}

// A recording of several presses is a signal each, split at the long gaps
// between them, and each decodes.
void TestIrFormats::recordingsSplitIntoPresses()
{
    const IrSignal power = *IrProtocols::encode(QStringLiteral("NEC"), 4, 8, 1);
    const IrSignal mute = *IrProtocols::encode(QStringLiteral("NEC"), 4, 9);
    QString text = IrFormats::writeMode2(power);
    text += QStringLiteral("space 1500000\n") + IrFormats::writeMode2(mute);
    const auto read = IrFormats::read(text);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->size(), 2);
    QCOMPARE(IrProtocols::decode(read->at(0).second).command, 8u);
    QCOMPARE(IrProtocols::decode(read->at(0).second).repeats, 1);
    QCOMPARE(IrProtocols::decode(read->at(1).second).command, 9u);
    // The gap between them belongs to neither.
    for (const IrButton &b : *read)
        QVERIFY(b.second.durations.last() < IrFormats::pressGapUs);
}

TEVO7_TEST_GUILESS_MAIN(TestIrFormats)
#include "tst_ir_formats.moc"
