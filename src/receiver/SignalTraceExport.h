#pragma once

#include "receiver/SampleFrame.h"

#include <QByteArray>

// A frame as CSV for a spreadsheet or a script: the header "time_us,level",
// then one row per change of level, each the time in us at which the level
// starts and the level (1 while the carrier is on). The first row is time 0
// with the first sample's level; the last row is the end of the frame, where
// the carrier is off ("<duration>,0"). Lines end with "\n". An empty frame is
// the header alone.
QByteArray signalCsv(const SampleFrame &frame);
