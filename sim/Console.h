#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sim {

class Simulator;

// The operator's line commands. Each command returns the text to print, so
// the same console serves stdin and tests.
class Console : public QObject
{
    Q_OBJECT
public:
    explicit Console(Simulator &simulator, QObject *parent = nullptr);

    QString execute(const QString &line);
    static QString help();

    // Print every request and answer, not only events.
    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }

signals:
    void quitRequested();

private:
    QString status() const;
    QString memory() const;
    QString show(const QStringList &args) const;
    QString load(const QStringList &args);
    QString dump(const QStringList &args) const;
    QString erase(const QStringList &args);
    QString demo();
    QString capacity(const QStringList &args);
    QString fault(const QStringList &args);
    QString plug();
    QString speed(const QStringList &args);
    QString address(const QStringList &args);
    QString plc(const QStringList &args);
    QString gateway(const QStringList &args);
    QString mode(const QStringList &args);
    QString counters() const;
    QString counter(const QStringList &args);
    QString transmitted() const;
    QString wire(const QStringList &args);
    QString verbose(const QStringList &args);

    Simulator &m_sim;
    bool m_verbose = true;
};

} // namespace sim
