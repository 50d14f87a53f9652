#pragma once

#include "commands/CommandCodec.h"
#include "link/Outcome.h"

#include <QJsonObject>
#include <QList>
#include <functional>

class BoardLink;
class SerialPort;

// What the closed-loop check is asked: transmit these stored commands and
// compare what the receiver captures with what was loaded, within the
// tolerances.
struct IrLoopRequest
{
    QList<int> indexes;
    QList<IrCommand> expected; // what the load stored, when a load came before
    double timingToleranceUs = 100.0;
    double timingTolerancePercent = 5.0;
    int carrierToleranceKHz = 1;
    // Asked between two commands: true stops the check there (Cancelled).
    std::function<bool()> aborted;
};

// One command's verdict: passed or not, why, and what was measured.
struct IrLoopVerdict
{
    int index = 0;
    bool passed = false;
    QString message;
    QJsonObject measurements;
};

// The closed loop a station's verify-ir step runs: the board transmits on
// its link, the receiver captures on its port. A build without it leaves the
// step unrunnable, and says so in the record.
using IrLoopCheck = std::function<Outcome<QList<IrLoopVerdict>>(
    BoardLink &link, SerialPort &receiverPort, const IrLoopRequest &request)>;

// The closed loop of the workbench's VERIFICA: each command transmitted by
// the board, captured by the QMR/4 and compared, edge by edge, with what the
// load stored (or, without a load, with the command read back from the
// board).
Outcome<QList<IrLoopVerdict>> closedLoopCheck(
    BoardLink &link, SerialPort &receiverPort, const IrLoopRequest &request);
