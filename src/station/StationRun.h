#pragma once

#include "station/IrLoopCheck.h"
#include "station/Recipe.h"
#include "station/StationRecord.h"

#include <QObject>
#include <functional>

class BoardLink;
class OperationProgress;
class SerialPort;

// Who runs a board through a recipe, and where.
struct StationIdentity
{
    QString serial;
    QString station;
    QString operatorName;
    QString port;
};

// A recipe run on one board: every step timed and tried again up to its
// retry limit, the run stopped at the first step that does not pass (unless
// the step says to go on) or when the operator aborts, and always a record.
// The board port is reopened where a step changes its speed (set-baud, the
// bootloader's own speed during an upgrade).
class StationRun : public QObject
{
    Q_OBJECT
public:
    StationRun(const Recipe &recipe, BoardLink &link, SerialPort &boardPort,
        OperationProgress &progress, QObject *parent = nullptr);

    // The bus address the board answers at when the run begins (default 1);
    // set-address moves it.
    void setBoardAddress(int address) { m_address = address; }
    int boardAddress() const { return m_address; }
    void setReceiverPort(SerialPort *port) { m_receiverPort = port; }
    void setIrLoopCheck(IrLoopCheck check) { m_irLoopCheck = std::move(check); }
    // Looked at between steps and between attempts; true ends the run ABORTED.
    void setAbortCheck(std::function<bool()> aborted) { m_aborted = std::move(aborted); }

    StationRecord run(const StationIdentity &who);

    // The record of a run that never reached the board (its port would not
    // open): ERROR, every step skipped.
    static StationRecord unreached(
        const Recipe &recipe, const StationIdentity &who, const QString &message);

    static inline const QString irLoopMissingText
        = QStringLiteral("verify-ir not available in this build");

signals:
    void stepStarted(int number, const QString &kind, int attempt);
    void stepFinished(const StepRecord &step);

private:
    struct Attempt
    {
        Verdict verdict = Verdict::Pass;
        QString message;
        QJsonObject measurements;
        QJsonObject limits;
    };
    Attempt attempt(const RecipeStep &step);
    Attempt stopped(const Stopped &stop, QJsonObject measurements = {}) const;
    Attempt upgrade(const RecipeStep &step);
    Attempt load(const RecipeStep &step);
    Attempt verifyMemory(const RecipeStep &step);
    Attempt verifyIr(const RecipeStep &step);
    Attempt counters(const RecipeStep &step);
    Attempt info(const RecipeStep &step);
    bool reopen(const QString &settings, QString *error);
    bool aborted() const { return m_aborted && m_aborted(); }

    const Recipe &m_recipe;
    BoardLink &m_link;
    SerialPort &m_port;
    OperationProgress &m_progress;
    SerialPort *m_receiverPort = nullptr;
    IrLoopCheck m_irLoopCheck = closedLoopCheck;
    std::function<bool()> m_aborted;
    int m_address = 1;
    QString m_identification;
    QString m_version;
    bool m_identified = false;
};
