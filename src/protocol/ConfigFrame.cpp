#include "protocol/ConfigFrame.h"

ConfigFrame ConfigFrame::parse(const QByteArray &config)
{
    const QByteArray c = config.leftJustified(size, '\0', true);
    QByteArray name = c.left(nameSize);
    const qsizetype end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    ConfigFrame frame;
    frame.name = QString::fromLatin1(name);
    frame.repeatUnits = quint8(c.at(15));
    frame.carrierKHz = quint8(c.at(16));
    frame.length = quint8(c.at(17)) + 256 * quint8(c.at(18));
    return frame;
}
