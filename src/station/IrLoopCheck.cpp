#include "station/IrLoopCheck.h"

#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "link/BoardLink.h"
#include "receiver/BoardVerification.h"
#include "receiver/ReceiverLink.h"
#include "receiver/SignalComparison.h"

Outcome<QList<IrLoopVerdict>> closedLoopCheck(
    BoardLink &link, SerialPort &receiverPort, const IrLoopRequest &request)
{
    CommandMemory memory(link);
    IrTransmission transmission(memory);
    ReceiverLink receiver(receiverPort, link.clock(), link.busy());
    BoardVerification verification(memory, transmission, receiver, link.clock());
    Tolerances tolerances;
    tolerances.us = request.timingToleranceUs;
    tolerances.percent = request.timingTolerancePercent;
    tolerances.carrierKHz = request.carrierToleranceKHz;
    verification.setTolerances(tolerances);

    QList<IrLoopVerdict> verdicts;
    for (int index : request.indexes) {
        if (request.aborted && request.aborted()) {
            return Stopped{QStringLiteral("verify-ir"), index, -1, StopCause::Cancelled,
                QStringLiteral("Verifica interrotta dall'operatore prima del comando %1")
                    .arg(index)};
        }
        // What the load stored is the reference; else the board's own copy.
        const IrCommand *loaded = nullptr;
        for (const IrCommand &c : request.expected) {
            if (c.index == index)
                loaded = &c;
        }
        const Outcome<SignalVerdict> verdict = loaded
            ? verification.verifyStored(index, loaded->carrierKHz, loaded->frame)
            : verification.verifyStored(index);
        if (!verdict) {
            // The record says how far the step got.
            Stopped stop = verdict.stopped();
            stop.message = verifyStoppedText(index, int(request.indexes.size()), stop.message);
            return stop;
        }
        IrLoopVerdict v;
        v.index = index;
        v.passed = verdict->pass;
        v.message = verdict->pass ? QString() : verdict->firstReason();
        v.measurements.insert(
            QStringLiteral("largest_deviation_us"), qint64(verdict->largestDeviationUs));
        v.measurements.insert(
            QStringLiteral("largest_deviation_edge"), verdict->largestDeviationEdge);
        v.measurements.insert(QStringLiteral("reference_edges"), verdict->referenceEdges);
        v.measurements.insert(QStringLiteral("capture_edges"), verdict->captureEdges);
        v.measurements.insert(QStringLiteral("carrier_hz"), verdict->captureCarrierHz);
        if (verdict->firstBadEdge > 0)
            v.measurements.insert(QStringLiteral("first_bad_edge"), verdict->firstBadEdge);
        if (verdict->sameCode)
            v.measurements.insert(QStringLiteral("same_code"), *verdict->sameCode);
        verdicts << v;
    }
    return verdicts;
}
