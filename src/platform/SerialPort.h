#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One serial line as the tool sees it: a COM number, a settings text such as
// "57600,n,8,1", and raw bytes in both directions (no translation).
class SerialPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Number and settings only change while the port is closed.
    void setPortNumber(int number) { m_portNumber = number; }
    int portNumber() const { return m_portNumber; }
    void setSettings(const QString &settings) { m_settings = settings; }
    QString settings() const { return m_settings; }

    // False on failure; errorString() then holds the system's description.
    virtual bool open() = 0;
    virtual QString errorString() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Everything the system holds for us right now; empty when nothing waits.
    virtual QByteArray readAll() = 0;
    // Blocks until bytes are waiting or timeoutMs passed; true when bytes wait.
    virtual bool waitForBytes(int timeoutMs) = 0;

signals:
    // The device went away while open (USB adapter pulled, far end ended).
    // The port is already closed when this is emitted.
    void vanished();

private:
    int m_portNumber = 1;
    QString m_settings = QStringLiteral("57600,n,8,1");
};

// Parsed form of a settings text; valid is false when the text does not parse.
struct SerialSettings
{
    bool valid = false;
    int baud = 0;
    char parity = 'n';
    int dataBits = 8;
    int stopBits = 1;

    // Start bit, data bits, parity bit if any, stop bits.
    int bitsPerCharacter() const { return 1 + dataBits + (parity == 'n' ? 0 : 1) + stopBits; }
};
SerialSettings parseSerialSettings(const QString &text);

// Linux naming: the device COM n stands for when key "COMn" of group "Ports"
// names none, /dev/ttyS<n-1>.
QString defaultDeviceForPort(int portNumber);
