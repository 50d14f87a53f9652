#include "platform/QtSerialPort.h"

#include <QFileInfo>
#include <QMetaObject>

QtSerialPort::QtSerialPort(DeviceResolver deviceForPort, QObject *parent)
    : SerialPort(parent)
    , m_deviceForPort(std::move(deviceForPort))
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort()
{
    m_port.close();
}

bool QtSerialPort::open()
{
    if (m_port.isOpen())
        m_port.close();
    m_gone = false;
    m_error.clear();
    const SerialSettings s = parseSerialSettings(settings());
    if (!s.valid) {
        m_error = QStringLiteral("Impostazioni della porta non valide: \"%1\"").arg(settings());
        return false;
    }
    const QString device
        = m_deviceForPort ? m_deviceForPort(portNumber()) : defaultDeviceForPort(portNumber());
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = inUseByAnother(device)
            ? QStringLiteral("%1 già in uso da un altro programma").arg(device)
            : m_port.errorString() + QStringLiteral(" (") + device + QLatin1Char(')');
        m_port.clearError();
        return false;
    }
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (s.parity) {
    case 'e':
        parity = QSerialPort::EvenParity;
        break;
    case 'o':
        parity = QSerialPort::OddParity;
        break;
    case 'm':
        parity = QSerialPort::MarkParity;
        break;
    case 's':
        parity = QSerialPort::SpaceParity;
        break;
    default:
        break;
    }
    const bool ok = m_port.setBaudRate(s.baud) && m_port.setParity(parity)
        && m_port.setDataBits(QSerialPort::DataBits(s.dataBits))
        && m_port.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        m_error = m_port.errorString();
        m_port.clearError();
        m_port.close();
        return false;
    }
    m_port.clear(QSerialPort::AllDirections);
    return true;
}

bool QtSerialPort::inUseByAnother(const QString &device) const
{
    // A permission error on a device we may read and write is another
    // program's lock on it (its lock file, or the device opened exclusively).
    if (m_port.error() != QSerialPort::PermissionError)
        return false;
    const QFileInfo file(device);
    return file.exists() && file.isReadable() && file.isWritable();
}

QString QtSerialPort::errorString() const
{
    return m_error;
}

void QtSerialPort::close()
{
    m_port.close();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialPort::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return;
    m_port.write(bytes);
    // QSerialPort only writes from its notifier; push the bytes out now, since
    // the exchange that follows does not run the event loop.
    while (m_port.isOpen() && m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(1000))
            break;
    }
    closeIfGone();
}

QByteArray QtSerialPort::readAll()
{
    if (!m_port.isOpen())
        return {};
    // Fetch what the system holds, not only what the notifier has buffered.
    if (m_port.bytesAvailable() == 0)
        m_port.waitForReadyRead(0);
    closeIfGone();
    if (!m_port.isOpen())
        return {};
    return m_port.readAll();
}

bool QtSerialPort::waitForBytes(int timeoutMs)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.bytesAvailable() > 0)
        return true;
    const bool got = m_port.waitForReadyRead(qMax(0, timeoutMs));
    closeIfGone();
    return got && m_port.isOpen() && m_port.bytesAvailable() > 0;
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that disappears shows up only as a read or resource error, after
    // which QSerialPort would keep polling the dead descriptor at full load.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError
        || error == QSerialPort::WriteError) {
        if (!m_gone) {
            m_gone = true;
            m_error = m_port.errorString();
            // Closing inside QSerialPort's own notification is not safe; close on
            // return from the call that noticed it, or from the event loop.
            QMetaObject::invokeMethod(this, &QtSerialPort::closeIfGone, Qt::QueuedConnection);
        }
    }
}

void QtSerialPort::closeIfGone()
{
    if (!m_gone)
        return;
    m_gone = false;
    if (m_port.isOpen()) {
        m_port.clearError();
        m_port.close();
        emit vanished();
    }
}
