#pragma once

#include <QObject>
#include <QString>
#include <optional>

class CommandMemory;
class ProgressScope;
class QIODevice;
class WaitOutcome;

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
// file) reads an empty value line.
class CommandFiles : public QObject
{
    Q_OBJECT
public:
    explicit CommandFiles(CommandMemory &memory, QObject *parent = nullptr);

    static QString fileFilter() { return QStringLiteral("Tutti i file (*.*)|*.*"); }

    // Asks for the file ("Salva con mome"); false when cancelled or failed.
    // Annulla in the progress window stops it before the next exchange and
    // leaves whatever file was there as it was.
    bool exportAllCommands();
    bool exportAllCommands(const QString &fileName);
    // Asks for the file ("Apri"). False when cancelled, when the file cannot be
    // opened or when a format error stopped the import. Annulla stops it once
    // the command under way is written; the status bar says which command was
    // the last one stored.
    bool importAllCommands();
    bool importAllCommands(const QString &fileName);
    bool importAllCommandsFrom(QIODevice &file);

    // Asks for the file ("Apri") and reads it; nullopt when cancelled or the
    // file cannot be opened. Nothing is validated or sent.
    std::optional<SingleCommandFile> importSingleCommand();
    std::optional<SingleCommandFile> readSingleCommandFile(const QString &fileName);
    static SingleCommandFile readSingleCommand(QIODevice &file);
    // Writes the field texts as they stand. An odd frame gets a "0" appended,
    // in `frame` too, so the caller's field shows what the file holds.
    bool writeSingleCommandFile(const QString &fileName, const QString &name, const QString &repeat,
        const QString &carrier, const QString &length, QString &frame);

private:
    bool importError(ProgressScope &progress, const QString &message);
    // The board stopped answering or the port went away: one message says
    // where, and which command was the last one stored.
    bool importStopped(
        ProgressScope &progress, int index, int block, int lastStored, WaitOutcome outcome);
    bool importCancelled(ProgressScope &progress, int lastStored);

    CommandMemory &m_memory;
};
