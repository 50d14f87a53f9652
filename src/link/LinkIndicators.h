#pragma once

#include <QObject>
#include <QString>

// What the main window shows of the board link: status bar panels 1 and 2,
// Label17 (link state), Label20/Label21 (command result) and the caption of
// cmdConnect. The link and the port control write them; the window mirrors.
class LinkIndicators : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString status() const { return m_status; }
    QString counters() const { return m_counters; }
    QString linkState() const { return m_linkState; }
    QString commandResult() const { return m_commandResult; }
    QString commandFunction() const { return m_commandFunction; }
    QString connectCaption() const { return m_connectCaption; }

    void setStatus(const QString &text) { set(m_status, text); }
    void setCounters(const QString &text) { set(m_counters, text); }
    void setLinkState(const QString &text) { set(m_linkState, text); }
    void setCommandResult(const QString &text) { set(m_commandResult, text); }
    void setCommandFunction(const QString &text) { set(m_commandFunction, text); }
    void setConnectCaption(const QString &text) { set(m_connectCaption, text); }

signals:
    void changed();
    // A refusal or busy answer was shown; the window's one-shot Timer1 empties
    // the command-result labels 3000 ms later.
    void commandResultShown();

private:
    void set(QString &field, const QString &text)
    {
        if (field == text)
            return;
        field = text;
        emit changed();
    }

    QString m_status = QStringLiteral("Stato");
    QString m_counters;
    QString m_linkState;
    QString m_commandResult;
    QString m_commandFunction;
    QString m_connectCaption = QStringLiteral("COM");
};

namespace LinkText {
inline const QString noComm = QStringLiteral("NO COMM");
inline const QString errCom = QStringLiteral("ERR COM");
inline const QString timeoutStatus = QStringLiteral("ERRORE COMUNICAZIONE SERIALE (timeout)");
inline const QString crcStatus = QStringLiteral("ERRORE COMUNICAZIONE SERIALE (crc)");
inline const QString connect = QStringLiteral("Connect");
inline const QString disconnect = QStringLiteral("Disconnect");
} // namespace LinkText
