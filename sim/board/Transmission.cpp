/*
 * Turns a recorded transmission into the text of the traffic log, choosing the wording by kind.
 */
#include "board/Transmission.h"

#include <QStringList>

namespace sim {

QString Transmission::describe() const
{
    QStringList numbers;
    for (int i : indices)
        numbers << QString::number(i);
    switch (kind) {
    case Kind::StoredCommand:
        return QStringLiteral("transmitted command %1").arg(numbers.join(QStringLiteral(", ")));
    case Kind::CommandMask:
        if (numbers.isEmpty())
            return QStringLiteral("command mask with no command set");
        return QStringLiteral("transmitted command%1 %2 (mask)")
            .arg(numbers.size() > 1 ? QStringLiteral("s") : QString())
            .arg(numbers.join(QStringLiteral(", ")));
    case Kind::TestFrame:
        return QStringLiteral("transmitted test frame: %1 kHz, %2 bytes")
            .arg(carrierKHz)
            .arg(frame.size());
    }
    // Reached only for a value outside the three kinds.
    return {};
}

} // namespace sim
