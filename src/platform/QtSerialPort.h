#pragma once

#include "platform/SerialPort.h"

#include <QSerialPort>
#include <functional>

// SerialPort over QSerialPort. Port n is the device that deviceForPort(n)
// names. Reads and waits are synchronous: operations run to the end on the
// user-interface thread without an event loop.
class QtSerialPort : public SerialPort
{
    Q_OBJECT
public:
    using DeviceResolver = std::function<QString(int portNumber)>;
    explicit QtSerialPort(DeviceResolver deviceForPort, QObject *parent = nullptr);
    ~QtSerialPort() override;

    bool open() override;
    QString errorString() const override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    bool waitForBytes(int timeoutMs) override;

private:
    void onError(QSerialPort::SerialPortError error);
    void closeIfGone();
    bool inUseByAnother(const QString &device) const;

    DeviceResolver m_deviceForPort;
    QSerialPort m_port;
    QString m_error;
    bool m_gone = false;
};
