#pragma once

#include "line/PseudoTerminal.h"
#include "line/SerialLine.h"

#include <QElapsedTimer>
#include <QObject>

namespace sim {

// A serial line's devices on their pseudo-terminal. Like real hardware they
// hear the tool only when its port is set to their own speed: at any other
// speed the bytes are garbage to them and they are dropped unanswered. What
// they send unprompted goes out whenever they send it.
class DevicePort : public QObject, public LinePort
{
    Q_OBJECT
public:
    DevicePort(SerialLine &line, QObject *parent = nullptr);
    ~DevicePort() override;

    bool open(const QString &linkPath, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_terminal.isOpen(); }

    PseudoTerminal &terminal() { return m_terminal; }
    const PseudoTerminal &terminal() const { return m_terminal; }
    SerialLine &line() { return m_line; }
    const SerialLine &line() const { return m_line; }

    void sendUnprompted(const WireOutput &output) override;
    // Closes the pseudo-terminal under the tool; safe while a request is
    // being handled.
    void unplug() override;
    qint32 toolSpeed() const override { return m_terminal.lineSpeed(); }
    // After the answer to the bytes being handled, when asked while handling them.
    void whenSent(std::function<void()> action) override;

signals:
    void event(const QString &text);
    void traffic(const QString &text);

private:
    void onReceived(const QByteArray &bytes);

    SerialLine &m_line;
    PseudoTerminal m_terminal;
    QElapsedTimer m_clock;
    qint32 m_lastMismatch = -1;
    // Set while the line handles received bytes: what is to follow its
    // answer waits here until the answer is queued.
    bool m_receiving = false;
    QList<std::function<void()>> m_afterAnswer;
};

} // namespace sim
