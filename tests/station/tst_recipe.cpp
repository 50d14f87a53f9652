// Station recipes: what a good recipe gives each step, and how every kind of
// bad recipe is refused with the line at fault.

#include "TestMain.h"
#include "station/Recipe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestRecipe : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void everyKindRead();
    void relativePathsAndHashes();
    void loadFromIrFormats_data();
    void loadFromIrFormats();
    void allCommandsFileRead();
    void badRecipeNamesTheLine_data();
    void badRecipeNamesTheLine();
    void hexForAnotherProcessorRefused();
    void unreadableFileRefused();

private:
    QString write(const QString &name, const QByteArray &bytes);
    RecipeLoad loadText(const QByteArray &text);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<IrCommand> m_commands;
    QByteArray m_commandsFile;
};

QString TestRecipe::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

RecipeLoad TestRecipe::loadText(const QByteArray &text)
{
    return RecipeReader::load(write(QStringLiteral("recipe.toml"), text));
}

void TestRecipe::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Two commands as the export writes them: the second spans two blocks.
    IrCommand a;
    a.index = 1;
    a.name = QStringLiteral("TV_ON");
    a.repeatMs = 120;
    a.carrierKHz = 38;
    a.frame = QByteArray::fromHex("FFF00F");
    a.length = 3;
    IrCommand b;
    b.index = 2;
    b.name = QStringLiteral("OFF");
    b.repeatMs = 0;
    b.carrierKHz = 36;
    for (int i = 0; i < 70; ++i)
        b.frame.append(char(i * 3));
    b.length = 70;
    m_commands = {a, b};
    m_commandsFile.clear();
    for (const IrCommand &c : m_commands) {
        m_commandsFile += "[INDEX]\r\n"
            + QByteArray::number(c.index, 16).rightJustified(2, '0').toUpper()
            + "\r\n[CONFIG FRAME]\r\n"
            + CommandCodec::bytesToHexText(
                CommandCodec::encodeConfigFrame(c.name, c.repeatMs, c.carrierKHz, c.length))
                  .toLatin1()
            + "\r\n[DATA FRAME]\r\n";
        for (const QByteArray &block : CommandCodec::splitDataBlocks(c.frame))
            m_commandsFile += CommandCodec::bytesToHexText(block).toLatin1() + "\r\n";
    }
}

void TestRecipe::everyKindRead()
{
    write(QStringLiteral("all.txt"), m_commandsFile);
    const RecipeLoad r = loadText(R"(name = "Linea 42"

[[step]]
kind = "set-address"
address = 7

[[step]]
kind = "set-mode"
mode = 3

[[step]]
kind = "set-baud"
baud = 38400

[[step]]
kind = "factory-config"

[[step]]
kind = "erase"
continue_on_failure = true

[[step]]
kind = "load"
file = "all.txt"

[[step]]
kind = "verify-memory"

[[step]]
kind = "verify-ir"
timing_tolerance_percent = 7.5
carrier_tolerance_khz = 1

[[step]]
kind = "counters"
ranges = { 8 = [0, 0], 1 = [1, 100] }

[[step]]
kind = "info"
identification = "TEVO7.*"
version = "1\\.[0-9]+"

[[step]]
kind = "upgrade"
hex = ")" TEVO7_UPGRADE_FIXTURES R"(/pic18f4520.hex"
processor = "PIC18F4520"
retries = 2
)");
    QVERIFY2(r.ok(), qPrintable(r.error().text()));
    const Recipe &recipe = r.recipe();
    QCOMPARE(recipe.name, QStringLiteral("Linea 42"));
    QCOMPARE(recipe.steps.size(), 11);
    const QList<StepKind> kinds{StepKind::SetAddress, StepKind::SetMode, StepKind::SetBaud,
        StepKind::FactoryConfig, StepKind::Erase, StepKind::Load, StepKind::VerifyMemory,
        StepKind::VerifyIr, StepKind::Counters, StepKind::Info, StepKind::Upgrade};
    for (int i = 0; i < kinds.size(); ++i)
        QCOMPARE(recipe.steps[i].kind, kinds[i]);
    QCOMPARE(recipe.steps[10].line, 43);
    QCOMPARE(recipe.steps[10].retries, 2);
    QCOMPARE(recipe.steps[10].processor, QStringLiteral("PIC18F4520"));
    QCOMPARE(recipe.steps[0].number, 7);
    QCOMPARE(recipe.steps[0].line, 3);
    QCOMPARE(recipe.steps[1].number, 3);
    QCOMPARE(recipe.steps[2].number, 38400);
    QVERIFY(!recipe.steps[3].continueOnFailure);
    QVERIFY(recipe.steps[4].continueOnFailure);
    QCOMPARE(recipe.steps[5].commands.size(), 2);
    // What verify-memory compares with is what the load stores.
    QCOMPARE(recipe.steps[6].commands.size(), 2);
    QCOMPARE(recipe.steps[6].commands[1].frame, m_commands[1].frame);
    QCOMPARE(recipe.steps[7].indexes, (QList<int>{1, 2}));
    QCOMPARE(recipe.steps[7].timingTolerancePercent, 7.5);
    QCOMPARE(recipe.steps[7].carrierToleranceKHz, 1);
    QCOMPARE(recipe.steps[8].ranges.size(), 2);
    bool sawEight = false;
    for (const CounterRange &range : recipe.steps[8].ranges) {
        if (range.counter == 8) {
            sawEight = true;
            QCOMPARE(range.min, 0);
            QCOMPARE(range.max, 0);
        } else {
            QCOMPARE(range.counter, 1);
            QCOMPARE(range.max, 100);
        }
    }
    QVERIFY(sawEight);
    QCOMPARE(recipe.steps[9].identificationPattern, QStringLiteral("TEVO7.*"));
    QCOMPARE(recipe.steps[9].versionPattern, QStringLiteral("1\\.[0-9]+"));
}

void TestRecipe::relativePathsAndHashes()
{
    const QString file = write(QStringLiteral("sets/all.txt"), m_commandsFile);
    const QByteArray text = "name = \"r\"\n[[step]]\nkind = \"load\"\nfile = \"sets/all.txt\"\n";
    const RecipeLoad r = loadText(text);
    QVERIFY2(r.ok(), qPrintable(r.error().text()));
    QCOMPARE(r->sha256, sha256(text));
    QCOMPARE(r->files.size(), 1);
    QCOMPARE(r->files[0].path, QFileInfo(file).absoluteFilePath());
    QCOMPARE(r->files[0].sha256, sha256(m_commandsFile));
    QCOMPARE(r->steps[0].parameters.value("file").toString(), QFileInfo(file).absoluteFilePath());
    QCOMPARE(r->steps[0].parameters.value("file_sha256").toString(), sha256(m_commandsFile));

    // Run from another folder, the recipe still finds its files.
    const QString old = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    const RecipeLoad again = RecipeReader::load(m_dir->filePath("recipe.toml"));
    QDir::setCurrent(old);
    QVERIFY(again.ok());
}

void TestRecipe::loadFromIrFormats_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("format"); // "" = recognised from the content
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("carrierKHz");
    // An NEC code (address 4, command 8) as Pronto Hex writes it.
    const QByteArray nec = "0000 006D 0022 0000 0158 00AC 0016 0016 0016 0016 0016 0041 0016 "
                           "0016 0016 0016 0016 0016 0016 0016 0016 0016 0016 0041 0016 0041 "
                           "0016 0016 0016 0041 0016 0041 0016 0041 0016 0041 0016 0041 0016 "
                           "0016 0016 0016 0016 0016 0016 0041 0016 0016 0016 0016 0016 0016 "
                           "0016 0016 0016 0041 0016 0041 0016 0041 0016 0016 0016 0041 0016 "
                           "0041 0016 0041 0016 0041 0016 05F7\n";
    QTest::newRow("pronto") << nec << QByteArray() << 1 << 38;
    QTest::newRow("mode2 named") << QByteArray("pulse 9000\nspace 4500\npulse 560\nspace 560\n"
                                               "pulse 560\nspace 1690\npulse 560\n")
                                 << QByteArray("mode2") << 1 << 38;
    QTest::newRow("lirc remote, two buttons")
        << QByteArray("begin remote\n  name  tv\n  flags RAW_CODES\n  eps 30\n  aeps 100\n"
                      "  frequency 36000\n  gap 100000\n  begin raw_codes\n"
                      "    name KEY_POWER\n      900 450 560 560 560 1690 560\n"
                      "    name KEY_MUTE\n      900 450 560 1690 560 560 560\n"
                      "  end raw_codes\nend remote\n")
        << QByteArray() << 2 << 36;
}

void TestRecipe::loadFromIrFormats()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, format);
    QFETCH(int, commands);
    QFETCH(int, carrierKHz);
    write(QStringLiteral("codes.txt"), file);
    QByteArray text = "name = \"ir\"\n[[step]]\nkind = \"load\"\nfile = \"codes.txt\"\n";
    if (!format.isEmpty())
        text += "format = \"" + format + "\"\n";
    text += "[[step]]\nkind = \"verify-ir\"\n";
    const RecipeLoad r = loadText(text);
    QVERIFY2(r.ok(), qPrintable(r.error().text()));
    const QList<IrCommand> &loaded = r->steps[0].commands;
    QCOMPARE(loaded.size(), commands);
    for (int i = 0; i < loaded.size(); ++i) {
        QCOMPARE(loaded[i].index, i + 1);
        QCOMPARE(loaded[i].carrierKHz, carrierKHz);
        QVERIFY(!loaded[i].frame.isEmpty());
        QCOMPARE(loaded[i].length, int(loaded[i].frame.size()));
    }
    // verify-ir takes the loaded indexes when it names none.
    QCOMPARE(r->steps[1].indexes.size(), commands);
}

void TestRecipe::allCommandsFileRead()
{
    QString error;
    const std::optional<QList<IrCommand>> read
        = RecipeReader::readAllCommands(m_commandsFile, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE((*read)[i].index, m_commands[i].index);
        QCOMPARE((*read)[i].name, m_commands[i].name);
        QCOMPARE((*read)[i].repeatMs, m_commands[i].repeatMs);
        QCOMPARE((*read)[i].carrierKHz, m_commands[i].carrierKHz);
        QCOMPARE((*read)[i].frame, m_commands[i].frame);
    }
    // Lone LF lines read the same.
    QByteArray lf = m_commandsFile;
    lf.replace("\r\n", "\n");
    QCOMPARE(RecipeReader::readAllCommands(lf, &error)->size(), 2);
    // A data block missing: the line is named.
    QByteArray cut = m_commandsFile;
    cut.chop(cut.size() - cut.lastIndexOf("[DATA FRAME]") - 14);
    QVERIFY(!RecipeReader::readAllCommands(cut, &error));
    QVERIFY2(error.startsWith("line "), qPrintable(error));
}

void TestRecipe::badRecipeNamesTheLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    const QByteArray head = "name = \"r\"\n[[step]]\n";
    QTest::newRow("not toml") << QByteArray("name = \"r\"\n[[step]\n") << 2 << QString();
    QTest::newRow("no name") << QByteArray("[[step]]\nkind = \"erase\"\n") << 0
                             << QStringLiteral("needs a \"name\"");
    QTest::newRow("no steps") << QByteArray("name = \"r\"\n") << 0 << QStringLiteral("no [[step]]");
    QTest::newRow("unknown top-level key")
        << QByteArray("name = \"r\"\nowner = \"x\"\n[[step]]\nkind = \"erase\"\n") << 2
        << QStringLiteral("unknown key \"owner\"");
    QTest::newRow("unknown step") << head + "kind = \"flash\"\n"
                                  << 3 << QStringLiteral("unknown step kind \"flash\"");
    QTest::newRow("step without kind") << head + "retries = 1\n"
                                       << 2 << QStringLiteral("has no \"kind\"");
    QTest::newRow("kind not a string") << head + "kind = 3\n"
                                       << 3 << QStringLiteral("\"kind\" must be a string");
    QTest::newRow("key of another kind") << head + "kind = \"erase\"\nmode = 2\n"
                                         << 4 << QStringLiteral("erase takes no \"mode\"");
    QTest::newRow("retries below 0") << head + "kind = \"erase\"\nretries = -1\n"
                                     << 4 << QStringLiteral("\"retries\" must be 0 to 100");
    QTest::newRow("retries a text") << head + "kind = \"erase\"\nretries = \"2\"\n"
                                    << 4 << QStringLiteral("\"retries\" must be a whole number");
    QTest::newRow("continue not a boolean") << head + "kind = \"erase\"\ncontinue_on_failure = 1\n"
                                            << 4 << QStringLiteral("must be true or false");
    QTest::newRow("address a text") << head + "kind = \"set-address\"\naddress = \"7\"\n"
                                    << 4 << QStringLiteral("\"address\" must be a whole number");
    QTest::newRow("address missing") << head + "kind = \"set-address\"\n"
                                     << 2 << QStringLiteral("set-address needs \"address\"");
    QTest::newRow("address too high") << head + "kind = \"set-address\"\naddress = 1000\n"
                                      << 4 << QStringLiteral("\"address\" must be 0 to 999");
    QTest::newRow("mode 7") << head + "kind = \"set-mode\"\nmode = 7\n"
                            << 4 << QStringLiteral("\"mode\" must be 1 to 6");
    QTest::newRow("mode a fraction") << head + "kind = \"set-mode\"\nmode = 2.0\n"
                                     << 4 << QStringLiteral("must be a whole number");
    QTest::newRow("baud 4800") << head + "kind = \"set-baud\"\nbaud = 4800\n"
                               << 4 << QStringLiteral("must be one of 9600");
    QTest::newRow("unknown processor")
        << head + "kind = \"upgrade\"\nhex = \"a.hex\"\nprocessor = \"PIC99\"\n"
        << 5 << QStringLiteral("unknown processor PIC99");
    QTest::newRow("missing file") << head + "kind = \"load\"\nfile = \"gone.txt\"\n"
                                  << 4 << QStringLiteral("gone.txt: no such file");
    QTest::newRow("load of a bad pronto")
        << head + "kind = \"load\"\nfile = \"bad.pronto\"\nformat = \"pronto\"\n"
        << 4 << QStringLiteral("bad.pronto");
    QTest::newRow("unknown format")
        << head + "kind = \"load\"\nfile = \"bad.pronto\"\nformat = \"wav\"\n"
        << 5 << QStringLiteral("\"format\" must be");
    QTest::newRow("verify-memory before any load") << head
            + "kind = \"verify-memory\"\n" << 2 << QStringLiteral("needs a load step before");
    QTest::newRow("verify-ir with nothing to check") << head + "kind = \"verify-ir\"\n"
                                                     << 2 << QStringLiteral("needs \"indexes\"");
    QTest::newRow("verify-ir index 0") << head + "kind = \"verify-ir\"\nindexes = [1, 0]\n"
                                       << 4 << QStringLiteral("indexes 1 to 128");
    QTest::newRow("verify-ir of no index") << head + "kind = \"verify-ir\"\nindexes = []\n"
                                           << 4 << QStringLiteral("\"indexes\" is empty");
    QTest::newRow("verify-ir beyond the load")
        << head
            + "kind = \"load\"\nfile = \"two.txt\"\n[[step]]\nkind = \"verify-ir\"\n"
              "indexes = [1, 2, 3]\n"
        << 7
        << QStringLiteral("names command 3, which the load before it does not store (it "
                          "stores 2 command(s))");
    QTest::newRow("a step after upgrade")
        << head
            + "kind = \"upgrade\"\nhex = \"" TEVO7_UPGRADE_FIXTURES
              "/pic18f4520.hex\"\nprocessor = \"PIC18F4520\"\n\n[[step]]\nkind = \"info\"\n"
        << 7 << QStringLiteral("nothing can follow upgrade (line 2)");
    QTest::newRow("tolerance over 50 %")
        << head + "kind = \"verify-ir\"\nindexes = [1]\ntiming_tolerance_percent = 51\n"
        << 5 << QStringLiteral("above 0, at most 50");
    QTest::newRow("tolerance of 0 us")
        << head + "kind = \"verify-ir\"\nindexes = [1]\ntiming_tolerance_us = 0\n"
        << 5 << QStringLiteral("\"timing_tolerance_us\" must be above 0");
    QTest::newRow("carrier tolerance 0")
        << head + "kind = \"verify-ir\"\nindexes = [1]\ncarrier_tolerance_khz = 0\n"
        << 5 << QStringLiteral("carrier_tolerance_khz");
    QTest::newRow("counter 10") << head + "kind = \"counters\"\nranges = { 10 = [0, 0] }\n"
                                << 4 << QStringLiteral("counter 10 does not exist");
    QTest::newRow("range upside down") << head + "kind = \"counters\"\nranges = { 8 = [5, 1] }\n"
                                       << 4 << QStringLiteral("counter 8 needs [min, max]");
    QTest::newRow("bad pattern") << head + "kind = \"info\"\nversion = \"1.(\"\n"
                                 << 4 << QStringLiteral("\"version\" is no valid pattern");
    QTest::newRow("second step's line")
        << head + "kind = \"erase\"\n\n[[step]]\nkind = \"set-mode\"\nmode = 0\n"
        << 7 << QStringLiteral("\"mode\" must be 1 to 6");
}

void TestRecipe::badRecipeNamesTheLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, message);
    write(QStringLiteral("bad.pronto"), "0000 006D 0003\n");
    write(QStringLiteral("two.txt"), m_commandsFile);
    const RecipeLoad r = loadText(text);
    QVERIFY(!r.ok());
    QCOMPARE(r.error().line, line);
    QVERIFY2(r.error().message.contains(message), qPrintable(r.error().message));
    const QString where
        = line > 0 ? QStringLiteral("recipe.toml:%1: ").arg(line) : QStringLiteral("recipe.toml: ");
    QVERIFY2(r.error().text().startsWith(where), qPrintable(r.error().text()));
}

void TestRecipe::hexForAnotherProcessorRefused()
{
    // A PIC18F8722 image has code past the PIC18F4520's 32 KB.
    const RecipeLoad r = loadText("name = \"r\"\n[[step]]\nkind = \"upgrade\"\n"
                                  "hex = \"" TEVO7_UPGRADE_FIXTURES "/pic18f8722.hex\"\n"
                                  "processor = \"PIC18F4520\"\n");
    QVERIFY(!r.ok());
    QCOMPARE(r.error().line, 4);
    QVERIFY2(r.error().message.contains("PIC18F4520"), qPrintable(r.error().message));
    // The same file for its own part is fine.
    const RecipeLoad own = loadText("name = \"r\"\n[[step]]\nkind = \"upgrade\"\n"
                                    "hex = \"" TEVO7_UPGRADE_FIXTURES "/pic18f8722.hex\"\n"
                                    "processor = \"PIC18F8722\"\n");
    QVERIFY2(own.ok(), qPrintable(own.error().text()));
}

void TestRecipe::unreadableFileRefused()
{
    if (geteuid() == 0)
        QSKIP("root reads any file");
    const QString path = write(QStringLiteral("locked.txt"), m_commandsFile);
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    const RecipeLoad r
        = loadText("name = \"r\"\n[[step]]\nkind = \"load\"\nfile = \"locked.txt\"\n");
    QVERIFY(!r.ok());
    QCOMPARE(r.error().line, 4);
    QVERIFY2(r.error().message.contains("locked.txt"), qPrintable(r.error().message));
}

TEVO7_TEST_GUILESS_MAIN(TestRecipe)
#include "tst_recipe.moc"
