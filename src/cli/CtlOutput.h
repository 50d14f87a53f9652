#pragma once

#include "link/Outcome.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdio>

// What tevo7ctl prints: human lines on standard output, or with --json one
// JSON document; progress and notes on standard error unless --quiet.
class CtlOutput
{
public:
    CtlOutput(bool json, bool quiet, std::FILE *out = stdout, std::FILE *err = stderr);

    bool json() const { return m_json; }
    // A line for people; nothing with --json.
    void line(const QString &text);
    // The JSON document; nothing without --json.
    void document(const QJsonValue &value);
    // Bytes as they are, --json or not: a file's content, a CSV, the help.
    void raw(const QByteArray &bytes);
    // "progress N/M" on standard error, or a bar when it is a terminal.
    void progress(int value, int maximum);
    // Ends a bar's line.
    void progressDone();
    // A remark on standard error (what is being waited for, what was skipped).
    void note(const QString &text);

    // How an operation stopped: the JSON error document or a line on standard
    // error; returns the exit status it means.
    int stopped(const Stopped &stop);
    // A usage error: nothing was sent; returns 2.
    int usage(const QString &operation, const QString &message);
    // An input file that cannot be used: nothing was sent; returns 2.
    int badInput(const QString &operation, const QString &message);
    // The port cannot be opened; returns 4.
    int portUnavailable(const QString &operation, const QString &message);
    // An output (a file -o names, an export, standard output) could not be
    // written; returns 4.
    int outputFailed(const Stopped &stop);

    // The subcommand that runs: the "operation" every error names, whatever
    // step inside it stopped.
    void setOperation(const QString &operation) { m_operation = operation; }
    // Whether something printed on standard output was lost (a full disk, a
    // closed pipe), and why.
    bool outputLost() const { return !m_outputError.isEmpty(); }
    QString outputError() const { return m_outputError; }

    // What the window would have shown for a stop whose operation gives no
    // message of its own (the time-out box, the status bar's link error).
    void setLinkMessage(const QString &text) { m_linkMessage = text; }
    // What an operation got done before it stopped, put beside "error" in
    // the JSON error document (a verify's verdicts so far).
    void setErrorDetails(const QJsonObject &details) { m_errorDetails = details; }

private:
    void error(const QString &operation, const QString &cause, const QString &message, int index,
        int block);

    bool m_json;
    bool m_quiet;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_terminal;
    bool m_barOpen = false;
    int m_lastShown = -1;
    void flushOut();

    QString m_linkMessage;
    QJsonObject m_errorDetails;
    QString m_operation;
    QString m_outputError;
};
