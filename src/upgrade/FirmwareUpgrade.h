#pragma once

#include "link/BoardLink.h"
#include "link/Outcome.h"
#include "protocol/Bootloader.h"
#include "protocol/Functions.h"
#include "upgrade/HexImage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class OperationProgress;

// What the bootloader says of itself: LblProc, LblFirm, LblRev.
struct BootloaderIdentity
{
    QString processorName; // "PIC18F4520", "???" for a part the tool does not know
    QString firmwareVersion; // "1.05"
    QString revision; // "7"
};

// A run that wrote and verified every block.
struct UpgradeDone
{
    int blocks = 0;
    QString partName;
    // "Aggiornamento completato: 480 blocchi scritti e verificati (PIC18F4520)."
    QString message;
};

// The firmware upgrade through the board's bootloader: the reset into the
// bootloader, the polling of its version and processor while the upgrade
// window is shown (at 57600 baud), and the writing of a HEX image in 64-byte
// blocks, each verified by the bootloader. A run returns what it wrote or
// where and why it stopped (Stopped.block: the block's address).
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
    // Stopped.operation of a run, and of a HEX file that cannot be written.
    static inline const QString upgradeOperation = QStringLiteral("Aggiornamento firmware");
    static inline const QString identifyOperation = QStringLiteral("Identificazione bootloader");

    explicit FirmwareUpgrade(BoardLink &link, QObject *parent = nullptr);
    ~FirmwareUpgrade() override;

    BoardLink &link() { return m_link; }

    // The board restarts into its bootloader: SWRESET at the port's own
    // speed, then the board's time to restart.
    Outcome<Done> resetIntoBootloader();
    // Asks the bootloader for its version, then its processor, at the port's
    // current settings (the bootloader's are 57600,n,8,1).
    Outcome<BootloaderIdentity> identifyBootloader();
    // As the last poll or identification left it.
    BootloaderIdentity identity() const { return {m_processorName, m_firmwareVersion, m_revision}; }

    // The upgrade window is shown: the port goes to 57600 baud and the
    // bootloader is asked for its version and processor in turn, every 30 ms
    // at the earliest. endPolling puts the port's previous settings back.
    void beginPolling();
    void endPolling();
    bool isPolling() const { return m_polling; }

    // "UPGRADE": loads the HEX file for the processor the bootloader
    // reported (to the polling or to identifyBootloader) and writes it block
    // by block. `progress` shows the block
    // address reached (its maximum the image's end) and carries the
    // operator's cancel, taken between two blocks.
    Outcome<UpgradeDone> runFirmwareUpgrade(const QString &hexPath, OperationProgress &progress);
    // How the last run ended, for the window's status bar: "Aggiornamento
    // completato: 480 blocchi scritti e verificati (PIC18F4520).", "Aggiornamento
    // interrotto al blocco indirizzo 4096: risposta con CRC errato."; empty
    // while a run goes on and after a file that was refused.
    QString outcome() const { return m_outcome; }
    // The wait for a poll's answer: 500 ms, 700 ms through the gateway.
    int pollTimeout() const;
    bool isRunning() const { return m_running; }

    // The hook of the HEX loader: the bootloader hears a version request at
    // most every 100 ms while the file is read.
    void bootKeepAlive(bool reset);

    QString processorName() const { return m_processorName; }
    QString firmwareVersion() const { return m_firmwareVersion; }
    QString revision() const { return m_revision; }

    // "risposta con CRC errato"...: why a block's answer did not come as it should.
    static QString faultText(StopCause cause);

signals:
    void identificationChanged();
    void outcomeChanged(const QString &text);
    // The port could not be reopened at the bootloader's settings or at its
    // own again: "Impossibile aprire la COM1" and the system's reason.
    void portOpenFailed(const QString &text);

private:
    // What the bootloader's answer says; Complete only for the answer to the
    // sub-command `expected`.
    Decoded decode(const QByteArray &answer, int expected);
    void pollTick();
    void finishPoll();
    void send(int lengthFlags, const QByteArray &data);
    // One request and the wait for its answer, without the time-out message:
    // the run says itself what went wrong.
    Reply ask(int lengthFlags, const QByteArray &data, int timeoutMs);
    bool reopenWith(const QString &settings);
    void setOutcome(const QString &text);
    Outcome<UpgradeDone> writeImage(
        const ProcessorType &type, const QString &hexPath, OperationProgress &progress);

    BoardLink &m_link;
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
    OperationProgress *m_runProgress = nullptr;
    // The sub-command of the poll outstanding: only its answer completes it.
    int m_expectedSubCommand = 0;
    QString m_outcome;
    quint32 m_keepAliveTime = 0;
};
