/*
 * Runs the device end of a serial line on a pseudo-terminal. open() creates the master, opens its
 * own slave descriptor in raw mode and points a symbolic link at the slave; close() undoes all of
 * it. Bytes the tool writes arrive through a read notifier in readMaster(), which either emits
 * them at once or, with wire delay on, schedules them through deliverAt() for when they would have
 * crossed the line. Outgoing pieces wait in m_queue, where pump() and pumpQueue() take the head
 * through its pause and then its bytes, writing with writeMaster() and rescheduling through
 * pumpAt() and the single-shot timer. Once a piece has fully gone out, the actions that whenSent()
 * attached to it run.
 */
#include "line/PseudoTerminal.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// Builds "what: message" from the current errno, so it must be called before anything else can
// change errno.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(
        QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// All due times in this file are on this scale, steady-clock nanoseconds, and are compared against
// it again in sleepUntil and leadMs.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Timers wake to the millisecond, sometimes a little late: they are set to
// wake this much before a due time, and the rest is slept.
constexpr qint64 timerLeadNs = 1'500'000;

// Sleeps the few microseconds to a due time a timer woke us shortly before.
void sleepUntil(qint64 dueNs)
{
    // A due time that has already passed returns at once.
    if (dueNs > steadyNs())
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(dueNs)));
}

// The timer interval that wakes shortly before dueNs; 0 when it is near.
int leadMs(qint64 dueNs)
{
    // Example: a due time 5.2 ms ahead gives (5.2 - 1.5) ms, truncated to 3 ms, so the timer wakes
    // about 2.2 ms early and the rest is slept. Anything less than 2.5 ms ahead gives 0.
    return int(std::max<qint64>(0, (dueNs - steadyNs() - timerLeadNs) / 1'000'000));
}

} // namespace

PseudoTerminal::PseudoTerminal(QObject *parent)
    : QObject(parent)
    , m_pumpTimer(this)
{
    // Single-shot: pumpAt() arms it for each next due time, and pumpQueue() stops it once the
    // queue is empty.
    m_pumpTimer.setSingleShot(true);
    // A precise timer, since the lead before each due time is only a millisecond and a half.
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &PseudoTerminal::pumpTimerFired);
}

PseudoTerminal::~PseudoTerminal()
{
    // Runs any pending whenSent actions and removes the link before the object goes.
    close();
}

bool PseudoTerminal::open(const QString &linkPath, QString *error)
{
    // Reopening starts from nothing: the previous master, link and queue are torn down first, and
    // their pending actions run.
    close();
    // Each failure records the message if asked and closes whatever was opened so far, so a failed
    // open leaves isOpen() false.
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        close();
        return false;
    };

    // Non-blocking, so readMaster() can drain until EAGAIN and writeMaster() gets an error instead
    // of stalling the event loop.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail(systemError("posix_openpt"));
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail(systemError("grantpt/unlockpt"));
    // ptsname_r fails rather than truncating when the name does not fit these 128 bytes.
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail(systemError("ptsname"));
    m_devicePath = QString::fromLocal8Bit(name);

    // Opened here as well, so its termios can be set to raw now and read later by lineSpeed().
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return fail(systemError("open slave"));
    termios t{};
    if (tcgetattr(m_slave, &t) != 0)
        return fail(systemError("tcgetattr"));
    // Raw mode: no echo, no line editing and no byte translation, so frames pass unchanged both
    // ways.
    cfmakeraw(&t);
    if (tcsetattr(m_slave, TCSANOW, &t) != 0)
        return fail(systemError("tcsetattr"));

    const QFileInfo link(linkPath);
    if (link.isSymLink() && !QFile::remove(linkPath))
        return fail(QStringLiteral("cannot replace the link %1").arg(linkPath));
    // Checked on the information read before the removal; a link just removed is excluded by the
    // isSymLink() test.
    if (link.exists() && !link.isSymLink())
        return fail(QStringLiteral("%1 exists and is not a link").arg(linkPath));
    if (::symlink(name, QFile::encodeName(linkPath).constData()) != 0)
        return fail(systemError("symlink"));
    // Recorded only once created, so close() never removes a link this call did not make.
    m_linkPath = linkPath;

    // Read readiness on the master means the tool has written to the slave.
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PseudoTerminal::readMaster);
    return true;
}

void PseudoTerminal::close()
{
    m_pumpTimer.stop();
    // Pending actions are collected first and run only at the very end, so they see the terminal
    // fully closed.
    QList<std::function<void()>> pending;
    for (Queued &queued : m_queue)
        pending += std::move(queued.then);
    m_queue.clear();
    m_phase = Phase::Idle;
    if (m_notifier) {
        // Closing may come from a slot of this very notifier.
        m_notifier->setEnabled(false);
        // Deferred deletion keeps the object alive until control leaves its signal emission.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (!m_linkPath.isEmpty()) {
        // Only our own link: another run may have taken the name since.
        if (QFileInfo(m_linkPath).symLinkTarget() == m_devicePath)
            QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
    m_devicePath.clear();
    // Runs from a local list, so an action that calls open() or send() does not disturb this loop.
    for (const std::function<void()> &action : pending)
        action();
}

// Any constant other than the nine listed, B0 included, gives 0.
qint32 PseudoTerminal::baudOf(unsigned int speedConstant)
{
    switch (speedConstant) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

// Reads the output speed from our own slave descriptor, which reflects what the tool last set on
// its port; gives 0 when closed or unreadable.
qint32 PseudoTerminal::lineSpeed() const
{
    termios t{};
    if (m_slave < 0 || tcgetattr(m_slave, &t) != 0)
        return 0;
    return baudOf(cfgetospeed(&t));
}

void PseudoTerminal::readMaster()
{
    QByteArray bytes;
    char buffer[4096];
    // Drains everything available in 4096-byte reads, so one activation delivers all waiting bytes
    // as a single chunk.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Not expected while our slave descriptor is open; do not spin on it.
            emit problem(systemError("read"));
            // The notifier is paused for 100 ms. The lambda checks m_notifier because close() may
            // have cleared it in the meantime.
            m_notifier->setEnabled(false);
            QTimer::singleShot(100, this, [this] {
                if (m_notifier)
                    m_notifier->setEnabled(true);
            });
        }
        break;
    }
    // A read that found nothing, only EAGAIN, emits nothing.
    if (bytes.isEmpty())
        return;
    if (!m_wireDelay) {
        emit received(bytes);
        return;
    }
    // The device hears the bytes once their last bit has crossed the wire,
    // after whatever the tool wrote before them.
    const qint64 now = steadyNs();
    // An unknown speed counts as 9600 baud.
    const qint64 baud = lineSpeed() > 0 ? lineSpeed() : 9600;
    // Example at 9600 baud: 12 bytes take 12 × 10 bits / 9600 = 12.5 ms. If an earlier chunk is
    // still crossing, these start after it rather than now.
    m_inboundFreeNs = std::max(now, m_inboundFreeNs) + bytes.size() * 10'000'000'000LL / baud;
    deliverAt(m_inboundFreeNs, bytes);
}

void PseudoTerminal::deliverAt(qint64 dueNs, const QByteArray &bytes)
{
    // Waits in timer steps until within the lead, then sleeps the remainder. Each rescheduled call
    // carries its own copy of the bytes.
    const int wait = leadMs(dueNs);
    if (wait > 0) {
        QTimer::singleShot(
            wait, Qt::PreciseTimer, this, [this, dueNs, bytes] { deliverAt(dueNs, bytes); });
        return;
    }
    sleepUntil(dueNs);
    emit received(bytes);
}

void PseudoTerminal::send(const WireOutput &output)
{
    // Output given while closed is dropped.
    if (!isOpen())
        return;
    // Empty pieces are skipped, and their pause with them.
    for (const WirePiece &piece : output)
        if (!piece.bytes.isEmpty())
            m_queue.append({piece, {}});
    pump();
}

void PseudoTerminal::whenSent(std::function<void()> action)
{
    // With an empty queue the action runs now. Otherwise it rides on the last queued piece and
    // runs when that piece has fully gone out.
    if (m_queue.isEmpty())
        action();
    else
        m_queue.last().then.append(std::move(action));
}

void PseudoTerminal::pump()
{
    // An action run from the queue may queue more: the running pump takes it.
    if (m_pumping)
        return;
    m_pumping = true;
    pumpQueue();
    m_pumping = false;
}

void PseudoTerminal::pumpAt(qint64 dueNs)
{
    // Remembered so pumpTimerFired() can tell an early wake-up from the due time.
    m_pumpDueNs = dueNs;
    // Restarting replaces any earlier wake-up. A due time within the lead starts a 0 ms timer,
    // which fires on the next pass of the event loop.
    m_pumpTimer.start(leadMs(dueNs));
}

void PseudoTerminal::pumpTimerFired()
{
    // Still at least 2.5 ms away: arm the timer again rather than sleep that long.
    if (leadMs(m_pumpDueNs) > 0) {
        pumpAt(m_pumpDueNs); // woken early
        return;
    }
    sleepUntil(m_pumpDueNs);
    pump();
}

void PseudoTerminal::pumpQueue()
{
    while (!m_queue.isEmpty()) {
        const WirePiece &head = m_queue.first().piece;
        const qint64 now = steadyNs();
        // A piece's pause is measured from when the pump first reaches it, which is after the
        // previous piece's last byte was written.
        if (m_phase == Phase::Idle) {
            m_phase = Phase::Pause;
            m_pauseStartNs = now;
        }
        if (m_phase == Phase::Pause) {
            // Example: a 20 ms pause begun at t gives endNs = t + 20,000,000.
            const qint64 endNs = m_pauseStartNs + qint64(head.pauseMs) * 1'000'000;
            if (endNs > now) {
                // Woken when the pause is over, not polled every millisecond.
                pumpAt(endNs);
                return;
            }
            m_phase = Phase::Bytes;
            m_headSent = 0;
            // The speed is read once per piece, so a speed the tool sets mid-piece applies from
            // the next piece on.
            m_headBaud = lineSpeed() > 0 ? lineSpeed() : 9600;
            m_bytesStartNs = endNs;
        }
        qsizetype due = head.bytes.size();
        if (m_wireDelay) {
            // A byte is on the far side once its ten bits have passed.
            const qint64 passedNs = std::max<qint64>(0, now - m_bytesStartNs);
            // Example at 57600 baud, 1 ms after the bytes began: 1,000,000 × 57600 / 10^10 = 5.76,
            // so 5 whole bytes are due. Without wire delay the whole piece is due at once.
            due = std::min<qsizetype>(due, qsizetype(passedNs * m_headBaud / 10'000'000'000LL));
        }
        if (due > m_headSent) {
            // Only the bytes newly due are written.
            writeMaster(head.bytes.mid(m_headSent, due - m_headSent));
            m_headSent = due;
        }
        if (m_headSent < head.bytes.size()) {
            // Wakes when the next byte is complete. At 57600 baud with 5 sent, that is start + 6 ×
            // 10^10 / 57600 ns, about start + 1.04 ms.
            pumpAt(m_bytesStartNs + (m_headSent + 1) * 10'000'000'000LL / m_headBaud);
            return;
        }
        // The entry is removed before its actions run, so an action calling whenSent() attaches to
        // what is still queued, or runs at once.
        const QList<std::function<void()>> then = m_queue.takeFirst().then;
        m_phase = Phase::Idle;
        for (const std::function<void()> &action : then)
            action();
    }
    // Queue empty: no wake-up is left pending.
    m_pumpTimer.stop();
}

void PseudoTerminal::writeMaster(const QByteArray &bytes)
{
    qsizetype done = 0;
    // Partial writes continue from where they stopped until all bytes are accepted.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            // Release order pairs with the acquire in lastWriteNs(), so another thread sees the
            // latest write time.
            m_lastWriteNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count(),
                std::memory_order_release);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nobody is reading and the line's buffer is full: like a real line,
        // the rest is lost.
        emit problem(QStringLiteral("%1 byte(s) lost: %2")
                         .arg(bytes.size() - done)
                         .arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
}

} // namespace sim
