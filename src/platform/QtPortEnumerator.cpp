#include "platform/QtPortEnumerator.h"

#include <QSerialPortInfo>

QList<ListedPort> QtPortEnumerator::ports()
{
    QList<ListedPort> out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        ListedPort port;
        port.path = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
        }
        out << port;
    }
    return out;
}
