#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QFileDevice;
class QIODevice;

// Where the tool writes a file, decided by what the path is, never by its
// name:
// - a regular file, or a path that does not exist yet, is written aside and
//   renamed into place only by commit(), so a write that stops part-way or
//   fails leaves the earlier file as it was;
// - a symbolic link is followed and its target written as above: the link
//   stays a link;
// - "-", or the very file the program's standard output (or error) is, is
//   written through that open stream;
// - a FIFO is written directly (a reader is waiting on it);
// - a device, socket or folder is refused: renaming over it would replace a
//   serial port's node (or /dev/full) with a plain file.
// Every write is checked; errorString() names the path and the reason.
class OutputFile
{
public:
    enum class Mode {
        Replace, // the new text replaces the file whole
        Append, // the text goes at the end of the file (a log of records)
    };

    explicit OutputFile(QString path, Mode mode = Mode::Replace);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open();
    QIODevice &device();
    // Writes all of `bytes`; false with the reason when the device took less.
    bool write(const QByteArray &bytes);
    // Puts the text in place; false (and nothing in place) when any write
    // failed.
    bool commit();
    // Drops what was written; whatever stood there stays as it was.
    void cancel();
    QString errorString() const { return m_error; }

    // Whether whatever stood at the path is kept until commit(): false for a
    // stream or FIFO, where what was written is gone.
    bool keepsTheOldFile() const;
    bool existed() const { return m_existed; }

    // The refusal a path gets before anything is written (a device, a
    // socket, a folder), or nothing when it can be written: what a save
    // dialog's choice is checked with.
    static std::optional<QString> refusal(const QString &path);
    // Writes `bytes` to `path` whole, as above; false with the reason in
    // `error`.
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

private:
    enum class Kind { Aside, Stream, Direct, Refused };

    QString failure(const QString &reason) const;

    QString m_path;
    Mode m_mode;
    Kind m_kind = Kind::Aside;
    QString m_target;
    int m_descriptor = -1;
    bool m_existed = false;
    bool m_committed = false;
    QString m_error;
    std::unique_ptr<QFileDevice> m_file;
};
