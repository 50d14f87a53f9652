/*
 * Forwards a device's unprompted bytes, notes and after-answer actions to its line; with no line
 * set, bytes and notes are dropped and the action runs at once.
 */
#include "line/Device.h"

#include "line/SerialLine.h"

namespace sim {

void Device::declareCommands(ConsoleCommands &) { }

void Device::sendUnprompted(const WireOutput &output)
{
    if (m_line)
        m_line->sendUnprompted(output);
}

void Device::afterAnswer(std::function<void()> action)
{
    if (m_line)
        m_line->whenSent(std::move(action));
    else
        action();
}

void Device::note(const QString &text) const
{
    if (m_line)
        m_line->event(text);
}

} // namespace sim
