#include "Bytes.h"
#include "TestMain.h"
#include "crc16/Crc16.h"

#include <QTest>

class TestCrc16 : public QObject
{
    Q_OBJECT
private slots:
    void checkValue()
    {
        QCOMPARE(crc16(QByteArray("123456789")), quint16(0xFEE8));
        QCOMPARE(crc16(hexBytes("00 01 88 01 74 FA")), quint16(0x1A49));
    }

    // The table entries follow from single bytes: crc16 of {0, i} is entry i.
    void tableEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("entry");
        QTest::newRow("1") << 1 << 0x8005;
        QTest::newRow("2") << 2 << 0x800F;
        QTest::newRow("3") << 3 << 0x000A;
        QTest::newRow("255") << 255 << 0x0202;
    }
    void tableEntries()
    {
        QFETCH(int, index);
        QFETCH(int, entry);
        QByteArray in(2, '\0');
        in[1] = char(index);
        QCOMPARE(int(crc16(in)), entry);
    }

    void everySingleBitFlipFails_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("mode read") << hexBytes("00 01 88 01 74 FA 1A 49");
        QTest::newRow("write enable ack") << hexBytes("00 01 06 18 94 47");
        QTest::newRow("mode answer") << hexBytes("00 01 89 01 74 FA 03 49 2E");
        QTest::newRow("long") << withCrc(QByteArray(120, '\x5A'));
    }
    void everySingleBitFlipFails()
    {
        QFETCH(QByteArray, frame);
        QVERIFY(crc16Check(frame));
        for (int i = 0; i < frame.size() * 8; ++i) {
            QByteArray broken = frame;
            broken[i / 8] = char(broken[i / 8] ^ (1 << (i % 8)));
            QVERIFY2(!crc16Check(broken), qPrintable(QString::number(i)));
        }
    }

    void shortFrames()
    {
        QVERIFY(!crc16Check(QByteArray()));
        QVERIFY(!crc16Check(hexBytes("00 00")));
        // Three bytes are tested like any other frame.
        QVERIFY(crc16Check(withCrc(hexBytes("07"))));
        QVERIFY(!crc16Check(hexBytes("07 00 01")));
    }

    void acceptsLongFrames()
    {
        const QByteArray frame = withCrc(QByteArray(300, '\x81'));
        QVERIFY(crc16Check(frame));
    }
};

TEVO7_TEST_GUILESS_MAIN(TestCrc16)
#include "tst_crc16.moc"
