#include "protocol/Bootloader.h"

#include <array>

namespace {

// The 128 KB parts' top 4 KB are never written, but a file may fill them.
const std::array<ProcessorType, 10> processors{{
    {0x1080, "PIC18F4520", 0x7FFF, 0x7FFF},
    {0x1340, "PIC18F6527", 0xBFFF, 0xBFFF},
    {0x1360, "PIC18F8527", 0xBFFF, 0xBFFF},
    {0x1380, "PIC18F6622", 0xFFFF, 0xFFFF},
    {0x13A0, "PIC18F8622", 0xFFFF, 0xFFFF},
    {0x13C0, "PIC18F6627", 0x17FFF, 0x17FFF},
    {0x13E0, "PIC18F8627", 0x17FFF, 0x17FFF},
    {0x1400, "PIC18F6722", 0x1EFFF, 0x1FFFF},
    {0x1420, "PIC18F8722", 0x1EFFF, 0x1FFFF},
    {0x4F20, "PIC18F14K22", 0x3FFF, 0x3FFF},
}};

} // namespace

const ProcessorType *processorById(int deviceId)
{
    for (const ProcessorType &p : processors) {
        if (p.deviceId == deviceId)
            return &p;
    }
    return nullptr;
}

const ProcessorType *processorByName(const QString &name)
{
    for (const ProcessorType &p : processors) {
        if (name == QLatin1String(p.name))
            return &p;
    }
    return nullptr;
}

QString ProcessorAnswer::name() const
{
    const ProcessorType *type = processorById(deviceId);
    return type ? QString::fromLatin1(type->name) : QStringLiteral("???");
}

QString bootloaderVersionText(int major, int minor)
{
    return QString::number(major) + u'.' + QString::number(minor).rightJustified(2, u'0').right(2);
}
