#pragma once

#include "monitor/TrafficDecoder.h"

#include <QList>
#include <QString>
#include <functional>

class QIODevice;

// Saving what the monitor shows: one line per frame, as plain text or as CSV
// (semicolons, as spreadsheets set to Italian read them, and a header line;
// the date in a column of its own, as a saved file is read on other days).
namespace TrafficExport {

enum class Format { Text, Csv };

// CSV for a file name ending in ".csv", text for any other.
Format formatFor(const QString &path);
QString csvHeader();
// "14:03:27.045  Scheda      TX  00 01 89 01 74 05 00 CB 2B  |  0x01 't' lettura…  |  CRC OK"
QString textLine(const FormattedFrame &frame);
QString csvLine(const FormattedFrame &frame);
// Writes the lines (CR LF after each, UTF-8); false when the device fails.
bool write(QIODevice &device, Format format, qsizetype count,
    const std::function<FormattedFrame(qsizetype)> &frameAt);

} // namespace TrafficExport
