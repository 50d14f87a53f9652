#pragma once

#include <QObject>
#include <QString>

class Busy;

// The operation the progress window (frm06ProgressBar) shows: its caption,
// maximum and value, and the operator's request to stop it. The request is a
// flag the operation looks at between two exchanges, so the exchange under
// way always completes and the board is never left in the middle of one.
// One operation at a time, as the busy rule allows; operations hold a
// ProgressScope.
class OperationProgress : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isRunning() const { return m_running; }
    // Annulla or Escape. Taken only while an operation runs: a press as one
    // ends, or between two, must not stop the next one.
    void requestCancel();
    bool cancelRequested() const { return m_cancelRequested; }

signals:
    void shown(const QString &caption, int maximum);
    void changed(int value);
    void closed();

private:
    friend class ProgressScope;
    void begin(const QString &caption, int maximum);
    void end();

    bool m_running = false;
    bool m_cancelRequested = false;
};

// Shows the progress for as long as it lives, so every way out of an
// operation closes the window.
class ProgressScope
{
public:
    // With a Busy, the windows just shown paint before the operation's first
    // request: a first paint is slow, and inside the wait for an answer it
    // would count against the board's time to answer.
    ProgressScope(OperationProgress &progress, Busy *busy, const QString &caption, int maximum);
    ~ProgressScope() { close(); }
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

    void advance(int value);
    // The operator asked to stop: the caller stops before its next exchange.
    bool cancelled() const { return m_open && m_progress.cancelRequested(); }
    // Ends the operation's progress early, e.g. before its closing message:
    // from here on a cancel is no longer taken.
    void close();

private:
    OperationProgress &m_progress;
    bool m_open = true;
};
