#include "bootloader/PicModel.h"

namespace sim {

const QList<PicModel> &PicModel::all()
{
    static const QList<PicModel> models = {
        {QStringLiteral("PIC18F4520"), 0x1080, 0x8000},
        {QStringLiteral("PIC18F6527"), 0x1340, 0xC000},
        {QStringLiteral("PIC18F8527"), 0x1360, 0xC000},
        {QStringLiteral("PIC18F6622"), 0x1380, 0x10000},
        {QStringLiteral("PIC18F8622"), 0x13A0, 0x10000},
        {QStringLiteral("PIC18F6627"), 0x13C0, 0x18000},
        {QStringLiteral("PIC18F8627"), 0x13E0, 0x18000},
        {QStringLiteral("PIC18F6722"), 0x1400, 0x20000},
        {QStringLiteral("PIC18F8722"), 0x1420, 0x20000},
        {QStringLiteral("PIC18F14K22"), 0x4F20, 0x4000},
    };
    return models;
}

const PicModel *PicModel::named(const QString &name)
{
    for (const PicModel &m : all())
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

const PicModel *PicModel::withId(quint16 id)
{
    for (const PicModel &m : all())
        if (m.deviceId == id)
            return &m;
    return nullptr;
}

const PicModel &PicModel::standard()
{
    return all().front();
}

} // namespace sim
