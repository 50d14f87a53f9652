#pragma once

#include "board/CommandStore.h"
#include "board/IrRecord.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace sim {

// The command files, as the tool exports and imports them.
//
// The all-commands file: for each stored
// command "[INDEX]", two hex digits, "[CONFIG FRAME]", 38 hex digits,
// "[DATA FRAME]", then one line of 128 hex digits per data block. Lines end
// with CR LF; a bare LF is accepted on reading.
namespace commandfile {

QByteArray dump(const CommandStore &store);

// The records of a file by index; false, with the line and what is wrong in
// `error`, on the first format error.
bool parse(const QByteArray &text, QMap<int, IrRecord> *records, QString *error);

// Puts the records of a file into the memory, replacing the slots the file
// names. Nothing changes unless every record fits.
bool load(const QByteArray &text, CommandStore &store, QString *error);

// The single-command file: "[NAME]", the name, "[REPEAT]", ms, "[CARRIER]",
// kHz, "[LEN]", bytes, each keyword on a line of its own followed by its
// value, then "[FRAME]" and the frame in hex pairs on the lines after it,
// blanks anywhere between them. A section may be missing; a keyword at the
// end of the file has an empty value.
struct SingleCommand
{
    QString name;
    // The carrier when the file gives none.
    int carrierKHz = 38;
    QByteArray frame;
};

// False, with what is wrong in `error`, for a file that gives no frame, a
// frame that is not whole hex pairs, a carrier outside 1-255 kHz, or a
// length that is not the frame's.
bool parseSingle(const QByteArray &text, SingleCommand *command, QString *error);

} // namespace commandfile
} // namespace sim
