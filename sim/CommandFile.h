#pragma once

#include "CommandStore.h"
#include "IrRecord.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace sim {

// The all-commands file, as the tool exports and imports it: for each stored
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

} // namespace commandfile
} // namespace sim
