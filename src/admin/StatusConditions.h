#pragma once

#include "protocol/Functions.h"
#include "protocol/MemoryArea.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class BoardLink;
class Prompt;

// The board's nine status counters (resets of each kind, CRC errors), its
// firmware identification, counter edits, factory configuration and software
// reset, as the status conditions window frm02Cond drives them.
class StatusConditions : public QObject
{
    Q_OBJECT
public:
    static constexpr int counterCount = StatusCounters::count;

    explicit StatusConditions(BoardLink &link, QObject *parent = nullptr);

    // The window reports whether it is shown: only then do counter answers
    // fill its rows.
    void setWindowShown(bool shown) { m_windowShown = shown; }
    // The ASCII protocol has no counter write or reset request.
    void setAsciiProtocol(std::function<bool()> ascii) { m_ascii = std::move(ascii); }

    // Reads the counters, then the identification. False when either read
    // got no answer; what it did not read is then shown empty ("0.0" for the
    // identification), never the values of an earlier read.
    bool readStatusConditions();
    // Empty counters and "0.0": nothing read yet from the selected board.
    void clearReadings();
    // "Modifica..." of row `index` (0..8): asks for the value, a whole number
    // 0..65535, writes it to `address`, re-reads.
    bool editStatusCondition(int address, int index);
    // Re-reads the counters once the board acknowledged.
    bool restoreFactoryConfiguration();
    void softwareReset();

    bool statusReadPending() const { return m_statusReadPending; }
    // Text1(0..8) and Label12 as the answers left them.
    QStringList counters() const { return m_counters; }
    QString identification() const { return m_identification; }
    // Bytes 5 and 6 of the last identification answer, as one number.
    int answerValue() const { return m_answerValue; }

    // The row captions: "N. Power-on Reset" ... "N. errori di CRC2".
    static QString counterCaption(int index);

signals:
    void countersChanged(const QStringList &counters);
    void identificationChanged(const QString &text);

private:
    bool ascii() const { return m_ascii && m_ascii(); }
    void setIdentification(const QString &text);

    BoardLink &m_link;
    Prompt &m_prompt;
    std::function<bool()> m_ascii;
    bool m_windowShown = false;
    bool m_statusReadPending = false;
    QStringList m_counters;
    QString m_identification = QStringLiteral("0.0");
    int m_answerValue = 0;
};
