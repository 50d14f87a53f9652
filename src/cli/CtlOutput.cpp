#include "cli/CtlOutput.h"

#include "cli/ExitCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    std::fflush(m_out);
}

void CtlOutput::document(const QJsonValue &value)
{
    if (!m_json)
        return;
    const QJsonDocument doc
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fprintf(m_out, "%s", doc.toJson(QJsonDocument::Indented).constData());
    std::fflush(m_out);
}

void CtlOutput::raw(const QByteArray &bytes)
{
    progressDone();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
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

int CtlOutput::portUnavailable(const QString &operation, const QString &message)
{
    error(operation, QStringLiteral("port unavailable"), message, -1, -1);
    return ExitCode::PortUnavailable;
}

void CtlOutput::error(
    const QString &operation, const QString &cause, const QString &message, int index, int block)
{
    progressDone();
    if (m_json) {
        // A command line that named no subcommand failed in the program itself.
        QJsonObject e{{QStringLiteral("operation"),
                          operation.isEmpty() ? QStringLiteral("tevo7ctl") : operation},
            {QStringLiteral("cause"), cause}, {QStringLiteral("message"), message}};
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
    // The window's message may span lines (CR LF); a script reads one line.
    QString oneLine = message;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ');
    const QString what = operation.isEmpty() ? QString() : operation + where + QStringLiteral(": ");
    std::fprintf(m_err, "tevo7ctl: %s%s: %s\n", what.toUtf8().constData(),
        cause.toUtf8().constData(), oneLine.simplified().toUtf8().constData());
    std::fflush(m_err);
}
