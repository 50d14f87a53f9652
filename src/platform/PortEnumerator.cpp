#include "platform/PortEnumerator.h"

#include <QStringList>

namespace {

std::optional<quint16> hexId(const QString &text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return quint16(value);
}

} // namespace

QString PortIdentity::text() const
{
    return QStringLiteral("%1:%2:%3")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .arg(serialNumber);
}

std::optional<PortIdentity> PortIdentity::fromText(const QString &text)
{
    // The serial number is the rest of the text, colons and all.
    const std::optional<quint16> vendor = hexId(text.section(QLatin1Char(':'), 0, 0).trimmed());
    const std::optional<quint16> product = hexId(text.section(QLatin1Char(':'), 1, 1).trimmed());
    if (!vendor || !product || text.count(QLatin1Char(':')) < 2)
        return std::nullopt;
    return PortIdentity{*vendor, *product, text.section(QLatin1Char(':'), 2)};
}

std::optional<PortIdentity> ListedPort::identity() const
{
    if (!vendorId || !productId)
        return std::nullopt;
    return PortIdentity{*vendorId, *productId, serialNumber};
}

std::optional<ListedPort> findAdapter(const QList<ListedPort> &ports, const PortIdentity &identity)
{
    std::optional<ListedPort> found;
    for (const ListedPort &port : ports) {
        if (port.identity() != identity)
            continue;
        if (found)
            return std::nullopt;
        found = port;
    }
    return found;
}
