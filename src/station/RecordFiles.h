#pragma once

#include "station/StationRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A record as files for the line's own systems: a JSON document, a JUnit
// XML report (a test case per step, properties for the measurements) and a
// line of records.csv.
namespace RecordFiles {

QByteArray json(const StationRecord &record);
QByteArray junit(const StationRecord &record);
QString csvHeader();
QString csvLine(const StationRecord &record);

// Writes SERIAL.START.json and SERIAL.START.xml into `folder` and appends
// the record's line to records.csv there (its header first when the file is
// new); stations sharing the folder take turns at the CSV. The paths
// written, or empty with the reason.
QStringList write(const StationRecord &record, const QString &folder, QString *error);

} // namespace RecordFiles
