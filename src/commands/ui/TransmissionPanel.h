#pragma once

#include <QWidget>

class CommandActions;
class QLineEdit;
class QRadioButton;

// IR transmission in the main window: the register page frmTxCmdIr (eight
// 16-bit masks, one bit per stored command) and the single send frmOneCmd.
class TransmissionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TransmissionPanel(CommandActions &actions, QWidget *parent = nullptr);

private:
    QStringList registerTexts() const;
    void toggleRegisterBase(bool toHex);

    CommandActions &m_actions;
    QLineEdit *m_values[8] = {};
    QRadioButton *m_decimal = nullptr;
    QRadioButton *m_hex = nullptr;
    QLineEdit *m_oneCmd = nullptr;
    bool m_hexMode = false;
};
