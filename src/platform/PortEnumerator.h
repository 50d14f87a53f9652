#pragma once

#include <QList>
#include <QString>
#include <optional>

// What tells one USB serial adapter from another whatever name the system
// gives it: vendor and product id and, where the adapter has one, its serial
// number. Kept as text "vid:pid:serial", ids as four hex digits
// ("0403:6001:A10KX3"; "1a86:7523:" for an adapter without serial number).
struct PortIdentity
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;

    QString text() const;
    // Nothing for an empty or malformed text.
    static std::optional<PortIdentity> fromText(const QString &text);
    friend bool operator==(const PortIdentity &, const PortIdentity &) = default;
};

// One serial port the system lists.
struct ListedPort
{
    QString path;
    QString description;
    QString manufacturer;
    QString serialNumber;
    // Only USB adapters (and not all of them) give their ids.
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;

    // Nothing when the system gives no vendor and product id.
    std::optional<PortIdentity> identity() const;
};

// The serial ports present on this machine right now.
class PortEnumerator
{
public:
    virtual ~PortEnumerator() = default;
    virtual QList<ListedPort> ports() = 0;
};

// The one listed port with this identity, or nothing when none or more than
// one has it. An adapter without serial number is thus found by vendor and
// product id alone, and only while it is the only one of its kind without
// serial number: two alike cannot be told apart, so neither is taken.
std::optional<ListedPort> findAdapter(const QList<ListedPort> &ports, const PortIdentity &identity);
