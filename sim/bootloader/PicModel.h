#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace sim {

// A PIC18 part the board may carry: the name, the device id its bootloader
// reports (the id word without its five revision bits) and the size of its
// program memory, the whole part: for the 128 KB parts that includes the top
// 4 KB the upgrade never writes.
struct PicModel
{
    QString name;
    quint16 deviceId = 0;
    int memoryBytes = 0;

    static const QList<PicModel> &all();
    // Matched without regard to case.
    static const PicModel *named(const QString &name);
    // `id` with its revision bits cleared.
    static const PicModel *withId(quint16 id);
    static const PicModel &standard();
};

} // namespace sim
