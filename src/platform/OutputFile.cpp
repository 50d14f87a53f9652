#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// Links are followed at most this far, as the system does before it gives up
// with a loop.
constexpr int maxLinkHops = 40;

bool sameFile(const struct stat &file, int descriptor)
{
    struct stat open
    {
    };
    return ::fstat(descriptor, &open) == 0 && open.st_dev == file.st_dev
        && open.st_ino == file.st_ino;
}

// The path a chain of symbolic links finally names, which need not exist yet.
QString followLinks(const QString &path)
{
    QString current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

QString notARegularFile(const QString &path)
{
    return QStringLiteral("\"%1\" non è un file normale").arg(path);
}

} // namespace

OutputFile::OutputFile(QString path, Mode mode)
    : m_path(std::move(path))
    , m_mode(mode)
{
    if (m_path == QLatin1String("-")) {
        m_kind = Kind::Stream;
        m_descriptor = 1;
        return;
    }
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        // Nothing there yet (or nothing that can be looked at: the open
        // tells why). A dangling link gets its target created.
        m_target = followLinks(m_path);
        return;
    }
    m_existed = true;
    for (const int descriptor : {1, 2}) {
        if (sameFile(st, descriptor)) {
            m_kind = Kind::Stream;
            m_descriptor = descriptor;
            return;
        }
    }
    if (S_ISREG(st.st_mode))
        m_target = followLinks(m_path);
    else if (S_ISFIFO(st.st_mode)) {
        m_kind = Kind::Direct;
        m_target = m_path;
    } else
        m_kind = Kind::Refused;
}

OutputFile::~OutputFile()
{
    if (!m_committed)
        cancel();
}

QString OutputFile::failure(const QString &reason) const
{
    const QString name = m_path == QLatin1String("-") ? QStringLiteral("standard output") : m_path;
    return QStringLiteral("%1: %2").arg(name, reason);
}

bool OutputFile::open()
{
    m_error.clear();
    switch (m_kind) {
    case Kind::Refused:
        m_error = notARegularFile(m_path);
        return false;
    case Kind::Stream: {
        auto file = std::make_unique<QFile>();
        // The stream stays where it stands: no seek, which a pipe refuses.
        if (!file->open(m_descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            m_error = failure(file->errorString());
            return false;
        }
        m_file = std::move(file);
        return true;
    }
    case Kind::Direct:
        m_file = std::make_unique<QFile>(m_target);
        break;
    case Kind::Aside:
        if (m_mode == Mode::Append)
            m_file = std::make_unique<QFile>(m_target);
        else
            m_file = std::make_unique<QSaveFile>(m_target);
        break;
    }
    // A FIFO has no end to seek to, and nothing to truncate.
    const QIODevice::OpenMode openMode = m_kind == Kind::Direct ? QIODevice::WriteOnly
        : m_mode == Mode::Append ? QIODevice::WriteOnly | QIODevice::Append
                                 : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!m_file->open(openMode)) {
        m_error = failure(m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

QIODevice &OutputFile::device()
{
    return *m_file;
}

bool OutputFile::write(const QByteArray &bytes)
{
    if (m_file->write(bytes) == bytes.size())
        return true;
    m_error = failure(m_file->errorString());
    return false;
}

bool OutputFile::commit()
{
    if (!m_file)
        return false;
    m_committed = true;
    if (!m_error.isEmpty()) {
        // A write already failed: nothing goes in place.
        cancel();
        return false;
    }
    // What is still buffered goes out here. A write that fails only now (a
    // short text on a full disk) would otherwise pass unseen: the temporary
    // file would be committed empty.
    if (!m_file->flush()) {
        m_error = failure(m_file->errorString());
        cancel();
        return false;
    }
    if (auto *save = dynamic_cast<QSaveFile *>(m_file.get())) {
        if (!save->commit()) {
            m_error = failure(save->errorString());
            return false;
        }
        return true;
    }
    const bool written = m_file->error() == QFileDevice::NoError;
    if (!written)
        m_error = failure(m_file->errorString());
    m_file->close();
    return written;
}

void OutputFile::cancel()
{
    if (auto *save = dynamic_cast<QSaveFile *>(m_file.get()))
        save->cancelWriting();
    m_file.reset();
    m_committed = true;
}

bool OutputFile::keepsTheOldFile() const
{
    return m_kind == Kind::Aside && m_mode == Mode::Replace;
}

std::optional<QString> OutputFile::refusal(const QString &path)
{
    const OutputFile file(path);
    if (file.m_kind == Kind::Refused)
        return notARegularFile(path);
    return std::nullopt;
}

bool OutputFile::writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    OutputFile file(path);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    if (!file.write(bytes)) {
        *error = file.errorString();
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
