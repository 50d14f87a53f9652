#include "cli/CtlOutput.h"

#include "cli/ExitCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <unistd.h>

CtlOutput::CtlOutput(bool json, bool quiet, std::FILE *out, std::FILE *err)
    : m_json(json)
    , m_quiet(quiet)
    , m_out(out)
    , m_err(err)
    , m_terminal(isatty(fileno(err)) != 0)
{ }

void CtlOutput::line(const QString &text)
{
    if (m_json)
        return;
    progressDone();
    std::fprintf(m_out, "%s\n", text.toUtf8().constData());
    flushOut();
}

void CtlOutput::document(const QJsonValue &value)
{
    if (!m_json)
        return;
    const QJsonDocument doc
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fprintf(m_out, "%s", doc.toJson(QJsonDocument::Indented).constData());
    flushOut();
}

void CtlOutput::raw(const QByteArray &bytes)
{
    progressDone();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    flushOut();
}

void CtlOutput::flushOut()
{
    // A write that failed (full disk, closed pipe) leaves the stream's error
    // flag set; the first reason is kept for the exit status.
    if ((std::fflush(m_out) != 0 || std::ferror(m_out)) && m_outputError.isEmpty())
        m_outputError = QString::fromLocal8Bit(std::strerror(errno));
}

void CtlOutput::progress(int value, int maximum)
{
    if (m_quiet || maximum <= 0 || value == m_lastShown)
        return;
    m_lastShown = value;
    if (!m_terminal) {
        std::fprintf(m_err, "progress %d/%d\n", value, maximum);
    } else {
        constexpr int width = 40;
        const int filled = int(qint64(width) * qBound(0, value, maximum) / maximum);
        std::fprintf(m_err, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
            QByteArray(width - filled, '.').constData(), value, maximum);
        m_barOpen = true;
    }
    std::fflush(m_err);
}

void CtlOutput::progressDone()
{
    if (m_barOpen) {
        std::fprintf(m_err, "\n");
        m_barOpen = false;
    }
    m_lastShown = -1;
}

void CtlOutput::note(const QString &text)
{
    if (m_quiet)
        return;
    progressDone();
    std::fprintf(m_err, "%s\n", text.toUtf8().constData());
    std::fflush(m_err);
}

int CtlOutput::stopped(const Stopped &stop)
{
    QString message = stop.message;
    if (message.isEmpty())
        message = m_linkMessage;
    if (message.isEmpty())
        message = stopCauseName(stop.cause);
    error(stop.operation, stopCauseName(stop.cause), message, stop.index, stop.block);
    return ExitCode::of(stop.cause);
}

int CtlOutput::usage(const QString &operation, const QString &message)
{
    error(operation, QStringLiteral("usage"), message, -1, -1);
    return ExitCode::Usage;
}

int CtlOutput::badInput(const QString &operation, const QString &message)
{
    error(operation, QStringLiteral("bad input"), message, -1, -1);
    return ExitCode::Usage;
}

int CtlOutput::outputFailed(const Stopped &stop)
{
    error(stop.operation, stopCauseName(stop.cause), stop.message, stop.index, stop.block);
    return ExitCode::PortUnavailable;
}

int CtlOutput::portUnavailable(const QString &operation, const QString &message)
{
    error(operation, QStringLiteral("port unavailable"), message, -1, -1);
    return ExitCode::PortUnavailable;
}

void CtlOutput::error(
    const QString &operation, const QString &cause, const QString &message, int index, int block)
{
    progressDone();
    // The window's message may span lines (CR LF); a script reads one line,
    // in JSON as on standard error.
    QString oneLine = message;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ');
    oneLine = oneLine.simplified();
    const QString named = m_operation.isEmpty() ? operation : m_operation;
    if (m_json) {
        // A command line that named no subcommand failed in the program itself.
        QJsonObject e{
            {QStringLiteral("operation"), named.isEmpty() ? QStringLiteral("tevo7ctl") : named},
            {QStringLiteral("cause"), cause}, {QStringLiteral("message"), oneLine}};
        if (index >= 0)
            e.insert(QStringLiteral("index"), index);
        if (block >= 0)
            e.insert(QStringLiteral("block"), block);
        QJsonObject d = m_errorDetails;
        d.insert(QStringLiteral("error"), e);
        document(d);
        return;
    }
    QString where;
    if (index >= 0)
        where = QStringLiteral(" (command %1)").arg(index);
    else if (block >= 0)
        where = QStringLiteral(" (block %1)").arg(block);
    const QString what = named.isEmpty() ? QString() : named + where + QStringLiteral(": ");
    std::fprintf(m_err, "tevo7ctl: %s%s: %s\n", what.toUtf8().constData(),
        cause.toUtf8().constData(), oneLine.toUtf8().constData());
    std::fflush(m_err);
}
