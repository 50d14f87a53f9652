#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// How a step, or a whole run, ended.
enum class Verdict {
    Pass,
    Fail, // the board refused, or a check did not hold
    Error, // the link failed: no answer, CRC, port gone
    Aborted, // the operator stopped the run (Ctrl-C)
    Skipped, // not run: an earlier step stopped the run
};

QString verdictName(Verdict verdict); // "PASS", "FAIL", "ERROR", "ABORTED", "SKIPPED"
std::optional<Verdict> verdictOf(const QString &name);

// One step as it was run.
struct StepRecord
{
    int number = 0; // 1-based, in recipe order
    QString kind;
    int line = 0; // its line in the recipe
    QJsonObject parameters;
    QJsonObject measurements;
    QJsonObject limits;
    int retries = 0; // attempts after the first
    qint64 durationMs = 0;
    Verdict verdict = Verdict::Skipped;
    QString message; // why it did not pass; empty when it passed

    QJsonObject toJson() const;
    static StepRecord fromJson(const QJsonObject &json);
};

// What a station keeps of one board: who, where, what recipe, what came
// back from the board, every step and the verdict.
struct StationRecord
{
    QString serial;
    QString station;
    QString operatorName;
    QString recipeName;
    QString recipeHash;
    QString recipePath;
    QJsonObject files; // path → SHA-256 of every file the recipe used
    QString port;
    QDateTime start; // UTC
    QDateTime end;
    QString identification;
    QString version;
    Verdict outcome = Verdict::Error;
    QString failure; // the first failure's message
    QList<StepRecord> steps;

    QJsonObject toJson() const;
    static std::optional<StationRecord> fromJson(const QJsonObject &json);

    // "20261213T183500123Z": the start as report file names carry it.
    QString startStamp() const;
    // The serial number as a file name part: anything but letters, digits,
    // '.', '-' and '_' becomes '_'.
    QString fileSerial() const;
};

// Why a serial number cannot name a record (empty, too long, control
// characters); empty when it can.
QString serialNumberProblem(const QString &serial);

// Times in records: ISO 8601, UTC, milliseconds.
QString recordTime(const QDateTime &time);
QDateTime parseRecordTime(const QString &text);
