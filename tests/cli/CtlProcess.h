#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>

// tevo7ctl run as a script runs it: its own process, no display, a settings
// folder of the test's own (empty unless the test writes one).
class CtlProcess
{
public:
    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        QJsonDocument json() const { return QJsonDocument::fromJson(out); }
    };

    CtlProcess() { m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path()); }

    QString configDir() const { return m_config.path(); }
    // A variable of the process's environment (its data folder, a database).
    void setEnvironment(const QString &name, const QString &value) { m_env.insert(name, value); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = m_env;
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Starts it; the caller waits (the simulator answers from its thread).
    void start(QProcess &process, const QStringList &args) const
    {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(TEVO7CTL_PATH), args);
    }

    Result run(const QStringList &args, int timeoutMs = 60000, const QString &folder = {}) const
    {
        QProcess process;
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        start(process, args);
        Result r;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            r.err = "tevo7ctl did not end in time";
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    // Runs it with `input` on its standard input.
    Result feed(const QStringList &args, const QByteArray &input, int timeoutMs = 60000) const
    {
        QProcess process;
        start(process, args);
        process.write(input);
        process.closeWriteChannel();
        Result r;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            r.err = "tevo7ctl did not end in time";
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    // Runs it and presses Ctrl-C (SIGINT) once its standard error has said
    // `marker` `times` times (progress lines, a step's start), then waits for
    // its end. exitCode -1 and the reason in err when it never got there.
    Result interrupt(const QStringList &args, const QByteArray &marker, int times = 1,
        int timeoutMs = 60000) const
    {
        QProcess process;
        start(process, args);
        Result r;
        process.setReadChannel(QProcess::StandardError);
        QDeadlineTimer deadline(timeoutMs);
        while (r.err.count(marker) < times && process.state() != QProcess::NotRunning
            && !deadline.hasExpired()) {
            process.waitForReadyRead(50);
            r.err += process.readAllStandardError();
        }
        if (r.err.count(marker) < times) {
            process.kill();
            process.waitForFinished();
            r.err = "tevo7ctl never said \"" + marker + "\" " + QByteArray::number(times)
                + " time(s): " + r.err + process.readAllStandardError();
            return r;
        }
        ::kill(pid_t(process.processId()), SIGINT);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            r.err = "tevo7ctl did not end in time after Ctrl-C";
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err += process.readAllStandardError();
        return r;
    }

private:
    QTemporaryDir m_config;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

// A file a run wrote, whole (empty when it is not there).
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
