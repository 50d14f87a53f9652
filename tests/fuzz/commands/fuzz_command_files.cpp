// Random bytes as command files and as function 0x01 answers. The same input
// is imported as an all-commands file into the simulator's board behind the
// fake port, read as a single-command file, and cut into answers for the
// command decoder. Besides crashes and sanitizer reports it stops on a request
// that did not reach the board as the frame written, and on a write the board
// could not take (wrong size, index outside 1..128, no write enable before a
// header), and on a read panel showing more than the record's length.
#include "BoardLink.h"
#include "CommandFiles.h"
#include "CommandMemory.h"
#include "Crc16.h"
#include "LinkIndicators.h"
#include "SimulatedBoardPort.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/RecordingPrompt.h"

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
    BoardLink link{port, clock, prompt, indicators};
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
    files.importAllCommandsFrom(buffer);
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

// Answers of up to 80 bytes, each prefixed by its length, through the decoder
// in the state of a single read.
void decodeAnswers(const QByteArray &bytes)
{
    MemoryRig rig;
    CommandMemory &memory = rig.memory;
    memory.setListWindowVisible(bytes.size() % 2);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = qMin<qsizetype>(quint8(bytes[at]) % 80, bytes.size() - at - 1);
        memory.handleCommandAnswer(withCrc(bytes.mid(at + 1, length)));
        at += 1 + length;
        if (memory.readPanel().frame.size() > 2 * qMax(0, memory.frameLength()))
            std::abort();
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
