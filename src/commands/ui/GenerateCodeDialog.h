#pragma once

#include "ir/IrSignal.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Genera...": a protocol, an address, a command and a number of repeats
// become the board command the write panel then stores. The dialog checks
// as the operator types; OK is offered only for a code the board can hold.
class GenerateCodeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GenerateCodeDialog(QWidget *parent = nullptr);

    // The command of what is typed; none while it is not a code.
    const std::optional<BoardCommand> &command() const { return m_command; }

private:
    void update();

    QComboBox *m_protocol = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_commandCode = nullptr;
    QSpinBox *m_repeats = nullptr;
    QLabel *m_result = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    std::optional<BoardCommand> m_command;
};
