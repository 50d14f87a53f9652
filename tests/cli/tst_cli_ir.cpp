// tevo7ctl ir end to end: codes brought in from the outside formats become
// board command files the import loads onto the simulated board, signals
// decode into their protocol's address and command, protocols encode, and a
// bad input file stops with exit status 2 and nothing written.

#include "CtlProcess.h"
#include "TestMain.h"

#include "SimulatorThread.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

// The simulator's names this file uses, one by one: a whole namespace
// brought in here would reach the files built with it.
using sim::IrRecord;
using sim::SimulatorThread;

namespace {

// A NEC code in learned Pronto Hex as code databases publish it: 38 kHz
// (frequency word 0x6D), 9 ms + 4.5 ms header, 560 us marks, 560 us or
// 1690 us spaces, bytes least significant bit first, a stop mark and a gap.
QString necPronto(quint8 address, quint8 command)
{
    QStringList words{"0000", "006D", "0022", "0000", "0156", "00AB"};
    const quint8 bytes[] = {address, quint8(~address), command, quint8(~command)};
    for (quint8 byte : bytes) {
        for (int bit = 0; bit < 8; ++bit)
            words << "0015" << ((byte >> bit) & 1 ? "0040" : "0015");
    }
    words << "0015"
          << "05E0";
    return words.join(u' ') + u'\n';
}

// RC5 as its timing defines it: 889 us half bits, Manchester coded with a 1
// as space then mark, start bits 1 1, the toggle, 5 address and 6 command
// bits most significant first. The leading space is no part of the signal.
QList<int> rc5Durations(int toggle, int address, int command)
{
    QList<int> halves; // +1 mark, -1 space
    QList<int> bits{1, 1, toggle};
    for (int i = 4; i >= 0; --i)
        bits << ((address >> i) & 1);
    for (int i = 5; i >= 0; --i)
        bits << ((command >> i) & 1);
    for (int bit : bits)
        halves << (bit ? -1 : 1) << (bit ? 1 : -1);
    halves.removeFirst();
    QList<int> durations;
    int last = 0;
    for (int h : halves) {
        if (h == last)
            durations.last() += 889;
        else
            durations << 889;
        last = h;
    }
    return durations;
}

// Sony SIRC-12: 2400 us header mark, 600 us spaces, marks of 1200 us for a
// 1 and 600 us for a 0, 7 command then 5 address bits least significant first.
QList<int> sirc12Durations(int address, int command)
{
    QList<int> durations{2400, 600};
    const int code = command | address << 7;
    for (int bit = 0; bit < 12; ++bit)
        durations << ((code >> bit) & 1 ? 1200 : 600) << 600;
    durations.last() = 25000;
    return durations;
}

QString joined(const QList<int> &durations)
{
    QStringList words;
    for (int d : durations)
        words << QString::number(d);
    return words.join(u' ');
}

QList<int> rawDurations(const QByteArray &text)
{
    QList<int> durations;
    for (const QByteArray &word : text.simplified().split(' ')) {
        if (!word.isEmpty())
            durations << qAbs(word.toInt());
    }
    return durations;
}

mode_t kindOf(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// The decoded signals of `ir decode --json`, each with only the keys the
// expected entries name.
QJsonArray decodedAs(const QJsonDocument &document, const QJsonArray &expected)
{
    const QJsonArray all = document.object().value("signals").toArray();
    QJsonArray out;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QJsonObject have = all.at(i).toObject();
        QJsonObject kept;
        const QJsonObject want = expected.at(qMin(i, expected.size() - 1)).toObject();
        for (auto k = want.begin(); k != want.end(); ++k)
            kept.insert(k.key(), have.value(k.key()));
        out.append(kept);
    }
    return out;
}

} // namespace

class TestCliIr : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void prontoCodeImportedOntoTheBoard();
    void remoteOfMoreThanTheBoardHolds();
    void decode_data();
    void decode();
    void encode();
    void badInputStopsWithNothingWritten_data();
    void badInputStopsWithNothingWritten();
    void boardFilesReadAsInput();
    void outputsNeverReplaceWhatTheyPointAt_data();
    void outputsNeverReplaceWhatTheyPointAt();
    void oneBadEntryLosesNothingElse();
    void decodingSaysWhatItSaw();
    void protocolsListed();
    void inputLargerThanAnyIrFileRefused();
    void severalRemotesKeepTheirNames();
    void failedWriteLeavesNothing();

private:
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }
    QStringList board(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--port"), m_sim->boardLinkPath()} + args;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatorThread> m_sim;
    CtlProcess m_ctl;
};

void TestCliIr::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimulatorThread>(m_dir->path());
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestCliIr::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCliIr::prontoCodeImportedOntoTheBoard()
{
    const QString pronto = write("tv_power.txt", necPronto(0x04, 0x08).toLatin1());
    const QString all = m_dir->filePath("all.txt");
    CtlProcess::Result r = m_ctl.run({"ir", "convert", pronto, "--to", "commands", "-o", all});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());

    r = m_ctl.run(board({"import", all, "--json"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("stored").toArray(), QJsonArray{1});
    const std::optional<IrRecord> stored = m_sim->record(1);
    QVERIFY(stored);
    QCOMPARE(stored->carrierKHz(), 38);
    QCOMPARE(stored->repeatMs(), 0);
    // The 9 ms header mark is 180 samples (22 bytes and a half of 1s), its
    // 4.5 ms space runs to sample 270, where the first bit's mark begins.
    const QByteArray head = QByteArray(22, '\xFF') + '\xF0' + QByteArray(10, '\0') + '\x03';
    QCOMPARE(stored->frame().left(head.size()), head);

    // The single-command file of the same code, as the write panel opens it.
    const QString one = m_dir->filePath("one.txt");
    QCOMPARE(m_ctl.run({"ir", "convert", pronto, "--to", "command", "-o", one}).exitCode, 0);
    r = m_ctl.run(board({"write", "7", "--file", one}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_sim->record(7)->frame(), stored->frame());
    QCOMPARE(m_sim->record(7)->carrierKHz(), 38);
    QCOMPARE(m_sim->record(7)->name(), m_sim->record(1)->name());
}

void TestCliIr::remoteOfMoreThanTheBoardHolds()
{
    QByteArray conf = "begin remote\n  name big\n  flags RAW_CODES\n  frequency 40000\n"
                      "  gap 20000\n  begin raw_codes\n";
    QStringList names{QStringLiteral("ÜBERLANGER_KNOPF_NAME"), QStringLiteral("KEY_\u2603")};
    for (int i = 1; i <= 129; ++i)
        names << QStringLiteral("K%1").arg(i);
    for (const QString &name : names)
        conf += "    name " + name.toUtf8() + "\n      1000 1000 500\n";
    conf += "  end raw_codes\nend remote\n";
    const QString remote = write("big.conf", conf);
    const QString all = m_dir->filePath("all.txt");

    CtlProcess::Result r
        = m_ctl.run({"ir", "convert", remote, "--to", "commands", "-o", all, "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("commands").toInt(), 128);
    // Every name cut and every button left out is told, by name.
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(QStringLiteral("ÜBERLANGER_KNOPF_NAME")), r.err.constData());
    QVERIFY2(err.contains(QStringLiteral("KEY_\u2603")), r.err.constData());
    // The snowman's button left out, the first 128 of the rest kept.
    QVERIFY2(err.contains(QStringLiteral("K128:")), r.err.constData());
    QVERIFY2(err.contains(QStringLiteral("K129:")), r.err.constData());
    QVERIFY2(!err.contains(QStringLiteral("K127:")), r.err.constData());

    r = m_ctl.run(board({"import", all}), 240000);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_sim->record(1)->name(), QStringLiteral("ÜBERLANGER_KNOP"));
    QCOMPARE(m_sim->record(2)->name(), QStringLiteral("K1"));
    QCOMPARE(m_sim->record(128)->name(), QStringLiteral("K127"));
    QCOMPARE(m_sim->record(1)->carrierKHz(), 40);
    // 1000 us on, 1000 off, 500 on: 20, 20 and 10 samples.
    QCOMPARE(m_sim->record(2)->frame().left(7), QByteArray("\xFF\xFF\xF0\x00\x00\xFF\xC0", 7));
}

void TestCliIr::decode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QJsonArray>("codes");

    auto code = [](const char *protocol, int address, int command, QJsonValue toggle) {
        return QJsonObject{
            {"protocol", protocol}, {"address", address}, {"command", command}, {"toggle", toggle}};
    };
    auto named = [](const char *name, QJsonObject o) {
        o.insert("name", name);
        return o;
    };
    QTest::newRow("pronto NEC") << necPronto(0x04, 0x08).toLatin1() << QStringList()
                                << QJsonArray{code("NEC", 4, 8, QJsonValue())};

    QByteArray mode2;
    const QList<int> rc5 = rc5Durations(1, 5, 0x35);
    for (int i = 0; i < rc5.size(); ++i)
        mode2 += (i % 2 ? "space " : "pulse ") + QByteArray::number(rc5[i]) + '\n';
    QTest::newRow("mode2 RC5 toggled")
        << mode2 << QStringList() << QJsonArray{code("RC5", 5, 0x35, 1)};
    QTest::newRow("mode2 read as raw")
        << mode2 << QStringList{"--from", "raw"} << QJsonArray{code("RC5", 5, 0x35, 1)};

    // A receiver's marks run long and its spaces short.
    QList<int> stretched = sirc12Durations(1, 21);
    for (int i = 0; i < stretched.size(); ++i)
        stretched[i] += i % 2 ? -120 : 120;
    const QByteArray flipper = "Filetype: IR signals file\nVersion: 1\n#\nname: Power\n"
                               "type: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
                               "command: 08 00 00 00\n#\nname: Sony\ntype: raw\n"
                               "frequency: 40000\nduty_cycle: 0.33\ndata: "
        + joined(stretched).toLatin1() + '\n';
    QTest::newRow("flipper parsed and raw")
        << flipper << QStringList()
        << QJsonArray{named("Power", code("NEC", 4, 8, QJsonValue())),
               named("Sony", code("SIRC", 1, 21, QJsonValue()))};
}

void TestCliIr::decode()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, args);
    QFETCH(QJsonArray, codes);
    const QString file = write("code.txt", input);
    const CtlProcess::Result r = m_ctl.run(QStringList{"ir", "decode", file, "--json"} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(decodedAs(r.json(), codes), codes);
    QCOMPARE(r.json().object().value("notes").toArray(), QJsonArray());

    // People read the same codes, one line each.
    const CtlProcess::Result human = m_ctl.run(QStringList{"ir", "decode", file} + args);
    QCOMPARE(human.exitCode, 0);
    QCOMPARE(human.out.count('\n'), codes.size());
    QVERIFY2(human.out.contains("indirizzo 0x"), human.out.constData());
}

void TestCliIr::encode()
{
    CtlProcess::Result r
        = m_ctl.run({"ir", "encode", "RC5", "--address", "0", "--command", "16", "--to", "raw"});
    QCOMPARE(r.exitCode, 0);
    const QList<int> expected = rc5Durations(0, 0, 16);
    const QList<int> encoded = rawDurations(r.out);
    QCOMPARE(encoded.size(), expected.size());
    // The last space runs on into the gap before a repeat.
    QCOMPARE(encoded.first(encoded.size() - 1), expected.first(expected.size() - 1));
    QVERIFY(encoded.last() > 20000);
    QVERIFY2(r.out.startsWith("+889 -889 +1778 -889"), r.out.constData());

    // What encode writes, decode reads back: every format that holds a signal.
    for (const char *format : {"mode2", "raw", "pronto", "flipper", "lirc"}) {
        const QString file = m_dir->filePath(QStringLiteral("nec.%1").arg(format));
        r = m_ctl.run({"ir", "encode", "necext", "--address", "0x7A05", "--command", "0x1C",
            "--repeats", "2", "--to", format, "-o", file});
        QCOMPARE(r.exitCode, 0);
        r = m_ctl.run({"ir", "decode", file, "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject code = r.json().object().value("signals").toArray().at(0).toObject();
        QCOMPARE(code.value("protocol").toString(), QStringLiteral("NECext"));
        QCOMPARE(code.value("address").toInt(), 0x7A05);
        QCOMPARE(code.value("command").toInt(), 0x1C);
    }

    // Into a single-command file: the carrier in kHz, the frame's length in
    // bytes, the frame starting with the first 889 us mark (18 samples).
    const QString one = m_dir->filePath("rc5.txt");
    r = m_ctl.run({"ir", "encode", "rc5", "--address", "0", "--command", "16", "--to", "command",
        "-o", one, "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().object().value("commands").toInt(), 1);
    const QByteArray saved = readFile(one);
    QVERIFY2(saved.startsWith("[NAME]\r\n"), saved.constData());
    QVERIFY2(saved.contains("[REPEAT]\r\n0\r\n[CARRIER]\r\n36\r\n[LEN]\r\n"), saved.constData());
    QVERIFY2(saved.contains("[FRAME]\r\nFF FF C0 "), saved.constData());
}

void TestCliIr::badInputStopsWithNothingWritten_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");

    const QStringList convert{"--to", "commands"};
    QTest::newRow("pronto count") << QByteArray("0000 006D 0002 0000 0156 00AB 0016\n") << convert
                                  << "Pronto";
    QTest::newRow("pronto frequency 0")
        << QByteArray("0000 0000 0001 0000 0156 00AB\n") << convert << "parola 2";
    QTest::newRow("raw zero duration") << QByteArray("+9000 -4500 +0 -560\n") << convert << "+0";
    QTest::newRow("lirc no end remote")
        << QByteArray("begin remote\n name x\n bits 8\n begin codes\n  A 0x01\n end codes\n")
        << convert << "end remote";
    QTest::newRow("lirc unknown flag") << QByteArray(
        "begin remote\n name x\n flags SPACE_ENC|WEIRD\n bits 8\n"
        " one 560 1690\n zero 560 560\n begin codes\n  A 0x01\n end codes\n"
        "end remote\n") << convert << "WEIRD";
    QTest::newRow("flipper header")
        << QByteArray("Filetype: IR stuff\nVersion: 1\n") << convert << "Filetype";
    QTest::newRow("no format at all") << QByteArray("hello\n") << convert << "not a Pronto";
    QTest::newRow("missing button")
        << necPronto(1, 2).toLatin1() << QStringList{"--button", "VOL+", "--to", "raw"} << "VOL+";
    QTest::newRow("unknown output format")
        << necPronto(1, 2).toLatin1() << QStringList{"--to", "wav"} << "--to";
    // A signal the board cannot hold: 7.4 s of marks and spaces, one press
    // (no gap as long as the one between two presses).
    QTest::newRow("longer than the board")
        << QByteArray("+3500000 -200000 +3500000 -200000 +500\n") << QStringList{"--to", "command"}
        << "Segnale troppo lungo";
}

void TestCliIr::badInputStopsWithNothingWritten()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const QString file = write("bad.txt", input);
    const QString out = m_dir->filePath("out.txt");

    CtlProcess::Result r = m_ctl.run(QStringList{"ir", "convert", file, "-o", out} + args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(out));

    r = m_ctl.run(QStringList{"ir", "convert", file, "-o", out, "--json"} + args);
    QCOMPARE(r.exitCode, 2);
    const QJsonObject error = r.json().object().value("error").toObject();
    QCOMPARE(error.value("operation").toString(), QStringLiteral("ir convert"));
    QVERIFY2(error.value("message").toString().contains(reason), r.out.constData());
    QVERIFY(!QFile::exists(out));
}

// A board's export and a saved single command are inputs like the others.
void TestCliIr::boardFilesReadAsInput()
{
    CtlProcess::Result r = m_ctl.run({"ir", "encode", "NEC", "--address", "4", "--command", "8",
        "--to", "command", "-o", m_dir->filePath("nec.txt")});
    QCOMPARE(r.exitCode, 0);
    r = m_ctl.run(board({"write", "3", "--file", m_dir->filePath("nec.txt")}));
    QCOMPARE(r.exitCode, 0);
    r = m_ctl.run({"ir", "encode", "RC5", "--address", "0", "--command", "16", "--to", "command",
        "-o", m_dir->filePath("rc5.txt")});
    QCOMPARE(r.exitCode, 0);
    r = m_ctl.run(board({"write", "9", "--file", m_dir->filePath("rc5.txt")}));
    QCOMPARE(r.exitCode, 0);
    const QString exported = m_dir->filePath("board.txt");
    r = m_ctl.run(board({"export", exported}));
    QCOMPARE(r.exitCode, 0);

    const QJsonArray expected{QJsonObject{{"protocol", "NEC"}, {"address", 4}, {"command", 8},
                                  {"toggle", QJsonValue()}, {"name", "NEC_4_8"}},
        QJsonObject{{"protocol", "RC5"}, {"address", 0}, {"command", 16}, {"toggle", 0},
            {"name", "RC5_0_16"}}};
    for (const QStringList &from : {QStringList{}, QStringList{"--from", "commands"}}) {
        r = m_ctl.run(QStringList{"ir", "decode", exported, "--json"} + from);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(decodedAs(r.json(), expected), expected);
    }
    r = m_ctl.run({"ir", "decode", m_dir->filePath("rc5.txt"), "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(
        r.json().object().value("signals").toArray().first().toObject().value("command").toInt(),
        16);
    // The board's own file on standard input is recognised too.
    QFile in(exported);
    QVERIFY(in.open(QIODevice::ReadOnly));
    r = m_ctl.feed({"ir", "decode", "-", "--json"}, in.readAll());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(decodedAs(r.json(), expected), expected);

    // A button of the export in another format.
    r = m_ctl.run({"ir", "convert", exported, "--button", "RC5_0_16", "--to", "raw"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("+"), r.out.constData());

    QFile broken(exported);
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QByteArray text = broken.readAll();
    broken.close();
    const qsizetype config = text.indexOf("[CONFIG FRAME]\r\n") + 16;
    text[config] = 'G';
    const QString bad = write("bad.txt", text);
    r = m_ctl.run({"ir", "decode", bad, "--from", "commands"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("Config data frame error"), r.err.constData());
}

// -o names what it writes to; whatever stands there decides how. Nothing
// that is not a regular file is ever replaced by one.
void TestCliIr::outputsNeverReplaceWhatTheyPointAt_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("target");
    for (const char *format : {"pronto", "command"}) {
        for (const char *target : {"device", "fifo", "link", "/proc/self/fd/1", "-", "full disk"})
            QTest::addRow("%s to %s", format, target)
                << QString::fromLatin1(format) << QString::fromLatin1(target);
    }
}

void TestCliIr::outputsNeverReplaceWhatTheyPointAt()
{
    QFETCH(QString, format);
    QFETCH(QString, target);
    const QStringList encode{
        "ir", "encode", "NEC", "--address", "4", "--command", "8", "--to", format};
    const QString reference = m_dir->filePath(QStringLiteral("reference"));
    CtlProcess::Result r = m_ctl.run(encode + QStringList{"-o", reference});
    QCOMPARE(r.exitCode, 0);
    const QByteArray expected = readFile(reference);
    QVERIFY(!expected.isEmpty());

    if (target == QLatin1String("device")) {
        // A node of the test's own that fails every write, as /dev/full does.
        const QString device = m_dir->filePath(QStringLiteral("full"));
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP("this user may not make a device node (mknod needs root)");
        r = m_ctl.run(encode + QStringList{"-o", device});
        QVERIFY2(r.exitCode != 0, r.err.constData());
        QVERIFY2(
            r.err.contains(QStringLiteral("\"%1\" non è un file normale").arg(device).toUtf8()),
            r.err.constData());
        QCOMPARE(kindOf(device), mode_t(S_IFCHR));
    } else if (target == QLatin1String("fifo")) {
        const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QByteArray received;
        std::thread reader([&] { received = readFile(fifo); });
        r = m_ctl.run(encode + QStringList{"-o", fifo});
        if (r.exitCode != 0) {
            // Lets the reader's open return so it can be joined.
            QFile unblock(fifo);
            unblock.open(QIODevice::WriteOnly);
        }
        reader.join();
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(received, expected);
        QCOMPARE(kindOf(fifo), mode_t(S_IFIFO));
    } else if (target == QLatin1String("link")) {
        const QString file = write(QStringLiteral("codes.txt"), "earlier\n");
        const QString link = m_dir->filePath(QStringLiteral("latest"));
        QVERIFY(QFile::link(file, link));
        r = m_ctl.run(encode + QStringList{"-o", link});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(kindOf(link), mode_t(S_IFLNK));
        QCOMPARE(readFile(file), expected);
    } else if (target == QLatin1String("full disk")) {
        // No file may grow at all: every write fails as on a full disk.
        QProcess process;
        process.setProcessEnvironment(m_ctl.environment());
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral("bash"),
            QStringList{"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                QStringLiteral(TEVO7CTL_PATH)}
                + encode + QStringList{"-o", "out.txt"});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0,
            err.constData());
        QVERIFY2(err.contains("out.txt"), err.constData());
        // Nothing put in place, and no temporary file left beside it.
        const QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(QStringLiteral("out.txt")).isEmpty(), qPrintable(left.join(u' ')));
    } else {
        // Standard output, named either way: the text arrives on the stream.
        r = m_ctl.run(encode + QStringList{"-o", target});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, expected);
    }
}

// A Flipper file with an entry the tool cannot read: every other entry is
// converted, the one left out is named with its line on standard error and in
// the JSON notes, and the exit status says something was left out.
void TestCliIr::oneBadEntryLosesNothingElse()
{
    const QString file = write("remote.ir",
        "# from a public collection\nFiletype: IR signals file\n# a comment\nVersion: 1\n#\n"
        "name: Power\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
        "command: 08 00 00 00\n#\nname: Broken\ntype: raw\nfrequency: 38000\n"
        "duty_cycle: 0.33\ndata: 9000 0 560\n#\nname: Vol\ntype: parsed\nprotocol: RC5X\n"
        "address: 13 00 00 00\ncommand: 10 00 00 00\n");
    const QString out = m_dir->filePath("all.txt");
    CtlProcess::Result r
        = m_ctl.run({"ir", "convert", file, "--to", "commands", "-o", out, "--json"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.json().object().value("commands").toInt(), 2);
    const QJsonArray notes = r.json().object().value("notes").toArray();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.at(0).toString().contains("riga 12"), r.out.constData());
    QVERIFY2(notes.at(0).toString().contains("Broken"), r.out.constData());
    QVERIFY2(r.err.contains("riga 12"), r.err.constData());
    QVERIFY(QFile::exists(out));

    r = m_ctl.run({"ir", "decode", file, "--json"});
    QCOMPARE(r.exitCode, 1);
    const QJsonArray codes{QJsonObject{{"name", "Power"}, {"protocol", "NEC"}, {"command", 8}},
        QJsonObject{{"name", "Vol"}, {"protocol", "RC5X"}, {"command", 0x10}}};
    QCOMPARE(decodedAs(r.json(), codes), codes);
    QCOMPARE(r.json().object().value("notes").toArray().size(), 1);
    // The RC5X entry is RC5 command 0x50: its parameter F says so.
    QCOMPARE(r.json()
                 .object()
                 .value("signals")
                 .toArray()
                 .at(1)
                 .toObject()
                 .value("parameters")
                 .toObject()
                 .value("F")
                 .toInt(),
        0x50);

    // Nothing readable at all is bad input.
    const QString none = write("none.ir",
        "Filetype: IR signals file\nVersion: 1\nname: A\ntype: raw\nfrequency: 0\ndata: 1\n");
    QCOMPARE(m_ctl.run({"ir", "decode", none}).exitCode, 2);
}

void TestCliIr::decodingSaysWhatItSaw()
{
    // A lone NEC repeat code: the protocol, and no address or command.
    CtlProcess::Result r = m_ctl.feed({"ir", "decode", "-", "--json"}, "+9000 -2250 +560 -96000\n");
    QCOMPARE(r.exitCode, 0);
    QJsonObject code = r.json().object().value("signals").toArray().at(0).toObject();
    QCOMPARE(code.value("protocol").toString(), QStringLiteral("NEC"));
    QCOMPARE(code.value("repeat_only").toBool(), true);
    QVERIFY(code.value("address").isNull());
    QVERIFY(code.value("command").isNull());

    // A first frame nobody knows, then NEC repeat codes: unknown, the
    // protocol null in JSON, "sconosciuto" for people.
    QString odd = QStringLiteral("+3000 -1500");
    for (int i = 0; i < 20; ++i)
        odd += QStringLiteral(" +500 -%1").arg(i % 3 == 0 ? 1500 : 500);
    odd += QStringLiteral(" +500 -40000 +9000 -2250 +560 -96000 +9000 -2250 +560 -96000\n");
    r = m_ctl.feed({"ir", "decode", "-", "--json"}, odd.toLatin1());
    QCOMPARE(r.exitCode, 0);
    code = r.json().object().value("signals").toArray().at(0).toObject();
    QVERIFY(code.value("protocol").isNull());
    QVERIFY(code.value("address").isNull());
    QCOMPARE(code.value("bits").toInt(), 20);
    r = m_ctl.feed({"ir", "decode", "-"}, odd.toLatin1());
    QVERIFY2(r.out.startsWith("sconosciuto"), r.out.constData());

    // A Pronto file of two codes, one a line: two signals, each decoded.
    const QByteArray presses = necPronto(4, 8).toLatin1() + necPronto(4, 9).toLatin1();
    r = m_ctl.feed({"ir", "decode", "-", "--json"}, presses);
    QCOMPARE(r.exitCode, 0);
    const QJsonArray two = r.json().object().value("signals").toArray();
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(1).toObject().value("command").toInt(), 9);
}

void TestCliIr::protocolsListed()
{
    CtlProcess::Result r = m_ctl.run({"ir", "protocols", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray list = r.json().array();
    QVERIFY(list.size() >= 30);
    QStringList names;
    for (const QJsonValue &v : list)
        names << v.toObject().value("name").toString();
    for (const char *name : {"NEC", "NECext", "RC5X", "Kaseikyo", "RC6-6-32", "XMP", "Pioneer"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    const QJsonObject nec = list.at(int(names.indexOf("NEC"))).toObject();
    QVERIFY(nec.value("irp").toString().startsWith("{38k,562.5}"));
    QCOMPARE(nec.value("parameters").toArray(), (QJsonArray{"D:0..255", "F:0..255"}));
    r = m_ctl.run({"ir", "protocols"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.count('\n'), list.size());

    // Every protocol of the list encodes, and decodes back as itself.
    for (const QString &name : names) {
        r = m_ctl.run({"ir", "encode", name, "--address", "1", "--command", "2", "--to", "raw"});
        QVERIFY2(r.exitCode == 0, qPrintable(name + QString::fromUtf8(r.err)));
        const CtlProcess::Result back = m_ctl.feed({"ir", "decode", "-", "--json"}, r.out);
        QCOMPARE(back.json().object().value("signals").toArray().at(0).toObject().value("protocol"),
            QJsonValue(name));
    }
}

// Larger than any IR file: refused before it is read whole.
void TestCliIr::inputLargerThanAnyIrFileRefused()
{
    const QString big = m_dir->filePath("big.txt");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(50 * 1024 * 1024));
    }
    const CtlProcess::Result r = m_ctl.run({"ir", "decode", big});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("16 MiB"), r.err.constData());
}

// A lircd.conf of two remotes: a button picked as REMOTE/BUTTON, one remote
// picked whole, and what the writer gives back reads back the same.
void TestCliIr::severalRemotesKeepTheirNames()
{
    const QString conf = write("two.conf",
        "begin remote\n  name tv\n  flags RAW_CODES\n  gap 40000\n  begin raw_codes\n"
        "    name POWER\n      9000 4500 560\n    name MUTE\n      900 450 560\n"
        "  end raw_codes\nend remote\n"
        "begin remote\n  name vcr\n  flags RAW_CODES\n  gap 30000\n  begin raw_codes\n"
        "    name POWER\n      2400 600 1200\n  end raw_codes\nend remote\n");
    CtlProcess::Result r
        = m_ctl.run({"ir", "convert", conf, "--button", "vcr/POWER", "--to", "raw"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("+2400 -600 +1200"), r.out.constData());
    r = m_ctl.run({"ir", "convert", conf, "--remote", "tv", "--to", "lirc"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("name  tv") && !r.out.contains("vcr"), r.out.constData());

    const QString back = m_dir->filePath("back.conf");
    QCOMPARE(m_ctl.run({"ir", "convert", conf, "--to", "lirc", "-o", back}).exitCode, 0);
    const CtlProcess::Result before
        = m_ctl.run({"ir", "convert", conf, "--to", "raw", "--button", "tv/MUTE"});
    const CtlProcess::Result after
        = m_ctl.run({"ir", "convert", back, "--to", "raw", "--button", "tv/MUTE"});
    QCOMPARE(after.exitCode, 0);
    QCOMPARE(after.out, before.out);
}

// A write the file system refuses (here a file-size limit of 0, as a full
// disk does) exits non-zero with the reason and leaves no file, not a part.
void TestCliIr::failedWriteLeavesNothing()
{
    const QString out = m_dir->filePath("out.txt");
    QProcess sh;
    sh.setProcessEnvironment(m_ctl.environment());
    sh.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
            QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" ir encode NEC --address 4 "
                           "--command 8 --to raw -o \"$1\""),
            QStringLiteral(TEVO7CTL_PATH), out});
    QVERIFY(sh.waitForFinished(30000));
    // An output that cannot be written is exit 4, as every output of tevo7ctl.
    QCOMPARE(sh.exitCode(), 4);
    QVERIFY2(sh.readAllStandardError().contains("out.txt"), "the reason names the file");
    QVERIFY(!QFile::exists(out));
}

TEVO7_TEST_GUILESS_MAIN(TestCliIr)
#include "tst_cli_ir.moc"
