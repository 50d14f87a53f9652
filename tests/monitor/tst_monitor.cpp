// The traffic monitor's logic: how entries read, how bytes become entries,
// the ring's bound, the table over the ring and what a save writes.
#include "Bytes.h"
#include "TestMain.h"
#include "commands/CommandCodec.h"
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "monitor/TrafficDecoder.h"
#include "monitor/TrafficExport.h"
#include "monitor/TrafficRecorder.h"
#include "monitor/TrafficRing.h"
#include "monitor/TrafficTableModel.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(TrafficPort)
Q_DECLARE_METATYPE(TrafficEntry::Direction)
Q_DECLARE_METATYPE(TrafficEntry::Shape)

namespace {

using Dir = TrafficEntry::Direction;
using Shape = TrafficEntry::Shape;
using Stream = TrafficTap::Stream;

// Command 5 of the examples: "TV ON", no repeat, 38 kHz, a 10-byte frame.
const QByteArray tvOnConfig = CommandCodec::encodeConfigFrame(QStringLiteral("TV ON"), 0, 38, 10);
const QByteArray readCommand5 = hexBytes("00 01 89 01 74 05 00 CB 2B");
const QByteArray header5 = withCrc(hexBytes("00 01 9C 01 74 05 00") + tvOnConfig);
const QByteArray capture = hexBytes("85 03 64 03 00 26 45 4E 44");

QByteArray spoilt(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x01);
    return frame;
}

// The PLC's envelope around a board frame, as the gateway sends it back.
QByteArray envelope(const QByteArray &inner)
{
    QByteArray e = hexBytes("00 05");
    e.append(char(6 + inner.size() + 2));
    e.append(hexBytes("01 82 01"));
    return withCrc(e + inner);
}

TrafficEntry entry(TrafficPort port, Dir direction, const QByteArray &bytes,
    Shape shape = Shape::Frame, qint64 msecs = 0)
{
    return TrafficEntry{msecs, bytes, port, direction, shape};
}

// "Frame RX 00 01 ..." for each entry of the ring, oldest first.
QStringList entriesOf(const TrafficRing &ring)
{
    QStringList out;
    for (quint64 s = ring.firstSeq(); s < ring.endSeq(); ++s) {
        const TrafficEntry *e = ring.at(s);
        const char *shape = e->shape == Shape::Frame ? "Frame"
            : e->shape == Shape::CapturePacket       ? "Packet"
                                                     : "Fragment";
        out << QStringLiteral("%1 %2 %3")
                   .arg(QLatin1String(shape), directionText(e->direction), spacedHex(e->bytes));
    }
    return out;
}

// One call the links make on the tap: "tx", "rx" (answer bytes), "cap"
// (receiver capture bytes), "end" (the wait ended); all on the board port
// except capture bytes.
struct Call
{
    const char *kind;
    QByteArray bytes;
};
using Script = QList<Call>;

void play(TrafficRecorder &recorder, const Script &script)
{
    for (const Call &c : script) {
        const QByteArray kind(c.kind);
        if (kind == "tx")
            recorder.sent(TrafficPort::Board, c.bytes);
        else if (kind == "rx")
            recorder.received(TrafficPort::Board, Stream::Answer, c.bytes);
        else if (kind == "cap")
            recorder.received(TrafficPort::Receiver, Stream::Capture, c.bytes);
        else if (kind == "end")
            recorder.waitEnded(TrafficPort::Board);
        else
            qFatal("unknown call %s", c.kind);
    }
}

QStringList rowsOf(const TrafficTableModel &model, int column)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, column).data().toString();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    void decoding_data()
    {
        QTest::addColumn<TrafficPort>("port");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("crc");
        const auto board = TrafficPort::Board;
        const auto receiver = TrafficPort::Receiver;

        QTest::newRow("read of command 5")
            << board << Dir::Sent << Shape::Frame << readCommand5 << QByteArray()
            << "0x01 't' lettura comando, indice 5, blocco 0"
            << "CRC OK";
        QTest::newRow("its header answer")
            << board << Dir::Received << Shape::Frame << header5 << readCommand5
            << "0x01 't' intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, 10 byte"
            << "CRC OK";
        QTest::newRow("the header answer, request unknown")
            << board << Dir::Received << Shape::Frame << header5 << QByteArray()
            << "0x01 't' intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, 10 byte"
            << "CRC OK";
        QTest::newRow("an empty slot")
            << board << Dir::Received << Shape::Frame
            << withCrc(hexBytes("00 01 9C 01 74 07 00") + QByteArray(19, '\0'))
            << hexBytes("00 01 89 01 74 07 00 00 00")
            << "0x01 't' intestazione, indice 7, blocco 0, vuoto"
            << "CRC OK";
        QTest::newRow("last data block")
            << board << Dir::Received << Shape::Frame
            << withCrc(hexBytes("00 01 C9 01 74 05 FF") + QByteArray(64, '\x11')) << QByteArray()
            << "0x01 't' dati comando, indice 5, blocco 255 (ultimo)"
            << "CRC OK";
        QTest::newRow("the same answer with a wrong CRC")
            << board << Dir::Received << Shape::Frame << spoilt(header5) << readCommand5
            << "0x01 't' intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, 10 byte"
            << "CRC ERRATO";
        QTest::newRow("counters, told from a header by their request")
            << board << Dir::Received << Shape::Frame
            << withCrc(hexBytes("00 01 9C 01 74 00 00 00 02 00 03 00 04 00 05 00 06 00 07 00 08 "
                                "01 09 00 00 00 00 00"))
            << withCrc(hexBytes("00 01 86 01"))
            << "0x01 contatori di stato: 116, 0, 2, 3, 4, 5, 6, 7, 264"
            << "CRC OK";
        QTest::newRow("write of a header")
            << board << Dir::Sent << Shape::Frame
            << withCrc(hexBytes("00 01 1C 01 74 05 00") + tvOnConfig) << QByteArray()
            << "0x01 't' scrittura intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, "
               "10 byte"
            << "CRC OK";
        QTest::newRow("write of a data block")
            << board << Dir::Sent << Shape::Frame
            << withCrc(hexBytes("00 01 49 01 74 05 01") + QByteArray(64, '\x22')) << QByteArray()
            << "0x01 't' scrittura comando, indice 5, blocco 1"
            << "CRC OK";
        QTest::newRow("write accepted")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 09 01 74 05 00"))
            << QByteArray() << "0x01 't' scrittura comando, indice 5, esito OK"
            << "CRC OK";
        QTest::newRow("write refused: index in use")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 09 01 74 05 FF"))
            << QByteArray() << "0x01 't' scrittura comando, indice 5, esito: indice già occupato"
            << "CRC OK";
        QTest::newRow("delete all")
            << board << Dir::Sent << Shape::Frame << withCrc(hexBytes("00 01 08 01 75 FF"))
            << QByteArray() << "0x01 'u' cancellazione di tutti i comandi"
            << "CRC OK";
        QTest::newRow("write enable")
            << board << Dir::Sent << Shape::Frame << withCrc(hexBytes("00 01 08 18 01 FE"))
            << QByteArray() << "0x18 abilitazione scrittura"
            << "CRC OK";
        QTest::newRow("refusal") << board << Dir::Received << Shape::Frame
                                 << withCrc(hexBytes("00 01 06 00")) << readCommand5
                                 << "0x00 ERRORE COMANDO: richiesta rifiutata"
                                 << "CRC OK";
        QTest::newRow("busy") << board << Dir::Received << Shape::Frame
                              << withCrc(hexBytes("00 01 06 FF")) << readCommand5 << "0xFF OCCUPATO"
                              << "CRC OK";
        QTest::newRow("a function the tool does not know")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 07 42 01"))
            << QByteArray() << "funzione 0x42"
            << "CRC OK";

        // The envelope as BoardLink sends it: the board frame's CRC left 00 00.
        QTest::newRow("gateway envelope around the read")
            << board << Dir::Sent << Shape::Frame
            << withCrc(hexBytes("00 05 11 01 82 01 00 01 89 01 74 05 00 00 00")) << QByteArray()
            << "busta gateway PLC 5 » 0x01 't' lettura comando, indice 5, blocco 0"
            << "CRC OK";
        QTest::newRow("gateway envelope around the answer")
            << board << Dir::Received << Shape::Frame << envelope(header5)
            << withCrc(hexBytes("00 05 11 01 82 01 00 01 89 01 74 05 00 00 00"))
            << "busta gateway PLC 5 » 0x01 't' intestazione, indice 5, blocco 0, nome \"TV "
               "ON\", 38 kHz, 10 byte"
            << "CRC OK";
        QTest::newRow("envelope intact, the board's frame inside spoilt")
            << board << Dir::Received << Shape::Frame << envelope(spoilt(header5)) << QByteArray()
            << "busta gateway PLC 5 » 0x01 't' intestazione, indice 5, blocco 0, nome \"TV "
               "ON\", 38 kHz, 10 byte"
            << "CRC ERRATO (frame interno)";
        QTest::newRow("envelope spoilt")
            << board << Dir::Received << Shape::Frame << spoilt(envelope(header5)) << QByteArray()
            << "busta gateway PLC 5 » 0x01 't' intestazione, indice 5, blocco 0, nome \"TV "
               "ON\", 38 kHz, 10 byte"
            << "CRC ERRATO (busta)";

        QTest::newRow("bootloader version request")
            << board << Dir::Sent << Shape::Frame << withCrc(hexBytes("00 01 87 C2 01"))
            << QByteArray() << "0xC2 bootloader, sotto-comando 1: lettura versione"
            << "CRC OK";
        QTest::newRow("bootloader version")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 89 C2 01 01 05"))
            << QByteArray() << "0xC2 bootloader, sotto-comando 1: versione 1.05"
            << "CRC OK";
        QTest::newRow("bootloader processor")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 89 C2 02 23 14"))
            << QByteArray()
            << "0xC2 bootloader, sotto-comando 2: processore PIC18F8722, revisione 3"
            << "CRC OK";
        QTest::newRow("bootloader start")
            << board << Dir::Sent << Shape::Frame << withCrc(hexBytes("00 01 09 C2 03 EF 04"))
            << QByteArray() << "0xC2 bootloader, sotto-comando 3: avvio aggiornamento"
            << "CRC OK";
        QTest::newRow("bootloader block")
            << board << Dir::Sent << Shape::Frame
            << withCrc(hexBytes("00 01 4A C2 04 40 F0 01") + QByteArray(64, '\xFF')) << QByteArray()
            << "0xC2 bootloader, sotto-comando 4: scrittura blocco, indirizzo 0x01F040"
            << "CRC OK";
        QTest::newRow("bootloader block verified")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 08 C2 04 00"))
            << QByteArray() << "0xC2 bootloader, sotto-comando 4: blocco verificato, esito OK"
            << "CRC OK";
        QTest::newRow("bootloader block failed")
            << board << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 08 C2 04 02"))
            << QByteArray() << "0xC2 bootloader, sotto-comando 4: verifica fallita, esito 2"
            << "CRC OK";

        QTest::newRow("receiver time-out read")
            << receiver << Dir::Sent << Shape::Frame << hexBytes("00 01 87 01 6F 19 0E")
            << QByteArray() << "0x01 lettura registro time-out (0x6F)"
            << "CRC OK";
        QTest::newRow("receiver time-out write")
            << receiver << Dir::Sent << Shape::Frame << hexBytes("00 01 08 01 6F 0A C2 56")
            << QByteArray() << "0x01 scrittura registro time-out (0x6F) = 10 (100 ms)"
            << "CRC OK";
        QTest::newRow("receiver time-out read back")
            << receiver << Dir::Received << Shape::Frame << withCrc(hexBytes("00 01 88 01 6F 0A"))
            << QByteArray() << "0x01 registro time-out (0x6F) = 10 (100 ms)"
            << "CRC OK";
        QTest::newRow("capture packet")
            << receiver << Dir::Received << Shape::CapturePacket << capture << QByteArray()
            << "pacchetto di cattura, 9 byte (3 run), 38 kHz, frame di 1 byte" << QString();
        QTest::newRow("capture packet after noise")
            << receiver << Dir::Received << Shape::CapturePacket << hexBytes("00 55") + capture
            << QByteArray()
            << "pacchetto di cattura, 11 byte (3 run dopo 2 byte di rumore), 38 kHz, frame di 1 "
               "byte"
            << QString();
        QTest::newRow("capture packet short of its runs")
            << receiver << Dir::Received << Shape::CapturePacket
            << hexBytes("85 03 05 00 26 45 4E 44") << QByteArray()
            << "pacchetto di cattura non valido, 8 byte" << QString();
        QTest::newRow("noise") << board << Dir::Received << Shape::Fragment << hexBytes("00 01 89")
                               << QByteArray() << "incompleto o rumore, 3 byte" << QString();
    }

    void decoding()
    {
        QFETCH(TrafficPort, port);
        QFETCH(Dir, direction);
        QFETCH(Shape, shape);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, request);
        QFETCH(QString, reading);
        QFETCH(QString, crc);
        const FrameReading r = readEntry(entry(port, direction, bytes, shape), request);
        QCOMPARE(r.text, reading);
        QCOMPARE(r.crcText, crc);
        QCOMPARE(r.crc,
            crc.isEmpty()                        ? CrcVerdict::None
                : crc == QLatin1String("CRC OK") ? CrcVerdict::Good
                                                 : CrcVerdict::Bad);
    }

    void formattedColumns()
    {
        const qint64 at = QDateTime(QDate(2024, 3, 1), QTime(14, 3, 27, 45)).toMSecsSinceEpoch();
        const FormattedFrame f
            = formatEntry(entry(TrafficPort::Board, Dir::Sent, readCommand5, Shape::Frame, at));
        QCOMPARE(f.time, QStringLiteral("14:03:27.045"));
        QCOMPARE(f.port, QStringLiteral("Scheda"));
        QCOMPARE(f.direction, QStringLiteral("TX"));
        QCOMPARE(f.hex, QStringLiteral("00 01 89 01 74 05 00 CB 2B"));
        QVERIFY(!f.problem);
        QVERIFY(formatEntry(entry(TrafficPort::Board, Dir::Received, spoilt(header5))).problem);
        QVERIFY(formatEntry(
            entry(TrafficPort::Receiver, Dir::Received, hexBytes("01"), Shape::Fragment))
                    .problem);
        QCOMPARE(bytesText(QByteArray()), QString());
        QCOMPARE(bytesText(hexBytes("0A FF 10"), 2), QStringLiteral("0A FF …"));
    }

    // Calls as the links make them, and the entries they become.
    void grouping_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("entries");
        const QString request = QStringLiteral("Frame TX 00 01 89 01 74 05 00 CB 2B");
        const QString answer = QStringLiteral("Frame RX ") + spacedHex(header5);

        QTest::newRow("answer in pieces") << Script{{"tx", readCommand5}, {"rx", header5.left(2)},
            {"rx", header5.mid(2, 5)}, {"rx", header5.mid(7)}, {"end", {}}}
                                          << QStringList{request, answer};
        QTest::newRow("two answers in one read") << Script{{"tx", readCommand5},
            {"rx", header5 + header5}} << QStringList{request, answer, answer};
        QTest::newRow("bytes after the answer, in the same read")
            << Script{{"tx", readCommand5}, {"rx", header5 + hexBytes("AA BB")}, {"end", {}}}
            << QStringList{request, answer, "Fragment RX AA BB"};
        QTest::newRow("an answer cut short, at the end of the wait")
            << Script{{"tx", readCommand5}, {"rx", header5.left(10)}, {"end", {}}}
            << QStringList{request, "Fragment RX " + spacedHex(header5.left(10))};
        QTest::newRow("an answer cut short, at the next request")
            << Script{{"tx", readCommand5}, {"rx", header5.left(3)}, {"tx", readCommand5}}
            << QStringList{request, "Fragment RX 00 01 9C", request};
        QTest::newRow("noise with no length makes pieces of the longest answer")
            << Script{{"rx", QByteArray(300, '\0')}, {"end", {}}}
            << QStringList{"Fragment RX " + spacedHex(QByteArray(135, '\0')),
                   "Fragment RX " + spacedHex(QByteArray(135, '\0')),
                   "Fragment RX " + spacedHex(QByteArray(30, '\0'))};
        QTest::newRow("capture over three reads")
            << Script{{"cap", capture.left(2)}, {"cap", capture.mid(2, 5)}, {"cap", capture.mid(7)}}
            << QStringList{"Packet RX " + spacedHex(capture)};
        QTest::newRow("END split between reads, two packets in one")
            << Script{{"cap", capture.left(7)}, {"cap", capture.mid(7) + capture + capture.left(1)},
                   {"cap", capture.mid(1)}}
            << QStringList{"Packet RX " + spacedHex(capture), "Packet RX " + spacedHex(capture),
                   "Packet RX " + spacedHex(capture)};
        QTest::newRow("END among the first bytes does not end a packet")
            << Script{{"cap", hexBytes("01 45 4E 44 05 06 45 4E 44")}}
            << QStringList{"Packet RX 01 45 4E 44 05 06 45 4E 44"};
        QTest::newRow("capture bytes are not answers") << Script{{"cap", capture.left(4)},
            {"tx", readCommand5}, {"end", {}},
            {"cap", capture.mid(4)}} << QStringList{request, "Packet RX " + spacedHex(capture)};
    }

    void grouping()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, entries);
        TrafficRing ring;
        TrafficRecorder recorder(ring, [] { return qint64(0); });
        play(recorder, script);
        QCOMPARE(entriesOf(ring), entries);
    }

    // An entry is stamped with the time its first byte came.
    void timeStamps()
    {
        TrafficRing ring;
        qint64 now = 1000;
        TrafficRecorder recorder(ring, [&now] { return now; });
        recorder.sent(TrafficPort::Board, readCommand5);
        now = 1012;
        recorder.received(TrafficPort::Board, Stream::Answer, header5.left(5));
        now = 1020;
        recorder.received(TrafficPort::Board, Stream::Answer, header5.mid(5) + hexBytes("01"));
        now = 1090;
        recorder.waitEnded(TrafficPort::Board);
        QCOMPARE(ring.size(), 3);
        QCOMPARE(ring.at(0)->msecs, 1000);
        QCOMPARE(ring.at(1)->msecs, 1012);
        QCOMPARE(ring.at(2)->msecs, 1020);
    }

    // A capture that stops part-way shows once its line has been quiet long
    // enough; one still coming does not.
    void quietBytesBecomeAnEntry()
    {
        TrafficRing ring;
        qint64 now = 0;
        TrafficRecorder recorder(ring, [&now] { return now; });
        recorder.received(TrafficPort::Receiver, Stream::Capture, capture.left(4));
        now = 4000;
        recorder.received(TrafficPort::Receiver, Stream::Capture, capture.mid(4, 2));
        now = 8000;
        recorder.flushQuiet(5000);
        QCOMPARE(ring.size(), 0);
        now = 9000;
        recorder.flushQuiet(5000);
        QCOMPARE(entriesOf(ring), QStringList{"Fragment RX " + spacedHex(capture.left(6))});
    }

    void ringKeepsTheLatest()
    {
        TrafficRing ring(5);
        for (int i = 0; i < 12; ++i)
            ring.append(entry(TrafficPort::Board, Dir::Sent, QByteArray(1, char(i))));
        QCOMPARE(ring.size(), 5);
        QCOMPARE(ring.firstSeq(), 7u);
        QCOMPARE(ring.endSeq(), 12u);
        QVERIFY(!ring.at(6));
        QVERIFY(!ring.at(12));
        QCOMPARE(ring.at(7)->bytes, QByteArray(1, char(7)));
        QCOMPARE(ring.at(11)->bytes, QByteArray(1, char(11)));
        ring.clear();
        QCOMPARE(ring.size(), 0);
        QVERIFY(!ring.at(11));
        ring.append(entry(TrafficPort::Board, Dir::Sent, "x"));
        QCOMPARE(ring.firstSeq(), 12u);
        QCOMPARE(ring.at(12)->bytes, QByteArray("x"));
    }

    // Devices that never stop talking: the ring keeps its size, no entry is
    // longer than a capture packet can be, and the newest entries are the
    // last bytes that came.
    void floodStaysBounded()
    {
        TrafficRing ring(50);
        TrafficRecorder recorder(ring, [] { return qint64(0); });
        QByteArray noise;
        for (int i = 0; i < 400000; ++i)
            noise.append(char('F' + (i * 7) % 13)); // no "END" in it
        for (qsizetype at = 0; at < noise.size(); at += 1000)
            recorder.received(TrafficPort::Receiver, Stream::Capture, noise.mid(at, 1000));
        for (qsizetype at = 0; at < noise.size(); at += 700)
            recorder.received(TrafficPort::Board, Stream::Answer, noise.mid(at, 700));
        recorder.waitEnded(TrafficPort::Board);
        QCOMPARE(ring.size(), 50);
        // The newest entries hold the last bytes that came, in order.
        QByteArray latest;
        for (quint64 s = ring.firstSeq(); s < ring.endSeq(); ++s) {
            QVERIFY(ring.at(s)->bytes.size() <= TrafficRecorder::captureLimit);
            QCOMPARE(ring.at(s)->port, TrafficPort::Board);
            latest += ring.at(s)->bytes;
        }
        QVERIFY(latest.size() > 1000);
        QVERIFY(noise.endsWith(latest));
    }

    // The table follows the ring at sync only: new rows then, rows of entries
    // the ring dropped removed, nothing added while paused.
    void tableFollowsTheRing()
    {
        TrafficRing ring(4);
        TrafficTableModel model(ring);
        QCOMPARE(model.columnCount(), 6);
        ring.append(entry(TrafficPort::Board, Dir::Sent, readCommand5));
        ring.append(entry(TrafficPort::Board, Dir::Received, header5));
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.sync();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(rowsOf(model, TrafficTableModel::Bytes),
            (QStringList{spacedHex(readCommand5), spacedHex(header5)}));
        QCOMPARE(model.index(1, TrafficTableModel::Reading).data().toString(),
            QStringLiteral(
                "0x01 't' intestazione, indice 5, blocco 0, nome \"TV ON\", 38 kHz, 10 byte"));
        QCOMPARE(
            model.index(1, TrafficTableModel::Crc).data().toString(), QStringLiteral("CRC OK"));

        model.setPaused(true);
        ring.append(entry(TrafficPort::Receiver, Dir::Sent, hexBytes("00 01 87 01 6F 19 0E")));
        ring.append(entry(TrafficPort::Board, Dir::Received, spoilt(header5)));
        ring.append(entry(TrafficPort::Board, Dir::Received, hexBytes("AA"), Shape::Fragment));
        model.sync();
        QCOMPARE(model.unseenCount(), 3u);
        // Paused, the row whose entry went is gone all the same.
        QCOMPARE(rowsOf(model, TrafficTableModel::Bytes), QStringList{spacedHex(header5)});
        model.setPaused(false);
        QCOMPARE(model.unseenCount(), 0u);
        QCOMPARE(rowsOf(model, TrafficTableModel::Port),
            (QStringList{"Scheda", "Ricevitore", "Scheda", "Scheda"}));
        QCOMPARE(
            model.index(2, TrafficTableModel::Crc).data().toString(), QStringLiteral("CRC ERRATO"));
        QCOMPARE(model.index(2, 0).data(TrafficTableModel::ProblemRole).toBool(), true);
        QCOMPARE(model.index(3, 0).data(TrafficTableModel::ProblemRole).toBool(), true);
        QCOMPARE(model.index(1, 0).data(TrafficTableModel::ProblemRole).toBool(), false);

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(ring.size(), 0);
        ring.append(entry(TrafficPort::Board, Dir::Sent, readCommand5));
        model.sync();
        QCOMPARE(model.rowCount(), 1);
    }

    // An answer is read with the request before it on its port in mind.
    void answersAreReadWithTheirRequest()
    {
        TrafficRing ring;
        TrafficTableModel model(ring);
        const QByteArray counters = withCrc(hexBytes("00 01 9C 01 74 00 00") + QByteArray(19, 0));
        ring.append(entry(TrafficPort::Board, Dir::Sent, withCrc(hexBytes("00 01 86 01"))));
        ring.append(entry(TrafficPort::Receiver, Dir::Sent, hexBytes("00 01 87 01 6F 19 0E")));
        ring.append(entry(TrafficPort::Board, Dir::Received, counters));
        ring.append(entry(TrafficPort::Board, Dir::Sent, readCommand5));
        ring.append(entry(TrafficPort::Board, Dir::Received, counters));
        model.sync();
        QVERIFY(model.index(2, TrafficTableModel::Reading)
                    .data()
                    .toString()
                    .startsWith(QStringLiteral("0x01 contatori di stato: 116, 0, ")));
        QCOMPARE(model.index(4, TrafficTableModel::Reading).data().toString(),
            QStringLiteral("0x01 't' intestazione, indice 0, blocco 0, vuoto"));
    }

    void filters_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("everything")
            << 0 << QString()
            << QStringList{"Scheda TX", "Scheda RX", "Ricevitore TX", "Ricevitore RX"};
        QTest::newRow("board") << 1 << QString() << QStringList{"Scheda TX", "Scheda RX"};
        QTest::newRow("receiver") << 2 << QString()
                                  << QStringList{"Ricevitore TX", "Ricevitore RX"};
        QTest::newRow("bytes as shown") << 0 << "74 05" << QStringList{"Scheda TX", "Scheda RX"};
        QTest::newRow("bytes in lower case") << 0 << "6f 19" << QStringList{"Ricevitore TX"};
        QTest::newRow("the reading") << 0 << "PACCHETTO" << QStringList{"Ricevitore RX"};
        QTest::newRow("both filters") << 1 << "lettura" << QStringList{"Scheda TX"};
        QTest::newRow("nothing matches") << 0 << "zzz" << QStringList{};
    }

    void filters()
    {
        QFETCH(int, port);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        TrafficRing ring;
        TrafficTableModel model(ring);
        ring.append(entry(TrafficPort::Board, Dir::Sent, readCommand5));
        ring.append(entry(TrafficPort::Board, Dir::Received, header5));
        model.sync();
        ring.append(entry(TrafficPort::Receiver, Dir::Sent, hexBytes("00 01 87 01 6F 19 0E")));
        ring.append(entry(TrafficPort::Receiver, Dir::Received, capture, Shape::CapturePacket));
        model.setPortFilter(TrafficTableModel::PortFilter(port));
        model.setTextFilter(text);
        // Entries that came after the filters were set are filtered too.
        model.sync();
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.index(r, TrafficTableModel::Port).data().toString() + u' '
                    + model.index(r, TrafficTableModel::Direction).data().toString();
        QCOMPARE(shown, rows);
    }

    void saving_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("text")
            << "traffico.txt"
            << QStringList{"14:03:27.045  Scheda      TX  00 01 89 01 74 05 00 CB 2B  |  0x01 't' "
                           "lettura comando, indice 5, blocco 0  |  CRC OK",
                   "14:03:27.046  Ricevitore  RX  41 42  |  incompleto o rumore, 2 byte",
                   "14:03:27.047  Scheda      RX  00 01 06 FF 34 1C  |  0xFF OCCUPATO  |  CRC "
                   "ERRATO"};
        // The last frame came a day later at the same time: only the date
        // tells them apart.
        QTest::newRow("CSV")
            << "traffico.CSV"
            << QStringList{"Data;Ora;Porta;Direzione;Byte;Decodifica;CRC",
                   "2024-03-01;14:03:27.045;Scheda;TX;00 01 89 01 74 05 00 CB 2B;0x01 't' lettura "
                   "comando, indice 5, blocco 0;CRC OK",
                   "2024-03-01;14:03:27.046;Ricevitore;RX;41 42;incompleto o rumore, 2 byte;",
                   "2024-03-02;14:03:27.047;Scheda;RX;00 01 06 FF 34 1C;0xFF OCCUPATO;CRC ERRATO"};
    }

    // One line per frame, in the table's order; CSV with a header line and
    // the date of each frame.
    void saving()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, lines);
        const qint64 at = QDateTime(QDate(2024, 3, 1), QTime(14, 3, 27, 45)).toMSecsSinceEpoch();
        const qint64 nextDay
            = QDateTime(QDate(2024, 3, 2), QTime(14, 3, 27, 47)).toMSecsSinceEpoch();
        const QList<TrafficEntry> entries{
            entry(TrafficPort::Board, Dir::Sent, readCommand5, Shape::Frame, at),
            entry(TrafficPort::Receiver, Dir::Received, "AB", Shape::Fragment, at + 1),
            entry(TrafficPort::Board, Dir::Received, hexBytes("00 01 06 FF 34 1C"), Shape::Frame,
                nextDay)};
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        QVERIFY(TrafficExport::write(file, TrafficExport::formatFor(path), entries.size(),
            [&entries](qsizetype i) { return formatEntry(entries.at(i)); }));
        QCOMPARE(QString::fromUtf8(file.data()), lines.join(QStringLiteral("\r\n")) + "\r\n");
    }

    void csvFieldsAreQuotedWhenNeeded()
    {
        FormattedFrame f{"t", "p", "d", "h", "nome \"A;B\"", "CRC OK", false, "D"};
        QCOMPARE(
            TrafficExport::csvLine(f), QStringLiteral("D;t;p;d;h;\"nome \"\"A;B\"\"\";CRC OK"));
    }

    // The real board link with the recorder as its tap: an answer that
    // arrives a byte at a time is one row; a time-out leaves its bytes in
    // one; with no tap nothing is recorded.
    void theLinkShowsItsTraffic()
    {
        FakeClock clock(1000);
        FakeSerialPort port(clock);
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardLink link(port, clock, indicators);
        link.registerDecoder(&port, 0x01, [](const QByteArray &) { return Decoded::Complete; });
        port.open();
        QByteArray answer = header5;
        port.onWrite = [&](const QByteArray &) {
            for (int i = 0; i < answer.size(); ++i)
                port.feedAt(clock.ms() + quint32(2 + i), answer.mid(i, 1));
        };
        TrafficRing ring;
        TrafficRecorder recorder(ring);
        link.setTrafficTap(&recorder);

        port.feed(hexBytes("55 55")); // left on the line before the request
        link.sendRequest(1, 0x80, 0x01, hexBytes("74 05 00"));
        QVERIFY(link.waitAnswer(100, false));
        answer = header5.left(12);
        link.sendRequest(1, 0x80, 0x01, hexBytes("74 05 00"));
        QVERIFY(!link.waitAnswer(100, false));
        link.setTrafficTap(nullptr);
        answer = header5;
        link.sendRequest(1, 0x80, 0x01, hexBytes("74 05 00"));
        QVERIFY(link.waitAnswer(100, false));

        QCOMPARE(entriesOf(ring),
            (QStringList{"Fragment RX 55 55", "Frame TX " + spacedHex(readCommand5),
                "Frame RX " + spacedHex(header5), "Frame TX " + spacedHex(readCommand5),
                "Fragment RX " + spacedHex(header5.left(12))}));
    }
};

TEVO7_TEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
