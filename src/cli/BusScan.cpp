#include "cli/BusScan.h"

#include "link/BoardLink.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/OperationProgress.h"
#include "platform/SerialPort.h"
#include "protocol/AnswerBytes.h"
#include "protocol/Functions.h"

#include <QObject>
#include <memory>

namespace {

// Waits for the answer of the request just sent: timeoutMs after the request
// has left, and once an answer has begun, the time a whole frame takes to
// arrive. An address nobody answers costs no more than its request and the
// time-out. The clock counts whole milliseconds while a short request takes a
// fraction of one on the wire, so the part of a millisecond each wait rounds
// away is carried to the next (owedUs): over the bus the waits add up to the
// wire times and time-outs themselves. False when the port went away.
bool waitForIdentification(BoardLink &link, int timeoutMs, int requestBytes, qint64 &owedUs)
{
    Clock &clock = link.clock();
    SerialPort &port = link.port();
    const int envelope = link.gatewayMode() ? BoardLink::envelopeBytes : 0;
    const quint32 start = clock.ms();
    const qint64 plannedUs
        = qint64(timeoutMs + (link.gatewayMode() ? BoardLink::gatewayExtraMs : 0)) * 1000
        + link.wireTimeUs(requestBytes + envelope) + owedUs;
    const qint64 plannedMs = qMax<qint64>(0, (plannedUs + 500) / 1000);
    owedUs = plannedUs - plannedMs * 1000;
    quint32 limit = quint32(plannedMs);
    bool arriving = false;
    for (;;) {
        const quint32 elapsed = clock.ms() - start;
        if (elapsed >= limit)
            return true;
        const bool bytes = port.waitForBytes(int(limit - elapsed));
        if (!port.isOpen())
            return false;
        if (bytes && !arriving) {
            arriving = true;
            limit = (clock.ms() - start) + quint32(link.wireTimeMs(FrameSize::Longest + envelope));
        }
        if (link.takeAnswer() == WaitOutcome::Answered)
            return true;
    }
}

} // namespace

BusScanResult scanBus(BoardLink &link, OperationProgress &progress, int from, int to, int timeoutMs,
    const std::function<void(int address)> &asking)
{
    BusScanResult result;
    // Only the identification of the address asked completes its request.
    QObject owner;
    int asked = -1;
    // Through the PLC the board's address is the link's selected one.
    auto selected = std::make_shared<int>(from);
    link.setAddressSource([selected] { return *selected; });
    QByteArray answer;
    link.registerDecoder(&owner, Function::StatusConditions, [&](const QByteArray &a) {
        if (frameByte(a, 1) * 256 + frameByte(a, 2) != asked
            || (frameByte(a, 3) & LengthFlag::Read) == 0 || a.size() < 8)
            return Decoded::NotMine;
        answer = a;
        return Decoded::Complete;
    });
    BusyScope busy(link.busy());
    qint64 owedUs = 0;
    ProgressScope scope(progress, link.busy(), QStringLiteral("Scansione del bus"), to - from + 1);
    for (int address = from; address <= to; ++address) {
        if (scope.cancelled()) {
            result.cancelled = true;
            break;
        }
        if (asking)
            asking(address);
        asked = address;
        *selected = address;
        answer.clear();
        link.sendRequest(address, LengthFlag::Read, Function::StatusConditions, QByteArray());
        if (!waitForIdentification(link, timeoutMs, FrameSize::Shortest, owedUs)) {
            result.portClosed = true;
            break;
        }
        if (!answer.isEmpty()) {
            const AnswerBytes a(answer);
            ScannedBoard board;
            board.address = address;
            board.identification = QString::fromLatin1(answer.mid(6, answer.size() - 8)).trimmed();
            board.version = QStringLiteral("%1.%2").arg(a.at(5)).arg(a.at(6));
            result.boards << board;
        }
        scope.advance(address - from + 1);
    }
    return result;
}
