#pragma once

// The receiver's types that more than one test class of this floor puts in
// its data tables, declared once for the executable they share.

#include "receiver/ReceiverLink.h"
#include "receiver/SignalTraceView.h"

#include <QMetaType>

Q_DECLARE_METATYPE(TraceWindow)
Q_DECLARE_METATYPE(CaptureRefusal)
