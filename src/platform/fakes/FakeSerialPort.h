#pragma once

#include "platform/SerialPort.h"
#include "platform/fakes/FakeClock.h"

#include <QList>
#include <functional>

// A port whose far end is a function: every write is recorded and handed to
// onWrite, which answers by feeding bytes, at once or at a later clock time.
class FakeSerialPort : public SerialPort
{
    Q_OBJECT
public:
    explicit FakeSerialPort(FakeClock &clock, QObject *parent = nullptr);

    bool open() override;
    QString errorString() const override { return m_error; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    bool waitForBytes(int timeoutMs) override;

    // Bytes that become readable once the clock reaches atMs.
    void feedAt(quint32 atMs, const QByteArray &bytes);
    void feed(const QByteArray &bytes) { feedAt(m_clock.ms(), bytes); }
    // Simulates the device going away.
    void vanish();

    bool failOpen = false;
    QString failText = QStringLiteral("No such file or directory");
    QList<QByteArray> writes;
    int openCount = 0;
    std::function<void(const QByteArray &)> onWrite;

private:
    struct Chunk
    {
        quint32 at;
        QByteArray bytes;
    };
    bool due(const Chunk &c) const;

    FakeClock &m_clock;
    bool m_open = false;
    QString m_error;
    QList<Chunk> m_pending;
};
