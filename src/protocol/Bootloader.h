#pragma once

#include <QString>

// The bootloader's sub-commands: the first data byte of function 0xC2
// requests and of their answers.
namespace BootCommand {
constexpr int Version = 1;
constexpr int Processor = 2;
constexpr int Start = 3;
constexpr int Block = 4;
// Answers the bootloader may send that ask nothing of the tool.
constexpr int Quiet[] = {11, 17, 18, 32, 33};
// Sub-command, two result bytes: a short frame.
constexpr int answerSize = 16;
// Byte 6 of a block's answer: 0 when the block was written and verified.
constexpr int blockVerified = 0;
} // namespace BootCommand

// A PIC18 model the bootloader can report, and the last program-memory
// address the upgrade writes on it.
struct ProcessorType
{
    int deviceId;
    const char *name;
    int imageEndAddress;
    // The last address of its program memory: past it a HEX file cannot fit.
    int memoryEndAddress;
};

const ProcessorType *processorById(int deviceId);
const ProcessorType *processorByName(const QString &name);

// The processor answer's two bytes: the revision in the low 5 bits of the
// first, the device id in the rest.
struct ProcessorAnswer
{
    int deviceId = 0;
    int revision = 0;

    static ProcessorAnswer parse(int low, int high)
    {
        return {(low & 0xE0) + 256 * high, low & 0x1F};
    }
    // Its model's name, "???" for one the table does not know.
    QString name() const;
};

// "1.05": major, then minor on two digits.
QString bootloaderVersionText(int major, int minor);
