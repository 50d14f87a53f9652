// Random bytes as command files and as function 0x01 answers. The same input
// is imported as an all-commands file into the simulator's board behind the
// fake port, read as a single-command file, and cut into answers for the
// single read. Besides crashes and sanitizer reports it stops on a request
// that did not reach the board as the frame written, and on a write the board
// could not take (wrong size, index outside 1..128, no write enable before a
// header), and on a read giving more of the frame than the record's length.
#include "SimulatedBoardPort.h"
#include "commands/CommandFiles.h"
#include "commands/CommandMemory.h"
#include "crc16/Crc16.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/OperationProgress.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

namespace {

// The import sends only write enables and command writes, each as one frame.
void checkRequests(const QList<QByteArray> &writes, const QList<sim::Exchange> &exchanges)
{
    if (writes.size() != exchanges.size())
        std::abort();
    bool writeEnabled = false;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QByteArray &frame = exchanges[i].request;
        if (frame != writes[i])
            std::abort();
        const QByteArray data = frame.mid(4, frame.size() - 6);
        if (quint8(frame[3]) == 0x18) {
            writeEnabled = true;
            continue;
        }
        if (quint8(frame[3]) != 0x01 || data.size() < 3 || data[0] != 't')
            std::abort();
        const int index = quint8(data[1]);
        const int block = quint8(data[2]);
        if (index < 1 || index > 128 || data.size() != (block == 0 ? 22 : 67))
            std::abort();
        if (block == 0 && !writeEnabled)
            std::abort();
        writeEnabled = false;
    }
}

// The command memory on a link over a fake port and clock.
struct MemoryRig
{
    FakeClock clock;
    FakeSerialPort port{clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    CommandMemory memory{link};
};

void importAll(const QByteArray &bytes)
{
    MemoryRig rig;
    CommandFiles files(rig.memory);
    SimulatedBoardPort board(rig.port, rig.clock);
    rig.port.open();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    OperationProgress progress;
    files.importAllCommandsFrom(buffer, progress);
    checkRequests(rig.port.writes, board.exchanges());
}

void readSingle(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const SingleCommandFile command = CommandFiles::readSingleCommand(buffer);
    if (command.frame.contains(u' '))
        std::abort();
    if (!bytes.contains("[FRAME]") && !command.frame.isEmpty())
        std::abort();
}

// Answers of up to 80 bytes, each prefixed by its length, one to each request
// of reads of command 5 until the input is used up.
void decodeAnswers(const QByteArray &bytes)
{
    MemoryRig rig;
    rig.port.open();
    qsizetype at = 0;
    rig.port.onWrite = [&](const QByteArray &) {
        if (at >= bytes.size())
            return;
        const qsizetype length = qMin<qsizetype>(quint8(bytes[at]) % 80, bytes.size() - at - 1);
        rig.port.feed(withCrc(bytes.mid(at + 1, length)));
        at += 1 + length;
    };
    const auto check = [](const IrCommand &command) {
        if (command.frame.size() > qMax(0, command.length))
            std::abort();
    };
    while (at < bytes.size()) {
        const Outcome<IrCommand> read = rig.memory.readCommand(5, check);
        if (read)
            check(*read);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    importAll(bytes);
    readSingle(bytes);
    decodeAnswers(bytes);
    return 0;
}
