// Every output of the tool goes through OutputFile: what stands at the path
// decides how it is written, and nothing that is not a regular file is ever
// replaced by one. Devices are made in the test's own folder, never taken
// from the system's /dev.

#include "TestMain.h"
#include "platform/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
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

// What the folder holds besides `expected`: a temporary file left behind
// shows up here.
QStringList leftovers(const QTemporaryDir &dir, const QStringList &expected)
{
    QStringList names
        = QDir(dir.path())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

// The character device that fails every write with "no space" (as /dev/full
// is), made in `folder`; empty when this user may not make devices.
QString makeFullDevice(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        return {};
    return path;
}

// A listening Unix socket at `path` while it lives.
class SocketAt
{
public:
    explicit SocketAt(const QString &path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 1) == 0;
    }
    ~SocketAt()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// Standard output sent to `path` while it lives, then put back.
class StdoutTo
{
public:
    explicit StdoutTo(const QString &path)
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::close(fd);
        }
    }
    ~StdoutTo()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Files may grow to `bytes` at most while it lives: a write past it fails
// as on a full disk (EFBIG, with the signal that would end the program
// ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT
private slots:
    void regularFilesAreReplacedWhole_data();
    void regularFilesAreReplacedWhole();
    void linksStayLinks_data();
    void linksStayLinks();
    void whatIsNotARegularFileIsRefused_data();
    void whatIsNotARegularFileIsRefused();
    void fifoIsWrittenDirectly();
    void standardOutputIsWrittenThroughTheOpenStream_data();
    void standardOutputIsWrittenThroughTheOpenStream();
    void failedWritesPutNothingInPlace_data();
    void failedWritesPutNothingInPlace();
    void appendAddsToTheFileItNames();
};

void TestOutputFile::regularFilesAreReplacedWhole_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("file already there") << true;
}

void TestOutputFile::regularFilesAreReplacedWhole()
{
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    if (existing) {
        writeFile(path, "an earlier and longer text\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    OutputFile file(path);
    QCOMPARE(file.existed(), existing);
    QVERIFY(file.keepsTheOldFile());
    QVERIFY(file.open());
    QVERIFY(file.write("new\n"));
    // Until the commit whatever stood there is untouched.
    QCOMPARE(QFileInfo::exists(path), existing);
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    QCOMPARE(readFile(path), QByteArray("new\n"));
    QCOMPARE(kindOf(path), mode_t(S_IFREG));
    QCOMPARE(leftovers(dir, {QStringLiteral("out.txt")}), QStringList());
    if (existing)
        // The file keeps the permissions it had (no group or other access).
        QCOMPARE(QFile::permissions(path) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void TestOutputFile::linksStayLinks_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("chain");
    QTest::newRow("link to a file") << true << false;
    QTest::newRow("link to a link to a file") << true << true;
    QTest::newRow("link to a file not there yet") << false << false;
}

void TestOutputFile::linksStayLinks()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, chain);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/target.txt"));
    if (targetExists)
        writeFile(target, "old\n");
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    if (chain) {
        const QString middle = dir.filePath(QStringLiteral("middle.txt"));
        QVERIFY(QFile::link(target, middle));
        QVERIFY(QFile::link(middle, link));
    } else {
        QVERIFY(QFile::link(target, link));
    }

    QString error;
    QVERIFY2(OutputFile::writeWhole(link, "through the link\n", &error), qPrintable(error));

    QCOMPARE(kindOf(link), mode_t(S_IFLNK));
    QCOMPARE(kindOf(target), mode_t(S_IFREG));
    QCOMPARE(readFile(target), QByteArray("through the link\n"));
    // The temporary file was made beside the target, and went.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("target.txt")});
}

void TestOutputFile::whatIsNotARegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("link to a character device") << QStringLiteral("device link");
    QTest::newRow("socket") << QStringLiteral("socket");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestOutputFile::whatIsNotARegularFileIsRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path;
    mode_t expectedKind = 0;
    std::optional<SocketAt> socket;
    if (kind.startsWith(QLatin1String("device"))) {
        path = makeFullDevice(dir.path());
        if (path.isEmpty())
            QSKIP("this user may not make a device node (mknod needs root)");
        expectedKind = S_IFCHR;
        if (kind == QLatin1String("device link")) {
            const QString link = dir.filePath(QStringLiteral("port"));
            QVERIFY(QFile::link(path, link));
            path = link;
            expectedKind = S_IFLNK;
        }
    } else if (kind == QLatin1String("socket")) {
        path = dir.filePath(QStringLiteral("socket"));
        socket.emplace(path);
        QVERIFY(socket->bound());
        expectedKind = S_IFSOCK;
    } else {
        path = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        expectedKind = S_IFDIR;
    }
    const QStringList before = leftovers(dir, {});
    const QString message = QStringLiteral("\"%1\" non è un file normale").arg(path);

    QCOMPARE(OutputFile::refusal(path), std::optional<QString>(message));
    QString error;
    QVERIFY(!OutputFile::writeWhole(path, "text\n", &error));
    QCOMPARE(error, message);
    OutputFile append(path, OutputFile::Mode::Append);
    QVERIFY(!append.open());
    QCOMPARE(append.errorString(), message);

    QCOMPARE(kindOf(path), expectedKind);
    QCOMPARE(leftovers(dir, {}), before);
}

void TestOutputFile::fifoIsWrittenDirectly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile fifo(path);
        if (fifo.open(QIODevice::ReadOnly))
            received = fifo.readAll();
    });

    QVERIFY(!OutputFile::refusal(path));
    OutputFile file(path);
    QVERIFY(!file.keepsTheOldFile());
    const bool opened = file.open();
    const bool written = opened && file.write("down the pipe\n") && file.commit();
    if (!opened) {
        // Lets the reader's open return so it can be joined.
        QFile unblock(path);
        unblock.open(QIODevice::WriteOnly);
    }
    reader.join();

    QVERIFY2(written, qPrintable(file.errorString()));
    QCOMPARE(received, QByteArray("down the pipe\n"));
    QCOMPARE(kindOf(path), mode_t(S_IFIFO));
    QCOMPARE(leftovers(dir, {QStringLiteral("fifo")}), QStringList());
}

// Named by "-" or by a link to the open stream. The system's own /dev/stdout
// link is not used here: a fault would replace it for every program.
void TestOutputFile::standardOutputIsWrittenThroughTheOpenStream_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("-") << QStringLiteral("-");
    QTest::newRow("/proc/self/fd/1") << QStringLiteral("/proc/self/fd/1");
}

void TestOutputFile::standardOutputIsWrittenThroughTheOpenStream()
{
    QFETCH(QString, name);
    if (name != QLatin1String("-") && !QFileInfo(name).isSymLink())
        QSKIP("no such link on this system");
    QTemporaryDir dir;
    const QString captured = dir.filePath(QStringLiteral("captured.txt"));
    writeFile(captured, "before\n");
    const mode_t kindBefore = name == QLatin1String("-") ? 0 : kindOf(name);

    bool written = false;
    QString error;
    {
        StdoutTo redirect(captured);
        written = OutputFile::writeWhole(name, "to standard output\n", &error);
    }

    QVERIFY2(written, qPrintable(error));
    // Written through the stream, where it stood: appended after what the
    // program had already printed, the file itself never replaced.
    QCOMPARE(readFile(captured), QByteArray("to standard output\n"));
    QCOMPARE(leftovers(dir, {QStringLiteral("captured.txt")}), QStringList());
    if (name != QLatin1String("-"))
        QCOMPARE(kindOf(name), kindBefore);

    // A stream that fails its writes (standard output on a full device) is
    // an error, not a success.
    const QString full = makeFullDevice(dir.path());
    if (full.isEmpty())
        QSKIP("this user may not make a device node (mknod needs root)");
    {
        StdoutTo redirect(full);
        written = OutputFile::writeWhole(name, QByteArray(64 * 1024, 'x'), &error);
    }
    QVERIFY(!written);
    const QString named = name == QLatin1String("-") ? QStringLiteral("standard output") : name;
    QVERIFY2(error.startsWith(named + QStringLiteral(": ")), qPrintable(error));
    QCOMPARE(kindOf(full), mode_t(S_IFCHR));
}

void TestOutputFile::failedWritesPutNothingInPlace_data()
{
    QTest::addColumn<int>("size");
    // A short text waits in the buffer and fails only when it goes out.
    QTest::newRow("short text") << 100;
    QTest::newRow("long text") << 64 * 1024;
}

void TestOutputFile::failedWritesPutNothingInPlace()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.txt"));
    writeFile(path, "the earlier export\n");

    bool written = true;
    QString error;
    {
        FileSizeLimit limit(16);
        written = OutputFile::writeWhole(path, QByteArray(size, 'x'), &error);
    }

    QVERIFY(!written);
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("the earlier export\n"));
    QCOMPARE(leftovers(dir, {QStringLiteral("export.txt")}), QStringList());

    // And a path whose folder is missing says why.
    const QString nowhere = dir.filePath(QStringLiteral("missing/out.txt"));
    QVERIFY(!OutputFile::writeWhole(nowhere, "x", &error));
    QVERIFY2(error.startsWith(nowhere + QStringLiteral(": ")), qPrintable(error));
}

void TestOutputFile::appendAddsToTheFileItNames()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("records.csv"));
    writeFile(target, "first\n");
    const QString link = dir.filePath(QStringLiteral("latest.csv"));
    QVERIFY(QFile::link(target, link));

    OutputFile file(link, OutputFile::Mode::Append);
    QVERIFY(!file.keepsTheOldFile());
    QVERIFY(file.open());
    QCOMPARE(file.device().size(), qint64(6));
    QVERIFY(file.write("second\n"));
    QVERIFY(file.commit());

    QCOMPARE(readFile(target), QByteArray("first\nsecond\n"));
    QCOMPARE(kindOf(link), mode_t(S_IFLNK));
}

TEVO7_TEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
