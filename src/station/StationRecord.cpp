#include "station/StationRecord.h"

#include <QJsonArray>

namespace {

const struct
{
    Verdict verdict;
    const char *name;
} verdictNames[] = {
    {Verdict::Pass, "PASS"},
    {Verdict::Fail, "FAIL"},
    {Verdict::Error, "ERROR"},
    {Verdict::Aborted, "ABORTED"},
    {Verdict::Skipped, "SKIPPED"},
};

} // namespace

QString verdictName(Verdict verdict)
{
    for (const auto &v : verdictNames) {
        if (v.verdict == verdict)
            return QString::fromLatin1(v.name);
    }
    return {};
}

std::optional<Verdict> verdictOf(const QString &name)
{
    for (const auto &v : verdictNames) {
        if (name == QLatin1String(v.name))
            return v.verdict;
    }
    return std::nullopt;
}

QString recordTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime parseRecordTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.toUTC();
}

QJsonObject StepRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("number"), number}, {QStringLiteral("kind"), kind},
        {QStringLiteral("line"), line}, {QStringLiteral("parameters"), parameters},
        {QStringLiteral("measurements"), measurements}, {QStringLiteral("limits"), limits},
        {QStringLiteral("retries"), retries}, {QStringLiteral("duration_ms"), durationMs},
        {QStringLiteral("verdict"), verdictName(verdict)}, {QStringLiteral("message"), message}};
}

StepRecord StepRecord::fromJson(const QJsonObject &json)
{
    StepRecord s;
    s.number = json.value(QStringLiteral("number")).toInt();
    s.kind = json.value(QStringLiteral("kind")).toString();
    s.line = json.value(QStringLiteral("line")).toInt();
    s.parameters = json.value(QStringLiteral("parameters")).toObject();
    s.measurements = json.value(QStringLiteral("measurements")).toObject();
    s.limits = json.value(QStringLiteral("limits")).toObject();
    s.retries = json.value(QStringLiteral("retries")).toInt();
    s.durationMs = json.value(QStringLiteral("duration_ms")).toInteger();
    s.verdict
        = verdictOf(json.value(QStringLiteral("verdict")).toString()).value_or(Verdict::Error);
    s.message = json.value(QStringLiteral("message")).toString();
    return s;
}

QJsonObject StationRecord::toJson() const
{
    QJsonArray stepList;
    for (const StepRecord &s : steps)
        stepList.append(s.toJson());
    return QJsonObject{{QStringLiteral("serial"), serial}, {QStringLiteral("station"), station},
        {QStringLiteral("operator"), operatorName},
        {QStringLiteral("recipe"),
            QJsonObject{{QStringLiteral("name"), recipeName},
                {QStringLiteral("sha256"), recipeHash}, {QStringLiteral("path"), recipePath},
                {QStringLiteral("files"), files}}},
        {QStringLiteral("port"), port}, {QStringLiteral("start"), recordTime(start)},
        {QStringLiteral("end"), recordTime(end)},
        {QStringLiteral("duration_ms"), start.msecsTo(end)},
        {QStringLiteral("identification"), identification}, {QStringLiteral("version"), version},
        {QStringLiteral("outcome"), verdictName(outcome)}, {QStringLiteral("failure"), failure},
        {QStringLiteral("steps"), stepList}};
}

std::optional<StationRecord> StationRecord::fromJson(const QJsonObject &json)
{
    StationRecord r;
    r.serial = json.value(QStringLiteral("serial")).toString();
    r.station = json.value(QStringLiteral("station")).toString();
    r.operatorName = json.value(QStringLiteral("operator")).toString();
    const QJsonObject recipe = json.value(QStringLiteral("recipe")).toObject();
    r.recipeName = recipe.value(QStringLiteral("name")).toString();
    r.recipeHash = recipe.value(QStringLiteral("sha256")).toString();
    r.recipePath = recipe.value(QStringLiteral("path")).toString();
    r.files = recipe.value(QStringLiteral("files")).toObject();
    r.port = json.value(QStringLiteral("port")).toString();
    r.start = parseRecordTime(json.value(QStringLiteral("start")).toString());
    r.end = parseRecordTime(json.value(QStringLiteral("end")).toString());
    r.identification = json.value(QStringLiteral("identification")).toString();
    r.version = json.value(QStringLiteral("version")).toString();
    const std::optional<Verdict> outcome
        = verdictOf(json.value(QStringLiteral("outcome")).toString());
    r.failure = json.value(QStringLiteral("failure")).toString();
    for (const QJsonValue &s : json.value(QStringLiteral("steps")).toArray())
        r.steps << StepRecord::fromJson(s.toObject());
    if (r.serial.isEmpty() || !r.start.isValid() || !r.end.isValid() || !outcome)
        return std::nullopt;
    r.outcome = *outcome;
    return r;
}

QString StationRecord::startStamp() const
{
    return start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

QString StationRecord::fileSerial() const
{
    QString name = serial;
    for (QChar &c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        if (!plain)
            c = u'_';
    }
    if (name.startsWith(u'.'))
        name[0] = u'_';
    return name;
}

QString serialNumberProblem(const QString &serial)
{
    if (serial.isEmpty())
        return QStringLiteral("the serial number is empty");
    if (serial.size() > 64)
        return QStringLiteral("the serial number is longer than 64 characters");
    for (const QChar c : serial) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the serial number holds a control character (U+%1)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
    }
    if (serial.trimmed() != serial)
        return QStringLiteral("the serial number begins or ends with a blank");
    return {};
}
