#pragma once

#include "BoardLink.h"
#include "HexImage.h"
#include "protocol/Bootloader.h"
#include "protocol/Functions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class Prompt;

// Why the bootloader's answer to the start or to a block did not come as it
// should.
enum class UpgradeFault {
    NoAnswer, // nothing arrived
    BadCrc, // an answer whose CRC does not hold
    Refused, // a function 0x00 answer
    Busy, // a function 0xFF answer
    Incomplete, // an answer cut short, or without its verification byte
    Unexpected, // a whole answer, but not to this request
    PortClosed, // the board port is closed, or closed during the wait
};

// The firmware upgrade through the board's bootloader: the HEX file chosen,
// the reset into the bootloader, the polling of its version and processor
// while the upgrade window is shown (at 57600 baud), and the writing of the
// image in 64-byte blocks, each verified by the bootloader.
class FirmwareUpgrade : public QObject
{
    Q_OBJECT
public:
    static constexpr int firstBlockAddress = applicationStartAddress;
    static constexpr int blockSize = 64;
    static constexpr int pollIntervalMs = 30;
    // Directly; through the Varnel PLC a poll's answer gets 200 ms more.
    static constexpr int pollTimeoutMs = 500;
    static constexpr int writeTimeoutMs = 1000;
    static constexpr int keepAliveMs = 100;
    static inline const QString bootloaderSettings = QStringLiteral("57600,n,8,1");

    explicit FirmwareUpgrade(BoardLink &link, QObject *parent = nullptr);
    ~FirmwareUpgrade() override;

    // "Upgrade Firmware": asks for the HEX file; when one is chosen, resets
    // the board into its bootloader. False when the dialog was cancelled.
    bool start();
    QString hexFilePath() const { return m_hexFilePath; }
    void setHexFilePath(const QString &path) { m_hexFilePath = path; }

    // The upgrade window is shown: the port goes to 57600 baud and the
    // bootloader is asked for its version and processor in turn, every 30 ms
    // at the earliest. endPolling puts the port's previous settings back.
    void beginPolling();
    void endPolling();
    bool isPolling() const { return m_polling; }

    // "UPGRADE". True when every block was written and verified; then, and
    // whenever a run stops, one message says so, naming the block and why.
    bool runFirmwareUpgrade();
    // How the last run ended, for the window's status bar: "Aggiornamento
    // completato: 480 blocchi scritti e verificati (PIC18F4520).", "Aggiornamento
    // interrotto al blocco indirizzo 4096: risposta con CRC errato."; empty
    // while a run goes on and after a file that was refused.
    QString outcome() const { return m_outcome; }
    // The wait for a poll's answer: 500 ms, 700 ms through the gateway.
    int pollTimeout() const;
    // Stops a running upgrade before its next block.
    void cancel() { m_cancelRequested = true; }
    bool isRunning() const { return m_running; }

    // The hook of the HEX loader: the bootloader hears a version request at
    // most every 100 ms while the file is read.
    void bootKeepAlive(bool reset);

    // LblProc, LblFirm, LblRev.
    QString processorName() const { return m_processorName; }
    QString firmwareVersion() const { return m_firmwareVersion; }
    QString revision() const { return m_revision; }

    // "risposta con CRC errato"...
    static QString faultText(UpgradeFault fault);

signals:
    void identificationChanged();
    void progressStarted(int maximum);
    void progressChanged(int value);
    void progressEnded();
    void outcomeChanged(const QString &text);

private:
    Decoded decode(const QByteArray &answer);
    void pollTick();
    void finishPoll();
    void send(int lengthFlags, const QByteArray &data);
    bool reopenWith(const QString &settings);
    // The answer to the request just sent, waited for without the time-out
    // message: the run says itself what went wrong.
    std::optional<UpgradeFault> waitWriteAnswer();
    static UpgradeFault failedWaitFault(WaitOutcome outcome);
    void setOutcome(const QString &text);

    BoardLink &m_link;
    Prompt &m_prompt;
    QString m_hexFilePath;
    QString m_processorName;
    QString m_firmwareVersion;
    QString m_revision;

    QTimer m_pollTimer;
    bool m_polling = false;
    bool m_pollOutstanding = false;
    int m_nextPoll = 1;
    quint32 m_pollTime = 0;
    QString m_rememberedSettings;

    bool m_running = false;
    bool m_endPollingAfterRun = false;
    bool m_cancelRequested = false;
    // The sub-command of the request outstanding: only its answer completes.
    int m_expectedSubCommand = 0;
    // Byte 6 of the block answer; -1 until an answer carrying it has come.
    int m_blockResult = -1;
    QString m_outcome;
    quint32 m_keepAliveTime = 0;
};
