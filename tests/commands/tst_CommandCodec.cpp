#include "TestMain.h"
#include "commands/CommandCodec.h"

#include <QtTest>

using namespace CommandCodec;

class TestCommandCodec : public QObject
{
    Q_OBJECT

private slots:
    void parseTypedNumber_data();
    void parseTypedNumber();
    void nearestWhole_data();
    void nearestWhole();
    void hexToValue_data();
    void hexToValue();
    void validateCommandFields_data();
    void validateCommandFields();
    void validateTestFields_data();
    void validateTestFields();
    void wireValuesRoundHalfToEven_data();
    void wireValuesRoundHalfToEven();
    void frameText_data();
    void frameText();
    void hexPairBytes_data();
    void hexPairBytes();
    void encodeConfigFrame_data();
    void encodeConfigFrame();
    void decodeConfigFrame_data();
    void decodeConfigFrame();
    void splitDataBlocks_data();
    void splitDataBlocks();
    void bytesToHexText();
};

void TestCommandCodec::parseTypedNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("blanks around") << "  12\t" << true << 12.0;
    QTest::newRow("plus sign") << "+3" << true << 3.0;
    QTest::newRow("minus sign") << "-3" << true << -3.0;
    QTest::newRow("decimal point") << "1.5" << true << 1.5;
    QTest::newRow("decimal comma") << "2,5" << true << 2.5;
    QTest::newRow("leading separator") << ".5" << true << 0.5;
    QTest::newRow("trailing separator") << "5." << true << 5.0;
    QTest::newRow("comma is not thousands") << "1,000" << true << 1.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("separator alone") << "." << false << 0.0;
    QTest::newRow("sign alone") << "-" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("two separators") << "1.2.3" << false << 0.0;
    QTest::newRow("point and comma") << "1.000,5" << false << 0.0;
    QTest::newRow("exponent") << "1e3" << false << 0.0;
    QTest::newRow("hex prefix") << "&H10" << false << 0.0;
    QTest::newRow("trailing letter") << "12a" << false << 0.0;
    QTest::newRow("blank after sign") << "- 1" << false << 0.0;
    QTest::newRow("blank inside") << "1 2" << false << 0.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false << 0.0;
    QTest::newRow("too large for a double") << QString(400, u'9') << false << 0.0;
}

void TestCommandCodec::parseTypedNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    bool parsed = !ok;
    QCOMPARE(CommandCodec::parseTypedNumber(text, &parsed), value);
    QCOMPARE(parsed, ok);
}

void TestCommandCodec::nearestWhole_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("whole");

    QTest::newRow("0.5 to even 0") << 0.5 << 0.0;
    QTest::newRow("1.5 to even 2") << 1.5 << 2.0;
    QTest::newRow("2.5 to even 2") << 2.5 << 2.0;
    QTest::newRow("3.5 to even 4") << 3.5 << 4.0;
    QTest::newRow("-1.5 to even -2") << -1.5 << -2.0;
    QTest::newRow("-2.5 to even -2") << -2.5 << -2.0;
    QTest::newRow("below half") << 2.4999 << 2.0;
    QTest::newRow("above half") << 2.5001 << 3.0;
    QTest::newRow("negative below half") << -0.4 << 0.0;
    QTest::newRow("whole stays") << 128.0 << 128.0;
}

void TestCommandCodec::nearestWhole()
{
    QFETCH(double, value);
    QFETCH(double, whole);
    QCOMPARE(CommandCodec::nearestWhole(value) + 0.0, whole);
}

void TestCommandCodec::hexToValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("value");

    QTest::newRow("one digit") << "7" << 1 << 7;
    QTest::newRow("lower case") << "f" << 1 << 15;
    QTest::newRow("byte") << "B5" << 2 << 0xB5;
    QTest::newRow("mixed case") << "aB" << 2 << 0xAB;
    QTest::newRow("four digits") << "1234" << 4 << 0x1234;
    QTest::newRow("largest") << "ffff" << 4 << 65535;
    QTest::newRow("reads only the first digits") << "AB" << 1 << 10;
    QTest::newRow("letter past F") << "G" << 1 << 65536;
    QTest::newRow("colon just past 9") << ":" << 1 << 65536;
    QTest::newRow("at just before A") << "@" << 1 << 65536;
    QTest::newRow("slash just before 0") << "/" << 1 << 65536;
    QTest::newRow("blank") << " 1" << 2 << 65536;
    QTest::newRow("second digit bad") << "0x" << 2 << 65536;
    QTest::newRow("empty with no digits") << "" << 0 << 65536;
    QTest::newRow("text shorter than digits") << "A" << 2 << 65536;
    QTest::newRow("fullwidth letter") << QString(QChar(0xFF21)) << 1 << 65536;
}

void TestCommandCodec::hexToValue()
{
    QFETCH(QString, text);
    QFETCH(int, digits);
    QFETCH(int, value);
    QCOMPARE(CommandCodec::hexToValue(text, digits), value);
}

void TestCommandCodec::validateCommandFields_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("message");

    const QString indexError = QStringLiteral("ATTENZIONE! N° indice errato");
    const QString repeatError = QStringLiteral(
        "ATTENZIONE! Timeout Repeat command errato. Inserisci un valore tra 10 e 2500 mSec o 0");
    const QString carrierError = QStringLiteral("ATTENZIONE! Portante errata.");
    const QString frameError
        = QStringLiteral("ERRORE data frame. Deve essere un valore in formato HEX");

    QTest::newRow("all good") << "5"
                              << "0"
                              << "38"
                              << "00b5" << QString();
    QTest::newRow("index 128") << "128"
                               << "0"
                               << "38"
                               << "" << QString();
    QTest::newRow("index 0") << "0"
                             << "0"
                             << "38"
                             << "" << indexError;
    QTest::newRow("index 129") << "129"
                               << "0"
                               << "38"
                               << "" << indexError;
    QTest::newRow("index abc") << "abc"
                               << "0"
                               << "38"
                               << "" << indexError;
    QTest::newRow("index empty") << ""
                                 << "0"
                                 << "38"
                                 << "" << indexError;
    QTest::newRow("index 0.5 rounds to 0") << "0.5"
                                           << "0"
                                           << "38"
                                           << "" << indexError;
    QTest::newRow("index 0.51 rounds to 1") << "0.51"
                                            << "0"
                                            << "38"
                                            << "" << QString();
    QTest::newRow("index 128.4 above 128") << "128.4"
                                           << "0"
                                           << "38"
                                           << "" << indexError;
    QTest::newRow("index with comma") << "1,5"
                                      << "0"
                                      << "38"
                                      << "" << QString();
    QTest::newRow("repeat 10") << "1"
                               << "10"
                               << "38"
                               << "" << QString();
    QTest::newRow("repeat 2500") << "1"
                                 << "2500"
                                 << "38"
                                 << "" << QString();
    QTest::newRow("repeat 5") << "1"
                              << "5"
                              << "38"
                              << "" << repeatError;
    QTest::newRow("repeat 9.99") << "1"
                                 << "9.99"
                                 << "38"
                                 << "" << repeatError;
    QTest::newRow("repeat 2501") << "1"
                                 << "2501"
                                 << "38"
                                 << "" << repeatError;
    QTest::newRow("repeat x") << "1"
                              << "x"
                              << "38"
                              << "" << repeatError;
    QTest::newRow("repeat empty") << "1"
                                  << ""
                                  << "38"
                                  << "" << repeatError;
    QTest::newRow("carrier 0") << "1"
                               << "0"
                               << "0"
                               << "" << carrierError;
    QTest::newRow("carrier 256") << "1"
                                 << "0"
                                 << "256"
                                 << "" << carrierError;
    QTest::newRow("carrier 0.5 rounds to 0") << "1"
                                             << "0"
                                             << "0.5"
                                             << "" << carrierError;
    QTest::newRow("carrier 255") << "1"
                                 << "0"
                                 << "255"
                                 << "" << QString();
    QTest::newRow("frame with blank") << "1"
                                      << "0"
                                      << "38"
                                      << "00 B5" << frameError;
    QTest::newRow("frame with comma") << "1"
                                      << "0"
                                      << "38"
                                      << "00,B5" << frameError;
    QTest::newRow("frame with G") << "1"
                                  << "0"
                                  << "38"
                                  << "0G" << frameError;
    QTest::newRow("odd frame passes") << "1"
                                      << "0"
                                      << "38"
                                      << "12345" << QString();
    QTest::newRow("index checked before repeat") << "0"
                                                 << "x"
                                                 << "0"
                                                 << "zz" << indexError;
    QTest::newRow("repeat checked before carrier") << "1"
                                                   << "x"
                                                   << "0"
                                                   << "zz" << repeatError;
    QTest::newRow("carrier checked before frame") << "1"
                                                  << "0"
                                                  << "0"
                                                  << "zz" << carrierError;
}

void TestCommandCodec::validateCommandFields()
{
    QFETCH(QString, index);
    QFETCH(QString, repeat);
    QFETCH(QString, carrier);
    QFETCH(QString, frame);
    QFETCH(QString, message);
    QCOMPARE(CommandCodec::validateCommandFields(index, repeat, carrier, frame), message);
}

void TestCommandCodec::validateTestFields_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("message");

    QTest::newRow("good") << "38"
                          << "FF00" << QString();
    QTest::newRow("bad carrier first") << "abc"
                                       << "x"
                                       << "ATTENZIONE! Portante errata.";
    QTest::newRow("bad frame") << "38"
                               << "F F"
                               << "ERRORE data frame. Deve essere un valore in formato HEX";
}

void TestCommandCodec::validateTestFields()
{
    QFETCH(QString, carrier);
    QFETCH(QString, frame);
    QFETCH(QString, message);
    QCOMPARE(CommandCodec::validateTestFields(carrier, frame), message);
}

void TestCommandCodec::wireValuesRoundHalfToEven_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<double>("repeatMs");
    QTest::addColumn<int>("indexByte");
    QTest::addColumn<int>("carrierByte");
    QTest::addColumn<int>("repeatByte");

    QTest::newRow("15 ms") << "1.5"
                           << "38.5" << 15.0 << 2 << 38 << 2;
    QTest::newRow("25 ms") << "2.5"
                           << "39.5" << 25.0 << 2 << 40 << 2;
    QTest::newRow("35 ms") << "3,5"
                           << "37,6" << 35.0 << 4 << 38 << 4;
    QTest::newRow("limits") << "128"
                            << "255" << 2500.0 << 128 << 255 << 250;
    QTest::newRow("no repeat") << " 7 "
                               << "1" << 0.0 << 7 << 1 << 0;
}

void TestCommandCodec::wireValuesRoundHalfToEven()
{
    QFETCH(QString, index);
    QFETCH(QString, carrier);
    QFETCH(double, repeatMs);
    QFETCH(int, indexByte);
    QFETCH(int, carrierByte);
    QFETCH(int, repeatByte);
    QCOMPARE(indexValue(index), indexByte);
    QCOMPARE(carrierValue(carrier), carrierByte);
    QCOMPARE(CommandCodec::repeatByte(repeatMs), repeatByte);
}

void TestCommandCodec::frameText_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "" << 0 << "" << QByteArray();
    QTest::newRow("one digit") << "7" << 1 << "70" << QByteArray::fromHex("70");
    QTest::newRow("four digits") << "00b5" << 2 << "00b5" << QByteArray::fromHex("00B5");
    QTest::newRow("five digits") << "12345" << 3 << "123450" << QByteArray::fromHex("123450");
}

void TestCommandCodec::frameText()
{
    QFETCH(QString, frame);
    QFETCH(int, length);
    QFETCH(QString, normalized);
    QFETCH(QByteArray, bytes);
    QCOMPARE(frameLengthOf(frame), length);
    QCOMPARE(normalizeFrameText(frame), normalized);
    bool ok = false;
    QCOMPARE(frameBytes(frame, &ok), bytes);
    QVERIFY(ok);
}

void TestCommandCodec::hexPairBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("pairs") << "00FFa5" << true << QByteArray::fromHex("00FFA5");
    QTest::newRow("trailing odd character ignored") << "ABC" << true << QByteArray::fromHex("AB");
    QTest::newRow("trailing odd non-hex ignored") << "ABZ" << true << QByteArray::fromHex("AB");
    QTest::newRow("bad pair stops") << "120G34" << false << QByteArray::fromHex("12");
    QTest::newRow("blank in pair") << "1 23" << false << QByteArray();
}

void TestCommandCodec::hexPairBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    bool parsed = !ok;
    QCOMPARE(CommandCodec::hexPairBytes(text, &parsed), bytes);
    QCOMPARE(parsed, ok);
}

void TestCommandCodec::encodeConfigFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("repeatMs");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("config");

    QTest::newRow("TV ON, 38 kHz, 10 bytes") << "TV ON" << 0.0 << 38 << 10
                                             << QByteArray::fromHex("5456204F4E"
                                                                    "00000000000000000000"
                                                                    "00"
                                                                    "26"
                                                                    "0A00");
    QTest::newRow("three characters, repeat 150 ms")
        << "ABC" << 150.0 << 36 << 0x1234
        << QByteArray::fromHex("414243"
                               "000000000000000000000000"
                               "0F"
                               "24"
                               "3412");
    QTest::newRow("repeat 15 ms goes to 2") << "" << 15.0 << 1 << 1
                                            << QByteArray::fromHex("000000000000000000000000000000"
                                                                   "02"
                                                                   "01"
                                                                   "0100");
    QTest::newRow("name cut at 15 characters")
        << "ABCDEFGHIJKLMNOPQR" << 2500.0 << 255 << 65535
        << QByteArray::fromHex("4142434445464748494A4B4C4D4E4F"
                               "FA"
                               "FF"
                               "FFFF");
    QTest::newRow("Latin-1 name, other characters as ?") << QString::fromUtf8(
        "é€") << 0.0 << 38 << 0 << QByteArray::fromHex("E93F0000000000000000000000000000260000");
}

void TestCommandCodec::encodeConfigFrame()
{
    QFETCH(QString, name);
    QFETCH(double, repeatMs);
    QFETCH(int, carrier);
    QFETCH(int, length);
    QFETCH(QByteArray, config);
    QCOMPARE(
        CommandCodec::encodeConfigFrame(name, repeatMs, carrier, length).toHex(), config.toHex());
}

void TestCommandCodec::decodeConfigFrame_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("repeatMs");
    QTest::addColumn<int>("carrier");
    QTest::addColumn<int>("length");

    QTest::newRow("TV ON") << QByteArray::fromHex("5456204F4E00000000000000000000"
                                                  "00"
                                                  "26"
                                                  "0A00")
                           << "TV ON" << 0 << 38 << 10;
    QTest::newRow("stops at the first zero byte")
        << QByteArray::fromHex("4142004344000000000000000000000F2400FF") << "AB" << 150 << 36
        << 0xFF00;
    QTest::newRow("fifteen characters, no zero")
        << QByteArray::fromHex("4142434445464748494A4B4C4D4E4F"
                               "FA"
                               "FF"
                               "FFFF")
        << "ABCDEFGHIJKLMNO" << 2500 << 255 << 65535;
    QTest::newRow("length 0 is an empty slot") << QByteArray(19, '\0') << "" << 0 << 0 << 0;
    QTest::newRow("short input reads as zeros") << QByteArray::fromHex("41") << "A" << 0 << 0 << 0;
}

void TestCommandCodec::decodeConfigFrame()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, name);
    QFETCH(int, repeatMs);
    QFETCH(int, carrier);
    QFETCH(int, length);
    const IrCommand command = CommandCodec::decodeConfigFrame(config);
    QCOMPARE(command.name, name);
    QCOMPARE(command.repeatMs, repeatMs);
    QCOMPARE(command.carrierKHz, carrier);
    QCOMPARE(command.length, length);
}

void TestCommandCodec::splitDataBlocks_data()
{
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("blocks");

    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one byte") << 1 << 1;
    QTest::newRow("64 bytes") << 64 << 1;
    QTest::newRow("65 bytes") << 65 << 2;
    QTest::newRow("130 bytes") << 130 << 3;
}

void TestCommandCodec::splitDataBlocks()
{
    QFETCH(int, frameLength);
    QFETCH(int, blocks);
    QByteArray frame;
    for (int i = 0; i < frameLength; ++i)
        frame.append(char(i + 1));
    const QList<QByteArray> split = CommandCodec::splitDataBlocks(frame);
    QCOMPARE(split.size(), blocks);
    QByteArray joined;
    for (const QByteArray &block : split) {
        QCOMPARE(block.size(), 64);
        joined += block;
    }
    // The data in order, then 0x00 up to the end of the last block.
    QCOMPARE(joined.left(frameLength), frame);
    QCOMPARE(joined.mid(frameLength), QByteArray(joined.size() - frameLength, '\0'));
}

void TestCommandCodec::bytesToHexText()
{
    QCOMPARE(CommandCodec::bytesToHexText(QByteArray::fromHex("000AFFb5")), QString("000AFFB5"));
    QCOMPARE(CommandCodec::bytesToHexText(QByteArray()), QString());
}

TEVO7_TEST_GUILESS_MAIN(TestCommandCodec)
#include "tst_CommandCodec.moc"
