#include "cli/BusScan.h"

#include "link/BoardLink.h"
#include "platform/OperationProgress.h"
#include "protocol/AnswerBytes.h"
#include "protocol/Functions.h"

#include <memory>

BusScanResult scanBus(BoardLink &link, OperationProgress &progress, int from, int to, int timeoutMs,
    const std::function<void(int address)> &asking)
{
    BusScanResult result;
    // The link asks for the address of each request as it sends it.
    auto current = std::make_shared<int>(from);
    link.setAddressSource([current] { return *current; });
    ProgressScope scope(progress, link.busy(), QStringLiteral("Scansione del bus"), to - from + 1);
    for (int address = from; address <= to; ++address) {
        *current = address;
        if (scope.cancelled()) {
            result.cancelled = true;
            break;
        }
        if (asking)
            asking(address);
        Exchange e{Function::StatusConditions, LengthFlag::Read, QByteArray(), FrameSize::Longest,
            timeoutMs, false};
        // Only the identification of the address asked is an answer.
        const int asked = address;
        e.accept = [asked](const QByteArray &answer) {
            return frameByte(answer, 1) * 256 + frameByte(answer, 2) == asked
                    && (frameByte(answer, 3) & LengthFlag::Read) != 0 && answer.size() >= 8
                ? Decoded::Complete
                : Decoded::NotMine;
        };
        const Reply reply = link.ask(e);
        if (reply.outcome.kind() == WaitOutcome::PortClosed) {
            result.portClosed = true;
            break;
        }
        if (reply) {
            const AnswerBytes a(reply.answer);
            ScannedBoard board;
            board.address = asked;
            board.identification
                = QString::fromLatin1(reply.answer.mid(6, reply.answer.size() - 8)).trimmed();
            board.version = QStringLiteral("%1.%2").arg(a.at(5)).arg(a.at(6));
            result.boards << board;
        }
        scope.advance(address - from + 1);
    }
    return result;
}
