#pragma once

#include "platform/PortEnumerator.h"

#include <functional>

// A port list the test sets; `list`, when set, makes it at each listing (for
// paths known only once something has started).
class FakePortEnumerator : public PortEnumerator
{
public:
    QList<ListedPort> ports() override
    {
        ++listings;
        return list ? list() : listed;
    }

    static ListedPort adapter(const QString &path, quint16 vendorId, quint16 productId,
        const QString &serialNumber = QString())
    {
        ListedPort port;
        port.path = path;
        port.description = QStringLiteral("USB Serial");
        port.serialNumber = serialNumber;
        port.vendorId = vendorId;
        port.productId = productId;
        return port;
    }

    QList<ListedPort> listed;
    std::function<QList<ListedPort>()> list;
    int listings = 0;
};
