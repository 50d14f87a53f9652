#include "platform/SerialPort.h"

#include <QStringList>

QString defaultDeviceForPort(int portNumber)
{
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

SerialSettings parseSerialSettings(const QString &text)
{
    SerialSettings s;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return s;
    bool okBaud = false, okData = false, okStop = false;
    s.baud = parts[0].trimmed().toInt(&okBaud);
    const QString parity = parts[1].trimmed().toLower();
    s.dataBits = parts[2].trimmed().toInt(&okData);
    s.stopBits = parts[3].trimmed().toInt(&okStop);
    if (!okBaud || !okData || !okStop || s.baud <= 0 || parity.size() != 1
        || !QStringLiteral("neoms").contains(parity) || s.dataBits < 5 || s.dataBits > 8
        || (s.stopBits != 1 && s.stopBits != 2))
        return s;
    s.parity = parity.at(0).toLatin1();
    s.valid = true;
    return s;
}
