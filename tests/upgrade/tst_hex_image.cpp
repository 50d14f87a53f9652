// The Intel HEX loader: hand-written files for each rule, and firmware
// assembled by gpasm checked byte for byte against SRecord's srec_cat.
#include "Bytes.h"
#include "TestMain.h"
#include "upgrade/HexImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Bytes the loader must have set: address, bytes. Everything else in 0 to the
// end address must be 0xFF and everything above it as created (0).
using Spans = QList<std::pair<int, QByteArray>>;

const QString readError = QStringLiteral("Errore di lettura file");

// The parts the tables load for: the last address the upgrade writes and the
// last of the program memory (the 128 KB parts' top 4 KB are never written).
HexTarget part(const QString &name)
{
    if (name == QLatin1String("PIC18F4520"))
        return {name, 0x7FFF, 0x7FFF};
    if (name == QLatin1String("PIC18F8722"))
        return {name, 0x1EFFF, 0x1FFFF};
    if (name == QLatin1String("PIC18F14K22"))
        return {name, 0x3FFF, 0x3FFF};
    qFatal("no such part in the tests: %s", qPrintable(name));
}

QString beyondMemory(const char *part, const char *address)
{
    return QStringLiteral("Il file contiene dati oltre la fine della memoria del %1 (indirizzo %2)")
        .arg(QLatin1String(part), QLatin1String(address));
}

QString nothingToWrite(const char *part, const char *end)
{
    return QStringLiteral(
        "Il file non contiene dati da scrivere nella memoria del %1 (indirizzi da 0x800 a %2)")
        .arg(QLatin1String(part), QLatin1String(end));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QByteArray counting(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(i));
    return bytes;
}

// The first address where the image differs from what the spans describe.
QString imageMismatch(const FirmwareImage &image, int end, const Spans &spans)
{
    std::vector<quint8> expected(firmwareImageSize, 0x00);
    std::fill_n(expected.begin(), end + 1, 0xFF);
    for (const auto &[address, bytes] : spans)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + address);
    for (int a = 0; a < firmwareImageSize; ++a) {
        if (image[a] != expected[a])
            return QStringLiteral("byte 0x%1 is %2, expected %3")
                .arg(a, 0, 16)
                .arg(image[a], 2, 16, QLatin1Char('0'))
                .arg(expected[a], 2, 16, QLatin1Char('0'));
    }
    return QString();
}

// One load into a fresh (zeroed) image, recording the hook: "R" for the reset
// call, "." for every other.
struct Load
{
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    QString calls;
    // How the load stopped; nothing when it loaded.
    std::optional<Stopped> stop;

    HexKeepAlive hook()
    {
        return [this](bool reset) { calls += reset ? QLatin1Char('R') : QLatin1Char('.'); };
    }
    bool fromPath(const QString &path, const HexTarget &target)
    {
        return took(loadHexImage(path, target, *image, hook()));
    }
    bool fromBytes(const QByteArray &file, const HexTarget &target)
    {
        QBuffer buffer;
        buffer.setData(file);
        return took(loadHexImage(buffer, target, *image, hook()));
    }
    // The operator's text of the stop, if any.
    QStringList texts() const { return stop ? QStringList{stop->message} : QStringList(); }

private:
    bool took(const Outcome<Done> &outcome)
    {
        if (!outcome)
            stop = outcome.stopped();
        return outcome.ok();
    }
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString fixture(const QString &name)
{
    return QStringLiteral(TEVO7_UPGRADE_FIXTURES "/") + name;
}

// srec_cat's reading of a HEX file: bytes 0 to end, 0xFF where nothing is set.
QByteArray srecCatImage(const QString &hexPath, int end, const QString &workDir)
{
    const QString out = QDir(workDir).filePath(QStringLiteral("srec_cat.bin"));
    const QString top = QString::number(end + 1);
    QProcess srec;
    srec.start(QStringLiteral("srec_cat"),
        {hexPath, QStringLiteral("-intel"), QStringLiteral("-crop"), QStringLiteral("0"), top,
            QStringLiteral("-fill"), QStringLiteral("0xFF"), QStringLiteral("0"), top,
            QStringLiteral("-o"), out, QStringLiteral("-binary")});
    if (!srec.waitForFinished(30000) || srec.exitStatus() != QProcess::NormalExit
        || srec.exitCode() != 0) {
        qWarning() << srec.readAllStandardError();
        return QByteArray();
    }
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first address in 0 to end where the image and srec_cat's bytes differ.
QString srecCatMismatch(const FirmwareImage &image, int end, const QByteArray &srec)
{
    if (srec.size() != end + 1)
        return QStringLiteral("srec_cat gave %1 bytes").arg(srec.size());
    for (int a = 0; a <= end; ++a) {
        if (image[a] != quint8(srec[a]))
            return QStringLiteral("byte 0x%1: loader %2, srec_cat %3")
                .arg(a, 0, 16)
                .arg(image[a], 2, 16, QLatin1Char('0'))
                .arg(quint8(srec[a]), 2, 16, QLatin1Char('0'));
    }
    return QString();
}

} // namespace

class TestHexImage : public QObject
{
    Q_OBJECT

private slots:
    void hexByteValueOfPairs_data();
    void hexByteValueOfPairs();
    void readHexRecordReadsOneLinePerCall();
    void loadHexImageFromFile_data();
    void loadHexImageFromFile();
    void keepAliveAfterEveryLineThatDidNotFail_data();
    void keepAliveAfterEveryLineThatDidNotFail();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void writesStayInsideTheImage_data();
    void writesStayInsideTheImage();
    void assembledFirmwareLoads_data();
    void assembledFirmwareLoads();
    void assembledFirmwareMatchesSrecCat_data();
    void assembledFirmwareMatchesSrecCat();
    void handWrittenFilesMatchSrecCat_data();
    void handWrittenFilesMatchSrecCat();
};

void TestHexImage::hexByteValueOfPairs_data()
{
    QTest::addColumn<QByteArray>("pair");
    QTest::addColumn<int>("value"); // -1: undecodable

    QTest::newRow("00") << QByteArray("00") << 0x00;
    QTest::newRow("09") << QByteArray("09") << 0x09;
    QTest::newRow("90") << QByteArray("90") << 0x90;
    QTest::newRow("A5") << QByteArray("A5") << 0xA5;
    QTest::newRow("FF") << QByteArray("FF") << 0xFF;
    QTest::newRow("lower case") << QByteArray("af") << 0xAF;
    QTest::newRow("mixed case") << QByteArray("bE") << 0xBE;
    QTest::newRow("'/' before '0'") << QByteArray("/0") << -1;
    QTest::newRow("':' after '9'") << QByteArray("0:") << -1;
    QTest::newRow("'@' before 'A'") << QByteArray("@0") << -1;
    QTest::newRow("'G' after 'F'") << QByteArray("0G") << -1;
    QTest::newRow("'`' before 'a'") << QByteArray("`0") << -1;
    QTest::newRow("'g' after 'f'") << QByteArray("0g") << -1;
    QTest::newRow("blank") << QByteArray(" 1") << -1;
    QTest::newRow("sign") << QByteArray("+1") << -1;
    QTest::newRow("carriage return") << QByteArray("1\r") << -1;
    QTest::newRow("NUL") << hexBytes("31 00") << -1;
    QTest::newRow("Latin-1 letter") << hexBytes("E1 31") << -1;
    QTest::newRow("second missing") << QByteArray("A") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
}

void TestHexImage::hexByteValueOfPairs()
{
    QFETCH(QByteArray, pair);
    QFETCH(int, value);
    const std::optional<quint8> got = hexByteValue(pair);
    if (value < 0) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0), 16)));
    } else {
        QVERIFY(got);
        QCOMPARE(int(*got), value);
    }
}

void TestHexImage::readHexRecordReadsOneLinePerCall()
{
    QBuffer file;
    file.setData(":0400000001020304F2\r\n"
                 ";0400000001020304F2\n"
                 ":0400000001020304F3\r\n"
                 ":00000001FF");
    QVERIFY(file.open(QIODevice::ReadOnly));
    HexRecordBuffer record{};

    QCOMPARE(readHexRecord(file, record), HexLine::Record);
    const QByteArray first = hexBytes("04 00 00 00 01 02 03 04 F2");
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data()), 9), first);

    QCOMPARE(readHexRecord(file, record), HexLine::Skipped);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data()), 9), first);

    QCOMPARE(readHexRecord(file, record), HexLine::Failed);

    QCOMPARE(readHexRecord(file, record), HexLine::Record);
    QCOMPARE(
        QByteArray(reinterpret_cast<const char *>(record.data()), 5), hexBytes("00 00 00 01 FF"));
    QVERIFY(file.atEnd());
}

void TestHexImage::loadHexImageFromFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("message"); // empty: loaded
    QTest::addColumn<Spans>("spans"); // checked only when loaded

    const QString p4520 = QStringLiteral("PIC18F4520");
    const QString p8722 = QStringLiteral("PIC18F8722");
    const QString loaded;
    // Something for the application to write, so that a row about other
    // records loads: 55 at 0x800.
    const QByteArray app(":0108000055A2\r\n");
    const std::pair<int, QByteArray> appSpan{0x0800, hexBytes("55")};
    const QByteArray ninetySixBytesAt800
        = ":60080000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223"
          "2425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D"
          "4E4F505152535455565758595A5B5C5D5E5FC8";

    // Records and addresses.
    QTest::newRow("record sets bytes 0 to 3")
        << (":0400000001020304F2\r\n" + app) << p4520 << loaded
        << Spans{{0x0000, hexBytes("01 02 03 04")}, appSpan};
    QTest::newRow("lower-case digits") << (":04000000abcdef0194\r\n" + app) << p4520 << loaded
                                       << Spans{{0x0000, hexBytes("AB CD EF 01")}, appSpan};
    QTest::newRow("mixed-case digits") << (":04000000AbCdeF0194\r\n" + app) << p4520 << loaded
                                       << Spans{{0x0000, hexBytes("AB CD EF 01")}, appSpan};
    QTest::newRow("extended linear address 0x10000")
        << QByteArray(":020000040001F9\r\n:0220000055AADF\r\n") << p8722 << loaded
        << Spans{{0x12000, hexBytes("55 AA")}};
    QTest::newRow("extended address plus its own address field")
        << QByteArray(":020010040001E9\r\n:0220000055AADF\r\n") << p8722 << loaded
        << Spans{{0x12010, hexBytes("55 AA")}};
    QTest::newRow("end of file record does not end the file")
        << (":00000001FF\r\n:0400000001020304F2\r\n" + app) << p4520 << loaded
        << Spans{{0x0000, hexBytes("01 02 03 04")}, appSpan};
    QTest::newRow("96 data bytes, the longest record")
        << (ninetySixBytesAt800 + "\r\n") << p4520 << loaded << Spans{{0x0800, counting(96)}};
    QTest::newRow("checksum 00: the sum's low byte is 0")
        << (":02000000FE0000\r\n" + app) << p4520 << loaded
        << Spans{{0x0000, hexBytes("FE 00")}, appSpan};
    QTest::newRow("bytes after the checksum are ignored")
        << (":0400000001020304F2FF\r\n" + app) << p4520 << loaded
        << Spans{{0x0000, hexBytes("01 02 03 04")}, appSpan};

    // Record types other than data.
    QTest::newRow("extended segment address: segment 0x1000 puts 0x2000 at 0x12000")
        << QByteArray(":020000021000EC\r\n:0220000055AADF\r\n") << p8722 << loaded
        << Spans{{0x12000, hexBytes("55 AA")}};
    QTest::newRow("extended segment address: the offset wraps inside the segment")
        << QByteArray(":020000020100FB\r\n:04FFFE0001020304F5\r\n") << p8722 << loaded
        << Spans{{0x1000, hexBytes("03 04")}, {0x10FFE, hexBytes("01 02")}};
    QTest::newRow("linear address after a segment: the last one counts")
        << QByteArray(":020000021000EC\r\n:020000040000FA\r\n:0220000055AADF\r\n") << p8722
        << loaded << Spans{{0x2000, hexBytes("55 AA")}};
    QTest::newRow("start addresses (types 3 and 5) are not data")
        << (":020000040001F9\r\n:0400000300000800F1\r\n:0400000500000800EF\r\n"
            ":020000040000FA\r\n"
               + app)
        << p8722 << loaded << Spans{appSpan};
    QTest::newRow("end of file record with a data byte writes nothing")
        << (":010800016690\r\n:0107F0007F89\r\n" + QByteArray(":0209000055AAF6\r\n")) << p4520
        << loaded << Spans{{0x07F0, hexBytes("7F")}, {0x0900, hexBytes("55 AA")}};
    QTest::newRow("extended linear address without its two bytes")
        << (":00000004FC\r\n" + app) << p4520 << readError << Spans{};
    QTest::newRow("extended segment address without its two bytes")
        << (":00000002FE\r\n" + app) << p4520 << readError << Spans{};

    // The part's end.
    QTest::newRow("record ending at the end")
        << QByteArray(":107FF000000102030405060708090A0B0C0D0E0F09\r\n") << p4520 << loaded
        << Spans{{0x7FF0, counting(16)}};
    QTest::newRow("record running one byte past the end")
        << QByteArray(":117FF000000102030405060708090A0B0C0D0E0F10F8\r\n") << p4520
        << beyondMemory("PIC18F4520", "0x8000") << Spans{};
    QTest::newRow("record starting at the end, then records below it")
        << QByteArray(":017FFF001170\r\n:0400000001020304F2\r\n") << p4520 << loaded
        << Spans{{0x7FFF, hexBytes("11")}, {0x0000, hexBytes("01 02 03 04")}};
    QTest::newRow("PIC18F8722 firmware for a PIC18F4520")
        << fileBytes(fixture(QStringLiteral("pic18f8722.hex"))) << p4520
        << beyondMemory("PIC18F4520", "0x12000") << Spans{};
    QTest::newRow("unsorted: one record past the end in the middle") << (app
        + ":020000040001F9\r\n:0400000001020304F2\r\n:020000040000FA\r\n"
          ":021000001011CD\r\n") << p4520 << beyondMemory("PIC18F4520", "0x10000")
                                                                     << Spans{};
    QTest::newRow("two records past the end: the lower address is named")
        << (app + ":01A00000A0BF\r\n:0290000090914D\r\n") << p4520
        << beyondMemory("PIC18F4520", "0x9000") << Spans{};
    QTest::newRow("a bad line after a record past the end") << QByteArray(
        ":107FF000000102030405060708090A0B0C0D0E0F09\r\n"
        ":02800000AABB19\r\n"
        ":0400000001020304F2\r\n"
        ":not a record\r\n") << p4520 << readError << Spans{};
    // The 128 KB parts' top 4 KB belong to the part but are never written.
    QTest::newRow("unsorted: a record in the top 4 KB in the middle, the rest after it loads")
        << (":020000040001F9\r\n:02F00000F0F12D\r\n:020000040000FA\r\n" + app
               + ":021000001011CD\r\n")
        << p8722 << loaded << Spans{appSpan, {0x1000, hexBytes("10 11")}};
    QTest::newRow("PIC18F8722: a record ending at 0x1FFFF fits, not written")
        << (":020000040001F9\r\n:10FFF000000102030405060708090A0B0C0D0E0F89\r\n"
            ":020000040000FA\r\n"
               + app)
        << p8722 << loaded << Spans{appSpan};
    QTest::newRow("configuration bits and EEPROM data are not program memory")
        << (app + ":020000040030CA\r\n:020000002233A9\r\n:0200000400F00A\r\n:020000002233A9\r\n")
        << p4520 << loaded << Spans{appSpan};

    // Nothing to write from 0x800 up: the upgrade would erase the application.
    QTest::newRow("data only below 0x800")
        << QByteArray(":0400000001020304F2\r\n:0107F0007F89\r\n") << p4520
        << nothingToWrite("PIC18F4520", "0x7FFF") << Spans{};
    QTest::newRow("PIC18F8722: data only below 0x800 and in the top 4 KB")
        << QByteArray(":0400000001020304F2\r\n:020000040001F9\r\n:02F00000F0F12D\r\n") << p8722
        << nothingToWrite("PIC18F8722", "0x1EFFF") << Spans{};
    QTest::newRow("configuration bits only")
        << QByteArray(":020000040030CA\r\n:020000002233A9\r\n") << p4520
        << nothingToWrite("PIC18F4520", "0x7FFF") << Spans{};
    QTest::newRow("upper address word 0x7FFF: far above program memory")
        << QByteArray(":020000047FFF7C\r\n:0400000001020304F2\r\n") << p8722
        << nothingToWrite("PIC18F8722", "0x1EFFF") << Spans{};

    // Lines.
    QTest::newRow("comment, empty and blank lines skipped")
        << (";comment\r\n\r\n:0400000001020304F2\r\n \r\nTEVO7\r\n" + app) << p4520 << loaded
        << Spans{{0x0000, hexBytes("01 02 03 04")}, appSpan};
    QTest::newRow("record line indented by a blank is skipped")
        << QByteArray(" :0400000001020304F2\r\n") << p4520 << readError << Spans{};
    QTest::newRow("lone line feeds")
        << QByteArray(":0400000001020304F2\n:0220000055AADF\n") << p4520 << loaded
        << Spans{{0x0000, hexBytes("01 02 03 04")}, {0x2000, hexBytes("55 AA")}};
    QTest::newRow("last line without its line end")
        << (app + ":0400000001020304F2") << p4520 << loaded
        << Spans{appSpan, {0x0000, hexBytes("01 02 03 04")}};
    QTest::newRow("empty file loads nothing") << QByteArray() << p4520 << readError << Spans{};
    QTest::newRow("addresses and an end of file, no data")
        << QByteArray(":020000040000FA\r\n:00000001FF\r\n") << p4520 << readError << Spans{};
    // Only lines beginning with ":" are read as records.
    QTest::newRow("binary file without a record line loads nothing")
        << QByteArray("\x00\x01\x7F\xFE\n\xFF\x00\r\n", 9) << QStringLiteral("PIC18F14K22")
        << readError << Spans{};

    // Failures.
    QTest::newRow("checksum F3 instead of F2")
        << QByteArray(":0400000001020304F3\r\n") << p4520 << readError << Spans{};
    QTest::newRow("odd number of digits")
        << QByteArray(":0400000001020304F2F\r\n") << p4520 << readError << Spans{};
    QTest::newRow("not a hexadecimal digit")
        << QByteArray(":04000000010203G4F2\r\n") << p4520 << readError << Spans{};
    QTest::newRow("blank after the checksum")
        << QByteArray(":0400000001020304F2 \r\n") << p4520 << readError << Spans{};
    QTest::newRow("lone carriage return does not end a line")
        << QByteArray(":0400000001020304F2\r:0220000055AADF\r\n") << p4520 << readError << Spans{};
    QTest::newRow("line of 102 bytes")
        << (ninetySixBytesAt800 + "00\r\n") << p4520 << readError << Spans{};
    QTest::newRow("line shorter than its count")
        << QByteArray(":0500000001020304F1\r\n") << p4520 << readError << Spans{};
    QTest::newRow("colon alone") << QByteArray(":\r\n") << p4520 << readError << Spans{};
    QTest::newRow("binary file with a line beginning with a colon") << QByteArray(
        "\x7F"
        "ELF\x02\x01\n:\x00\xFF\x10",
        10) << p4520 << readError << Spans{};
    QTest::newRow("bad line after good records")
        << (app + ":0220000055AADF\r\n:0400000001020304F3\r\n") << p4520 << readError << Spans{};
    QTest::newRow("upper address word 0x8000")
        << (":0200000480007A\r\n:0400000001020304F2\r\n" + app) << p8722 << readError << Spans{};
    QTest::newRow("upper address word 0xFFFF")
        << (":02000004FFFFFC\r\n:0400000001020304F2\r\n" + app) << p8722 << readError << Spans{};
}

void TestHexImage::loadHexImageFromFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, part);
    QFETCH(QString, message);
    QFETCH(Spans, spans);
    const HexTarget target = ::part(part);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.hex"));
    QVERIFY(writeFile(path, file));
    Load load;
    QCOMPARE(load.fromPath(path, target), message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(load.texts(), QStringList());
        const QString mismatch = imageMismatch(*load.image, target.imageEndAddress, spans);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    } else {
        QCOMPARE(load.texts(), QStringList{message});
        // A line that cannot be read is a file error; a file that does not
        // fit the part is refused as input the upgrade cannot take.
        const bool readFailure = message == readError;
        QCOMPARE(load.stop->cause, readFailure ? StopCause::FileError : StopCause::InvalidInput);
        QCOMPARE(load.stop->operation, hexLoadOperation());
    }

    // The same bytes from memory give the same result.
    Load memory;
    QCOMPARE(memory.fromBytes(file, target), message.isEmpty());
    QCOMPARE(memory.texts(), load.texts());
    QCOMPARE(memory.calls, load.calls);
    if (message.isEmpty())
        QVERIFY(*memory.image == *load.image);
}

void TestHexImage::keepAliveAfterEveryLineThatDidNotFail_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("calls");

    QTest::newRow("empty file: the reset alone") << QByteArray() << QStringLiteral("R");
    QTest::newRow("every line, skipped ones too")
        << QByteArray(";c\r\n:020000040000FA\r\n\r\n:0400000001020304F2\r\n:00000001FF\r\n")
        << QStringLiteral("R.....");
    QTest::newRow("none for the failing line and none after it")
        << QByteArray(":0400000001020304F2\r\n:0400000001020304F3\r\n:00000001FF\r\n")
        << QStringLiteral("R.");
    QTest::newRow("every line, after a record past the end too")
        << QByteArray(":0400000001020304F2\r\n:02800000AABB19\r\n:00000001FF\r\n")
        << QStringLiteral("R...");
}

void TestHexImage::keepAliveAfterEveryLineThatDidNotFail()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, calls);

    Load load;
    load.fromBytes(file, part(QStringLiteral("PIC18F4520")));
    QCOMPARE(load.calls, calls);
}

void TestHexImage::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("missing.hex");
    QTest::newRow("folder") << QString();
}

void TestHexImage::fileThatCannotBeOpened()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly));

    Load load;
    QVERIFY(!load.fromPath(path, part(QStringLiteral("PIC18F4520"))));
    QVERIFY(load.stop);
    QCOMPARE(load.stop->message, probe.errorString());
    QVERIFY(!load.stop->message.isEmpty());
    QCOMPARE(load.stop->cause, StopCause::FileError);
    QCOMPARE(load.calls, QString());
}

// Whatever end the caller gives and whatever addresses the file names, no byte
// outside the image changes: the image sits between two guard areas.
void TestHexImage::writesStayInsideTheImage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("end");
    QTest::addColumn<Spans>("spans");

    QTest::newRow("record across the image's last byte")
        << QByteArray(
               ":020000040001F9\r\n"
               ":20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F01\r\n")
        << 0x20000 << Spans{{0x1FFF0, counting(17)}};
    QTest::newRow("records far above the image, end far above it too")
        << QByteArray(
               ":020000047FFF7C\r\n"
               ":20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F01\r\n"
               ":0400000001020304F2\r\n"
               ":020000040000FA\r\n"
               ":0400000001020304F2\r\n"
               ":0108000055A2\r\n")
        << INT_MAX << Spans{{0x0000, hexBytes("01 02 03 04")}, {0x0800, hexBytes("55")}};
}

void TestHexImage::writesStayInsideTheImage()
{
    QFETCH(QByteArray, file);
    QFETCH(int, end);
    QFETCH(Spans, spans);

    constexpr int guard = 0x10000;
    constexpr quint8 canary = 0xA5;
    std::vector<quint8> memory(guard + firmwareImageSize + guard, canary);
    const FirmwareImageView image(memory.data() + guard, firmwareImageSize);
    std::fill(image.begin(), image.end(), 0x00);

    QBuffer buffer;
    buffer.setData(file);
    // A part whose memory never ends: only the image's own bounds hold.
    QVERIFY(loadHexImage(buffer, {QStringLiteral("PIC18"), end, INT_MAX}, image, HexKeepAlive()));
    for (int i = 0; i < guard; ++i) {
        QCOMPARE(memory[i], canary);
        QCOMPARE(memory[guard + firmwareImageSize + i], canary);
    }
    auto copy = std::make_unique<FirmwareImage>();
    std::copy(image.begin(), image.end(), copy->begin());
    const QString mismatch = imageMismatch(*copy, firmwareImageSize - 1, spans);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestHexImage::assembledFirmwareLoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::addColumn<Spans>("spans"); // what the source places there

    QTest::newRow("PIC18F4520") << QStringLiteral("pic18f4520.hex") << QStringLiteral("PIC18F4520")
                                << Spans{
                                       {0x0000, hexBytes("00 EF 04 F0")}, // goto 0x800
                                       {0x0800, hexBytes("93 6A 55 0E")}, // clrf TRISB; movlw 0x55
                                       {0x1000, QByteArray("TEVO7 PIC18F4520\0\0", 18)},
                                       {0x7FF0,
                                           hexBytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D "
                                                    "0E 0F 10")},
                                   };
    QTest::newRow("PIC18F8722 above 64 KB")
        << QStringLiteral("pic18f8722.hex") << QStringLiteral("PIC18F8722")
        << Spans{
               {0x0800, hexBytes("95 6A 00 EC 90 F0")}, // clrf TRISD; call 0x12000
               {0x12000, hexBytes("AA 0E 8C 6E 12 00")}, // movlw 0xAA; movwf LATD; return
               {0x12006, QByteArray("TEVO7 PIC18F8722 above 64 KB\0", 29)},
               {0x1EFE0,
                   hexBytes("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF "
                            "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF")},
           };
}

void TestHexImage::assembledFirmwareLoads()
{
    QFETCH(QString, name);
    QFETCH(QString, part);
    QFETCH(Spans, spans);
    const int end = ::part(part).imageEndAddress;

    Load load;
    QVERIFY(load.fromPath(fixture(name), ::part(part)));
    QVERIFY(!load.stop);
    for (const auto &[address, bytes] : spans) {
        const QByteArray got(
            reinterpret_cast<const char *>(load.image->data()) + address, bytes.size());
        QVERIFY2(got == bytes,
            qPrintable(QStringLiteral("at 0x%1: %2").arg(address, 0, 16).arg(spacedHex(got))));
    }
    // Configuration bits, EEPROM data and the 128 KB parts' top 4 KB lie above
    // the end: none of it reaches the image, which stays as created there.
    for (int a = end + 1; a < firmwareImageSize; ++a)
        QCOMPARE((*load.image)[a], quint8(0x00));
}

void TestHexImage::assembledFirmwareMatchesSrecCat_data()
{
    QTest::addColumn<QString>("source"); // assembled at test time
    QTest::addColumn<QString>("hex"); // the committed output
    QTest::addColumn<QStringList>("gpasmOptions");
    QTest::addColumn<QString>("part");

    const QStringList crlf{QStringLiteral("--dos")};
    const QString p4520 = QStringLiteral("PIC18F4520");
    const QString p8722 = QStringLiteral("PIC18F8722");
    QTest::newRow("PIC18F4520 fixture")
        << QString() << QStringLiteral("pic18f4520.hex") << QStringList() << p4520;
    QTest::newRow("PIC18F8722 fixture")
        << QString() << QStringLiteral("pic18f8722.hex") << QStringList() << p8722;
    QTest::newRow("PIC18F4520 assembled, CR LF")
        << QStringLiteral("pic18f4520.asm") << QStringLiteral("pic18f4520.hex") << crlf << p4520;
    QTest::newRow("PIC18F4520 assembled, LF")
        << QStringLiteral("pic18f4520.asm") << QStringLiteral("pic18f4520.hex") << QStringList()
        << p4520;
    QTest::newRow("PIC18F8722 assembled, CR LF")
        << QStringLiteral("pic18f8722.asm") << QStringLiteral("pic18f8722.hex") << crlf << p8722;
    QTest::newRow("PIC18F8722 assembled, LF")
        << QStringLiteral("pic18f8722.asm") << QStringLiteral("pic18f8722.hex") << QStringList()
        << p8722;
}

void TestHexImage::assembledFirmwareMatchesSrecCat()
{
    QFETCH(QString, source);
    QFETCH(QString, hex);
    QFETCH(QStringList, gpasmOptions);
    QFETCH(QString, part);
    const HexTarget target = ::part(part);
    const int end = target.imageEndAddress;

    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat (Debian package srecord) is not installed");
    QTemporaryDir dir;
    QString path = fixture(hex);
    if (!source.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("gpasm")).isEmpty())
            QSKIP("gpasm (Debian package gputils) is not installed");
        path = dir.filePath(hex);
        QProcess gpasm;
        gpasm.setWorkingDirectory(dir.path());
        gpasm.start(QStringLiteral("gpasm"),
            gpasmOptions
                + QStringList{QStringLiteral("--quiet"), QStringLiteral("--hex-format"),
                    QStringLiteral("inhx32"), QStringLiteral("-o"), path, fixture(source)});
        QVERIFY(gpasm.waitForFinished(30000));
        QVERIFY2(gpasm.exitCode() == 0, gpasm.readAllStandardError().constData());
    }

    Load load;
    QVERIFY(load.fromPath(path, target));
    QVERIFY(!load.stop);
    const QByteArray srec = srecCatImage(path, end, dir.path());
    const QString mismatch = srecCatMismatch(*load.image, end, srec);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // What gpasm makes of the sources now is what the committed fixture holds.
    if (!source.isEmpty()) {
        Load committed;
        QVERIFY(committed.fromPath(fixture(hex), target));
        QVERIFY(*committed.image == *load.image);
    }
}

// Hand-written files with what assemblers seldom write: segment addresses,
// start addresses, records in no order. srec_cat reads each the same way.
void TestHexImage::handWrittenFilesMatchSrecCat_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("part");

    const QString p4520 = QStringLiteral("PIC18F4520");
    const QString p8722 = QStringLiteral("PIC18F8722");
    QTest::newRow("extended segment address")
        << QByteArray(":020000021000EC\r\n:0220000055AADF\r\n:0108000055A2\r\n") << p8722;
    QTest::newRow("segment offset wrapping inside its 64 KB")
        << QByteArray(":020000020100FB\r\n:04FFFE0001020304F5\r\n") << p8722;
    QTest::newRow("segment, then linear addresses") << QByteArray(
        ":020000021000EC\r\n:0220000055AADF\r\n:020000040000FA\r\n"
        ":021000001011CD\r\n") << p8722;
    QTest::newRow("start addresses between data records")
        << QByteArray(":020000040001F9\r\n:0400000300000800F1\r\n:0220000055AADF\r\n"
                      ":0400000500000800EF\r\n:020000040000FA\r\n:0108000055A2\r\n")
        << p8722;
    QTest::newRow("records in descending order")
        << QByteArray(":107FF000000102030405060708090A0B0C0D0E0F09\r\n:021000001011CD\r\n"
                      ":0108000055A2\r\n:0400000001020304F2\r\n")
        << p4520;
    QTest::newRow("a record in the top 4 KB before the application") << QByteArray(
        ":020000040001F9\r\n:02F00000F0F12D\r\n:020000040000FA\r\n"
        ":0108000055A2\r\n:021000001011CD\r\n") << p8722;
}

void TestHexImage::handWrittenFilesMatchSrecCat()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, part);
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat (Debian package srecord) is not installed");
    const HexTarget target = ::part(part);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.hex"));
    QVERIFY(writeFile(path, file));

    Load load;
    QVERIFY(load.fromPath(path, target));
    QCOMPARE(load.texts(), QStringList());
    const QByteArray srec = srecCatImage(path, target.imageEndAddress, dir.path());
    const QString mismatch = srecCatMismatch(*load.image, target.imageEndAddress, srec);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

TEVO7_TEST_GUILESS_MAIN(TestHexImage)
#include "tst_hex_image.moc"
