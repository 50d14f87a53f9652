#pragma once

#include "link/Outcome.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class CommandMemory;
struct IrCommand;
class OperationProgress;
class QIODevice;

// What a single-command file gives the write panel. A section missing from the
// file leaves its field as it was (nullopt); the frame field is always
// replaced, by the empty text when the file has no frame.
struct SingleCommandFile
{
    std::optional<QString> name, repeat, carrier, length;
    QString frame;
};

// The two command file formats: the all-commands file (export and import of a
// board's whole memory) and the single-command file (one command without its
// index). Files are Latin-1 text; lines are written with CR LF and read with
// CR LF or a lone LF. A section keyword whose value line is missing (end of
// file) reads an empty value line. Nothing here asks the operator anything.
class CommandFiles : public QObject
{
    Q_OBJECT
public:
    explicit CommandFiles(CommandMemory &memory, QObject *parent = nullptr);

    static QString fileFilter() { return QStringLiteral("Tutti i file (*.*)|*.*"); }

    // Reads every stored command into the file; the number of commands
    // written. Annulla stops it before the next exchange, and any stop leaves
    // whatever file was there as it was. FileError (with the file's own
    // reason) when it cannot be written.
    Outcome<int> exportAllCommands(const QString &fileName, OperationProgress &progress);
    // Writes the file's commands to the board; the indices the board stored,
    // in file order. A command the board refuses is reported through
    // commandRefused and the import goes on without its data. A format error
    // stops it (InvalidInput); Annulla stops it once the command under way
    // is written.
    Outcome<QList<int>> importAllCommands(const QString &fileName, OperationProgress &progress);
    Outcome<QList<int>> importAllCommandsFrom(QIODevice &file, OperationProgress &progress);
    // An all-commands file of commands that never were on a board (codes
    // brought in from elsewhere), line for line what the export writes for
    // them: each command's index, name, repeat, carrier and frame as given.
    // The file is put in place whole or not at all.
    static Outcome<Done> writeAllCommandsFile(
        const QString &fileName, const QList<IrCommand> &commands);
    // Whether the file begins as an all-commands file does (its first line
    // an index keyword, or nothing at all): a script refuses any other file before sending.
    static bool startsAsAllCommandsFile(QIODevice &file);
    // The commands an all-commands file holds, read as the import reads
    // them (same checks, same messages), without a board: for converting
    // them to other formats. InvalidInput at the first format error.
    static Outcome<QList<IrCommand>> readAllCommandsFile(QIODevice &file);

    // Reads a single-command file; FileError when it cannot be opened.
    // Nothing is validated or sent.
    static Outcome<SingleCommandFile> readSingleCommandFile(const QString &fileName);
    static SingleCommandFile readSingleCommand(QIODevice &file);
    // Writes the field texts as they stand. An odd frame is written with a "0"
    // appended (normalizeFrameText), which the caller's field then shows.
    static Outcome<Done> writeSingleCommandFile(const QString &fileName, const QString &name,
        const QString &repeat, const QString &carrier, const QString &length, const QString &frame);

signals:
    // The board refused a command's header (index in use, memory full): the
    // import leaves its data out and goes on.
    void commandRefused(const Stopped &refusal);
    // The board holds the command at `index` whole (header and every data
    // block): what an import that stops later has left on the board.
    void commandStored(int index);

private:
    CommandMemory &m_memory;
};
