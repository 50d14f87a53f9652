#pragma once

#include <QWidget>

class FirmwareUpgrade;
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
    explicit UpgradeWindow(FirmwareUpgrade &upgrade, QWidget *parent = nullptr);
    ~UpgradeWindow() override;

    // The first panel of StatusBar1: the HEX file.
    void showFile(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showIdentification();

    FirmwareUpgrade &m_upgrade;
    QLabel *m_processor = nullptr;
    QLabel *m_firmware = nullptr;
    QLabel *m_revision = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_file = nullptr;
    QLabel *m_outcome = nullptr;
};
