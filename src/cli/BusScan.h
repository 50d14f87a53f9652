#pragma once

#include <QList>
#include <QString>
#include <functional>

class BoardLink;
class OperationProgress;

// A board that answered a bus scan.
struct ScannedBoard
{
    int address = 0;
    QString identification;
    QString version; // "1.7"
};

// Which addresses of the bus answer: one identification request per address,
// each waited for timeoutMs plus its time on the wire. Stops before the next
// address when the progress is cancelled; a closed port ends it at once.
struct BusScanResult
{
    QList<ScannedBoard> boards;
    bool cancelled = false;
    bool portClosed = false;
};

BusScanResult scanBus(BoardLink &link, OperationProgress &progress, int from, int to, int timeoutMs,
    const std::function<void(int address)> &asking = {});
