#pragma once

#include <QList>
#include <QString>

// One protocol of the table: a name, its IRP, and how its parameters make the
// tool's address and command (empty: "D" and "F") and back ("D=ADDRESS,
// F=COMMAND" when empty).
struct IrProtocolEntry
{
    const char *name;
    const char *irp;
    const char *address;
    const char *command;
    const char *set;
};

const QList<IrProtocolEntry> &irProtocolTable();
