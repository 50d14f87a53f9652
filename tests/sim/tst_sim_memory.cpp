// The command memory, its all-commands file and the demo frames.

#include "Bytes.h"
#include "TestMain.h"
#include "board/CommandFile.h"
#include "board/CommandStore.h"
#include "receiver/IrWaveform.h"

#include <QTest>

using namespace sim;

namespace {

QByteArray ramp(int length)
{
    QByteArray b;
    for (int i = 0; i < length; ++i)
        b.append(char(i * 7));
    return b;
}

// Command 5 "TV ON", 38 kHz, no repeat, ten bytes 01..0A, as the tool exports it.
const QByteArray Command5File = "[INDEX]\r\n"
                                "05\r\n"
                                "[CONFIG FRAME]\r\n"
                                "5456204F4E0000000000000000000000260A00\r\n"
                                "[DATA FRAME]\r\n"
                                "0102030405060708090A"
    + QByteArray(108, '0') + "\r\n";

} // namespace

class TestSimMemory : public QObject
{
    Q_OBJECT
private slots:
    void configFrameLayout();
    void capacityIsCountedInBlocks();
    void slotRules();
    void dumpWritesTheExportFormat();
    void fileRoundTrip();
    void lineFeedAloneIsAccepted();
    void badFilesAreRejected_data();
    void badFilesAreRejected();
    void loadIsAllOrNothing();
    void necFrameHasItsLeaderAndLength();
    void demoCommandsAreRealistic();
};

void TestSimMemory::configFrameLayout()
{
    const IrRecord r
        = IrRecord::make(QStringLiteral("TV ON"), 0, 38, hexBytes("01 02 03 04 05 06 07 08 09 0A"));
    QCOMPARE(spacedHex(r.config),
        QStringLiteral("54 56 20 4F 4E 00 00 00 00 00 00 00 00 00 00 00 26 0A 00"));
    QCOMPARE(r.data.size(), 64);
    QCOMPARE(r.name(), QStringLiteral("TV ON"));
    QCOMPARE(r.length(), 10);

    const IrRecord long_
        = IrRecord::make(QStringLiteral("A NAME TOO LONG FOR IT"), 2500, 255, ramp(300));
    QCOMPARE(long_.name(), QStringLiteral("A NAME TOO LONG"));
    QCOMPARE(long_.repeatMs(), 2500);
    QCOMPARE(long_.carrierKHz(), 255);
    QCOMPARE(spacedHex(long_.config.right(2)), QStringLiteral("2C 01"));
    QCOMPARE(long_.blockCount(), 5);
    QCOMPARE(long_.frame(), ramp(300));
}

void TestSimMemory::capacityIsCountedInBlocks()
{
    CommandStore store(10);
    QCOMPARE(store.freePercent(), 100);
    QCOMPARE(store.store(1, IrRecord::make(QStringLiteral("A"), 0, 38, ramp(64))),
        CommandStore::Result::Stored);
    QCOMPARE(store.store(2, IrRecord::make(QStringLiteral("B"), 0, 38, ramp(65))),
        CommandStore::Result::Stored);
    QCOMPARE(store.usedBlocks(), 3);
    QCOMPARE(store.freePercent(), 70);
    QCOMPARE(store.store(3, IrRecord::make(QStringLiteral("C"), 0, 38, ramp(7 * 64 + 1))),
        CommandStore::Result::MemoryFull);
    QCOMPARE(store.store(3, IrRecord::make(QStringLiteral("C"), 0, 38, ramp(7 * 64))),
        CommandStore::Result::Stored);
    QCOMPARE(store.freePercent(), 0);
    store.remove(2);
    QCOMPARE(store.freeBlocks(), 2);
}

void TestSimMemory::slotRules()
{
    CommandStore store;
    const IrRecord r = IrRecord::make(QStringLiteral("A"), 0, 38, ramp(10));
    QCOMPARE(store.store(0, r), CommandStore::Result::BadIndex);
    QCOMPARE(store.store(129, r), CommandStore::Result::BadIndex);
    QCOMPARE(store.store(128, r), CommandStore::Result::Stored);
    QCOMPARE(store.store(128, r), CommandStore::Result::IndexUsed);
    // Length 0 is the empty slot.
    QCOMPARE(store.store(7, IrRecord::make(QStringLiteral("E"), 0, 38, {})),
        CommandStore::Result::Stored);
    QVERIFY(!store.isUsed(7));
    QVERIFY(!store.writeBlock(128, 2, QByteArray(64, 'x')));
    QVERIFY(!store.writeBlock(128, 1, QByteArray(63, 'x')));
    QVERIFY(store.writeBlock(128, 1, QByteArray(64, 'x')));
    QCOMPARE(store.record(128)->frame(), QByteArray(10, 'x'));
}

void TestSimMemory::dumpWritesTheExportFormat()
{
    CommandStore store;
    store.store(5,
        IrRecord::make(QStringLiteral("TV ON"), 0, 38, hexBytes("01 02 03 04 05 06 07 08 09 0A")));
    QCOMPARE(commandfile::dump(store), Command5File);
    QVERIFY(commandfile::dump(CommandStore()).isEmpty());
}

void TestSimMemory::fileRoundTrip()
{
    CommandStore store;
    store.store(1, IrRecord::make(QStringLiteral("ONE"), 120, 36, ramp(200)));
    store.store(0x7F, IrRecord::make(QStringLiteral("TWO"), 0, 40, ramp(64)));
    store.store(128, IrRecord::make(QStringLiteral("THREE"), 10, 56, ramp(1)));
    const QByteArray text = commandfile::dump(store);
    QVERIFY(text.contains("[INDEX]\r\n7F\r\n"));
    QVERIFY(text.contains("[INDEX]\r\n80\r\n"));

    CommandStore loaded;
    QString error;
    QVERIFY2(commandfile::load(text, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.usedIndices(), QList<int>({1, 0x7F, 128}));
    for (int i : loaded.usedIndices())
        QCOMPARE(*loaded.record(i), *store.record(i));
}

void TestSimMemory::lineFeedAloneIsAccepted()
{
    QByteArray text = Command5File;
    text.replace("\r\n", "\n");
    text.prepend("\n");
    QMap<int, IrRecord> records;
    QString error;
    QVERIFY2(commandfile::parse(text, &records, &error), qPrintable(error));
    QCOMPARE(records.keys(), QList<int>({5}));
    QCOMPARE(records[5].frame(), hexBytes("01 02 03 04 05 06 07 08 09 0A"));
}

void TestSimMemory::badFilesAreRejected_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    auto with = [](const QByteArray &from, const QByteArray &to) {
        QByteArray t = Command5File;
        return t.replace(from, to);
    };
    QTest::newRow("index 00") << with("05\r\n", "00\r\n") << "line 2: index 0 is outside 01-80";
    QTest::newRow("index 81") << with("05\r\n", "81\r\n") << "line 2: index 129 is outside 01-80";
    QTest::newRow("short config") << with("260A00", "260A")
                                  << "line 4: config frame must be 38 hex digits";
    QTest::newRow("data not hex") << with("0102", "G102")
                                  << "line 6: data block 1 of command 5 must be 128 hex digits";
    QTest::newRow("data line missing") << Command5File.left(
        Command5File.indexOf("0102")) << "line 6: data block 1 of command 5 must be 128 hex digits";
    QTest::newRow("config without index") << Command5File.mid(Command5File.indexOf("[CONFIG"))
                                          << "line 1: config frame before any index";
    QTest::newRow("stray line") << with("[DATA FRAME]", "[DATA]")
                                << "line 5: unexpected line \"[DATA]\"";
}

void TestSimMemory::badFilesAreRejected()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QMap<int, IrRecord> records;
    QString error;
    QVERIFY(!commandfile::parse(text, &records, &error));
    QCOMPARE(error, message);
}

void TestSimMemory::loadIsAllOrNothing()
{
    CommandStore store(2);
    store.store(9, IrRecord::make(QStringLiteral("KEEP"), 0, 38, ramp(64)));
    store.store(5, IrRecord::make(QStringLiteral("OLD 5"), 0, 38, ramp(3)));

    // Command 5 replaces the old one in place.
    QString error;
    QVERIFY2(commandfile::load(Command5File, store, &error), qPrintable(error));
    QCOMPARE(store.record(5)->name(), QStringLiteral("TV ON"));
    QCOMPARE(store.usedIndices(), QList<int>({5, 9}));

    // Three more blocks do not fit in two: nothing changes.
    CommandStore big;
    big.store(20, IrRecord::make(QStringLiteral("BIG"), 0, 38, ramp(130)));
    QVERIFY(!commandfile::load(Command5File + commandfile::dump(big), store, &error));
    QCOMPARE(error, QStringLiteral("command 20 (3 blocks) does not fit in the memory"));
    QCOMPARE(store.usedIndices(), QList<int>({5, 9}));
}

void TestSimMemory::necFrameHasItsLeaderAndLength()
{
    const QByteArray nec = IrWaveform::nec(0x04, 0x08);
    // 9 ms of carrier is 180 samples: 22 full bytes and the high half of the next.
    QCOMPARE(nec.left(22), QByteArray(22, '\xFF'));
    QCOMPARE(quint8(nec.at(22)), quint8(0xF0));
    // Then 4.5 ms (90 samples) of silence.
    QCOMPARE(nec.mid(23, 10), QByteArray(10, '\0'));
    QCOMPARE(quint8(nec.at(33)) & 0xFC, 0x00);
    // About 67.5 ms in all, ending on the stop mark.
    QVERIFY2(nec.size() >= 165 && nec.size() <= 172, qPrintable(QString::number(nec.size())));
    QVERIFY(nec.back() != 0);
}

void TestSimMemory::demoCommandsAreRealistic()
{
    CommandStore store;
    for (const auto &[index, record] : IrWaveform::demoCommands()) {
        QCOMPARE(store.store(index, record), CommandStore::Result::Stored);
        QVERIFY(record.carrierKHz() >= 36 && record.carrierKHz() <= 40);
        QVERIFY2(record.length() >= 10 && record.length() <= 200,
            qPrintable(QString::number(record.length())));
        QVERIFY(!record.name().isEmpty());
        // Frames start with carrier and end on a mark.
        QVERIFY(quint8(record.frame().front()) & 0x80);
        QVERIFY(record.frame().back() != 0);
    }
    QCOMPARE(store.usedIndices().size(), 3);
}

TEVO7_TEST_GUILESS_MAIN(TestSimMemory)
#include "tst_sim_memory.moc"
