/*
 * Forwards log text to whichever sink is set. Text for an unset sink is dropped.
 */
#include "SerialLine.h"

namespace sim {

void SerialLine::traffic(const QString &text) const
{
    if (m_trafficSink)
        m_trafficSink(text);
}

void SerialLine::event(const QString &text) const
{
    if (m_eventSink)
        m_eventSink(text);
}

} // namespace sim
