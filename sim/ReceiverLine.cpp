#include "ReceiverLine.h"

#include "ConsoleCommands.h"

namespace sim {

WireOutput ReceiverLine::receive(const QByteArray &bytes, qint64 nowMs)
{
    Q_UNUSED(nowMs);
    m_received += bytes;
    if (m_received.size() > ReceivedLimit)
        m_received.remove(0, m_received.size() - ReceivedLimit);
    traffic(QStringLiteral("receiver <- %1  (not answered)").arg(spaced(bytes)));
    return {};
}

void ReceiverLine::declareCommands(ConsoleCommands &commands)
{
    commands.addStatus([this] {
        return QStringList{QStringLiteral("receiver speed %1 baud (tool's port at %2)")
                               .arg(m_speed)
                               .arg(toolSpeed())};
    });
}

} // namespace sim
