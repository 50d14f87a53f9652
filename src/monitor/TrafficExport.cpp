#include "monitor/TrafficExport.h"

#include <QIODevice>
#include <QStringList>

namespace TrafficExport {

namespace {

constexpr QChar separator = u';';
const QString lineEnd = QStringLiteral("\r\n");

QString csvField(const QString &text)
{
    if (!text.contains(separator) && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

Format formatFor(const QString &path)
{
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? Format::Csv : Format::Text;
}

QString csvHeader()
{
    return QStringList{QStringLiteral("Data"), QStringLiteral("Ora"), QStringLiteral("Porta"),
        QStringLiteral("Direzione"), QStringLiteral("Byte"), QStringLiteral("Decodifica"),
        QStringLiteral("CRC")}
        .join(separator);
}

QString textLine(const FormattedFrame &f)
{
    QString line = f.time + QStringLiteral("  ") + f.port.leftJustified(10) + QStringLiteral("  ")
        + f.direction + QStringLiteral("  ") + f.hex + QStringLiteral("  |  ") + f.reading;
    if (!f.crc.isEmpty())
        line += QStringLiteral("  |  ") + f.crc;
    return line;
}

QString csvLine(const FormattedFrame &f)
{
    return QStringList{csvField(f.date), csvField(f.time), csvField(f.port), csvField(f.direction),
        csvField(f.hex), csvField(f.reading), csvField(f.crc)}
        .join(separator);
}

bool write(QIODevice &device, Format format, qsizetype count,
    const std::function<FormattedFrame(qsizetype)> &frameAt)
{
    QByteArray out;
    if (format == Format::Csv)
        out += (csvHeader() + lineEnd).toUtf8();
    for (qsizetype i = 0; i < count; ++i) {
        const FormattedFrame f = frameAt(i);
        out += ((format == Format::Csv ? csvLine(f) : textLine(f)) + lineEnd).toUtf8();
        // Written in pieces, so a full ring does not sit in memory twice.
        if (out.size() > (1 << 16)) {
            if (device.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    return device.write(out) == out.size();
}

} // namespace TrafficExport
