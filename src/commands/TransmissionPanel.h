#pragma once

#include <QWidget>

class IrTransmission;
class QLineEdit;
class QRadioButton;

// IR transmission in the main window: the register page frmTxCmdIr (eight
// 16-bit masks, one bit per stored command) and the single send frmOneCmd.
class TransmissionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TransmissionPanel(IrTransmission &transmission, QWidget *parent = nullptr);

private:
    QStringList registerTexts() const;
    void toggleRegisterBase(bool toHex);

    IrTransmission &m_transmission;
    QLineEdit *m_values[8] = {};
    QRadioButton *m_decimal = nullptr;
    QRadioButton *m_hex = nullptr;
    QLineEdit *m_oneCmd = nullptr;
    bool m_hexMode = false;
};
