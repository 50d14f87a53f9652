#include "console/ConsoleInput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

ConsoleInput::ConsoleInput(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
{
    // A closed stdin is no console at all.
    if (fcntl(m_fd, F_GETFD) == -1)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ConsoleInput::readAvailable);
}

bool ConsoleInput::isListening() const
{
    return m_notifier && m_notifier->isEnabled();
}

void ConsoleInput::readAvailable()
{
    char buffer[1024];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        // End of input (or an error that will not go away): a last unfinished
        // line still counts.
        if (!m_pending.isEmpty())
            emit line(QString::fromLocal8Bit(m_pending));
        m_pending.clear();
        stop();
        return;
    }
    m_pending.append(buffer, n);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray text = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (text.endsWith('\r'))
            text.chop(1);
        emit line(QString::fromLocal8Bit(text));
    }
}

void ConsoleInput::stop()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit finished();
}

} // namespace sim
