#pragma once

#include "platform/OperationProgress.h"

#include <QWidget>

class FirmwareUpgrade;
class Prompt;
struct Stopped;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// frm12Upg "Upgrade Firmware": processor, firmware version and revision as
// the bootloader reports them, UPGRADE with its progress, Annulla to stop
// between two blocks, Esci. The bootloader is polled while it is shown.
class UpgradeWindow : public QWidget
{
    Q_OBJECT
public:
    UpgradeWindow(FirmwareUpgrade &upgrade, Prompt &prompt, QWidget *parent = nullptr);
    ~UpgradeWindow() override;

    // The HEX file UPGRADE writes, shown in the first panel of StatusBar1.
    void showFile(const QString &path);
    // "UPGRADE": writes the file, then says how the run ended.
    void runFirmwareUpgrade();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showIdentification();
    void showStopped(const Stopped &stopped);
    void hideProgress();

    FirmwareUpgrade &m_upgrade;
    Prompt &m_prompt;
    // The run's progress and Annulla: ProgressBar1, not the progress window.
    OperationProgress m_runProgress;
    QString m_hexPath;
    QLabel *m_processor = nullptr;
    QLabel *m_firmware = nullptr;
    QLabel *m_revision = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_file = nullptr;
    QLabel *m_outcome = nullptr;
};
