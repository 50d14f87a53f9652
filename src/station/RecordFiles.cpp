#include "station/RecordFiles.h"

#include "platform/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QXmlStreamWriter>

namespace {

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// A measurement as a property value: text as it is, anything else as JSON.
QString propertyValue(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return {};
}

// XML 1.0 cannot carry most control characters (a board's identification,
// a message quoting what came off the wire): each is shown by its control
// picture (U+2400 + code), anything else XML cannot hold by U+FFFD, so the
// report stays readable and the rest of the text is kept. The JSON record
// keeps the text exactly.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
            out += QChar(char16_t(0x2400 + u));
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            out += QChar::ReplacementCharacter;
        } else {
            out += c;
        }
    }
    return out;
}

void attribute(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeAttribute(name, xmlText(value));
}

QString caseName(const StepRecord &step)
{
    return QStringLiteral("%1 %2").arg(step.number).arg(step.kind);
}

void property(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeStartElement(QStringLiteral("property"));
    attribute(xml, QStringLiteral("name"), name);
    attribute(xml, QStringLiteral("value"), value);
    xml.writeEndElement();
}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool saveFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return OutputFile::writeWhole(path, bytes, error);
}

} // namespace

namespace RecordFiles {

QByteArray json(const StationRecord &record)
{
    return QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented);
}

QByteArray junit(const StationRecord &record)
{
    int failures = 0, errors = 0, skipped = 0;
    for (const StepRecord &s : record.steps) {
        failures += s.verdict == Verdict::Fail;
        errors += s.verdict == Verdict::Error || s.verdict == Verdict::Aborted;
        skipped += s.verdict == Verdict::Skipped;
    }
    const QString time = seconds(record.start.msecsTo(record.end));
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    attribute(xml, QStringLiteral("name"), QStringLiteral("station"));
    attribute(xml, QStringLiteral("tests"), QString::number(record.steps.size()));
    attribute(xml, QStringLiteral("failures"), QString::number(failures));
    attribute(xml, QStringLiteral("errors"), QString::number(errors));
    attribute(xml, QStringLiteral("time"), time);
    xml.writeStartElement(QStringLiteral("testsuite"));
    attribute(xml, QStringLiteral("name"), record.recipeName);
    attribute(xml, QStringLiteral("tests"), QString::number(record.steps.size()));
    attribute(xml, QStringLiteral("failures"), QString::number(failures));
    attribute(xml, QStringLiteral("errors"), QString::number(errors));
    attribute(xml, QStringLiteral("skipped"), QString::number(skipped));
    attribute(xml, QStringLiteral("time"), time);
    attribute(xml, QStringLiteral("timestamp"),
        record.start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    attribute(xml, QStringLiteral("hostname"), record.station);
    xml.writeStartElement(QStringLiteral("properties"));
    property(xml, QStringLiteral("serial"), record.serial);
    property(xml, QStringLiteral("station"), record.station);
    property(xml, QStringLiteral("operator"), record.operatorName);
    property(xml, QStringLiteral("port"), record.port);
    property(xml, QStringLiteral("recipe"), record.recipeName);
    property(xml, QStringLiteral("recipe_sha256"), record.recipeHash);
    property(xml, QStringLiteral("identification"), record.identification);
    property(xml, QStringLiteral("version"), record.version);
    property(xml, QStringLiteral("outcome"), verdictName(record.outcome));
    property(xml, QStringLiteral("start"), recordTime(record.start));
    property(xml, QStringLiteral("end"), recordTime(record.end));
    for (auto it = record.files.begin(); it != record.files.end(); ++it)
        property(xml, QStringLiteral("file:") + it.key(), it.value().toString());
    // Test-result readers take properties only at the suite level: each
    // step's go there under its test case's name ("3 load.measurement.stored").
    for (const StepRecord &s : record.steps) {
        const QString prefix = caseName(s) + u'.';
        property(xml, prefix + QStringLiteral("verdict"), verdictName(s.verdict));
        property(xml, prefix + QStringLiteral("retries"), QString::number(s.retries));
        for (auto it = s.parameters.begin(); it != s.parameters.end(); ++it)
            property(
                xml, prefix + QStringLiteral("parameter.") + it.key(), propertyValue(it.value()));
        for (auto it = s.measurements.begin(); it != s.measurements.end(); ++it)
            property(
                xml, prefix + QStringLiteral("measurement.") + it.key(), propertyValue(it.value()));
        for (auto it = s.limits.begin(); it != s.limits.end(); ++it)
            property(xml, prefix + QStringLiteral("limit.") + it.key(), propertyValue(it.value()));
    }
    xml.writeEndElement();
    const QString className = QStringLiteral("station.") + record.recipeName;
    for (const StepRecord &s : record.steps) {
        xml.writeStartElement(QStringLiteral("testcase"));
        attribute(xml, QStringLiteral("name"), caseName(s));
        attribute(xml, QStringLiteral("classname"), className);
        attribute(xml, QStringLiteral("time"), seconds(s.durationMs));
        switch (s.verdict) {
        case Verdict::Pass:
            break;
        case Verdict::Fail:
        case Verdict::Error:
        case Verdict::Aborted:
            xml.writeStartElement(
                s.verdict == Verdict::Fail ? QStringLiteral("failure") : QStringLiteral("error"));
            attribute(xml, QStringLiteral("message"), s.message);
            attribute(xml, QStringLiteral("type"), verdictName(s.verdict));
            xml.writeCharacters(xmlText(s.message));
            xml.writeEndElement();
            break;
        case Verdict::Skipped:
            xml.writeEmptyElement(QStringLiteral("skipped"));
            break;
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QString csvHeader()
{
    return QStringLiteral("serial,station,operator,recipe,recipe_sha256,start,end,duration_ms,"
                          "outcome,identification,version,failure");
}

QString csvLine(const StationRecord &record)
{
    const QStringList fields{record.serial, record.station, record.operatorName, record.recipeName,
        record.recipeHash, recordTime(record.start), recordTime(record.end),
        QString::number(record.start.msecsTo(record.end)), verdictName(record.outcome),
        record.identification, record.version, record.failure};
    QStringList quoted;
    for (const QString &f : fields)
        quoted << csvField(f);
    return quoted.join(u',');
}

QStringList write(const StationRecord &record, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the report folder %1").arg(folder);
        return {};
    }
    const QDir dir(folder);
    const QString base = QStringLiteral("%1.%2").arg(record.fileSerial(), record.startStamp());
    const QString jsonPath = dir.filePath(base + QStringLiteral(".json"));
    const QString xmlPath = dir.filePath(base + QStringLiteral(".xml"));
    if (!saveFile(jsonPath, json(record), error) || !saveFile(xmlPath, junit(record), error))
        return {};
    const QString csvPath = dir.filePath(QStringLiteral("records.csv"));
    QLockFile lock(csvPath + QStringLiteral(".lock"));
    if (!lock.tryLock(30000)) {
        *error = QStringLiteral("%1: held by another station").arg(csvPath);
        return {};
    }
    OutputFile csv(csvPath, OutputFile::Mode::Append);
    if (!csv.open()) {
        *error = csv.errorString();
        return {};
    }
    QByteArray line;
    if (csv.device().size() == 0)
        line += csvHeader().toUtf8() + "\r\n";
    line += csvLine(record).toUtf8() + "\r\n";
    if (!csv.write(line) || !csv.commit()) {
        *error = csv.errorString();
        return {};
    }
    return {jsonPath, xmlPath, csvPath};
}

} // namespace RecordFiles
