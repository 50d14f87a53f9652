#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace sim {

// Lines typed on a descriptor (stdin), read without blocking the event loop.
// At end of input it simply stops listening: the simulator keeps running
// without a console, as it does when started with no terminal at all.
class ConsoleInput : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleInput(int fd, QObject *parent = nullptr);
    bool isListening() const;

signals:
    void line(const QString &text);
    void finished();

private:
    void readAvailable();
    void stop();

    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace sim
