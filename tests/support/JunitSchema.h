#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A JUnit report checked by libxml2's xmllint against tests/station/junit.xsd,
// the report structure the line's test-result readers accept. Empty when it
// validates, else what xmllint said.
inline QByteArray junitSchemaErrors(const QString &reportPath)
{
    QProcess xmllint;
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start(QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(TEVO7_JUNIT_XSD),
            reportPath});
    if (!xmllint.waitForFinished(60000))
        return "xmllint did not run (scripts/setup.sh installs libxml2-utils): "
            + xmllint.errorString().toUtf8();
    const QByteArray said = xmllint.readAll();
    if (xmllint.exitStatus() != QProcess::NormalExit || xmllint.exitCode() != 0)
        return said.isEmpty() ? QByteArray("xmllint failed") : said;
    return {};
}
