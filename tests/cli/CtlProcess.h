#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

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

private:
    QTemporaryDir m_config;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};
