#include "platform/OperationProgress.h"

#include "platform/Busy.h"

void OperationProgress::requestCancel()
{
    if (m_running)
        m_cancelRequested = true;
}

void OperationProgress::begin(const QString &caption, int maximum)
{
    m_running = true;
    // A request left from an earlier operation belongs to that one.
    m_cancelRequested = false;
    emit shown(caption, maximum);
}

void OperationProgress::end()
{
    m_running = false;
    m_cancelRequested = false;
    emit closed();
}

ProgressScope::ProgressScope(
    OperationProgress &progress, Busy *busy, const QString &caption, int maximum)
    : m_progress(progress)
{
    m_progress.begin(caption, maximum);
    if (busy)
        busy->pumpNow();
}

void ProgressScope::advance(int value)
{
    if (m_open)
        emit m_progress.changed(value);
}

void ProgressScope::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_progress.end();
}
