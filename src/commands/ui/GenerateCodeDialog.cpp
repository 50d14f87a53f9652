#include "commands/ui/GenerateCodeDialog.h"

#include "ir/IrProtocol.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

GenerateCodeDialog::GenerateCodeDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgGenerate"));
    setWindowTitle(QStringLiteral("Genera codice IR"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("cboGenProtocol"));
    for (const QString &name : IrProtocols::names())
        m_protocol->addItem(name);
    m_address = new QLineEdit(QStringLiteral("0"), this);
    m_address->setObjectName(QStringLiteral("txtGenAddress"));
    m_commandCode = new QLineEdit(QStringLiteral("0"), this);
    m_commandCode->setObjectName(QStringLiteral("txtGenCommand"));
    m_repeats = new QSpinBox(this);
    m_repeats->setObjectName(QStringLiteral("txtGenRepeats"));
    m_repeats->setRange(0, 20);
    auto addRow = [form](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(QStringLiteral("&Protocollo"), m_protocol);
    addRow(QStringLiteral("&Indirizzo"), m_address);
    addRow(QStringLiteral("&Comando"), m_commandCode);
    addRow(QStringLiteral("&Ripetizioni"), m_repeats);
    layout->addLayout(form);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("lblGenResult"));
    m_result->setWordWrap(true);
    layout->addWidget(m_result);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_protocol, &QComboBox::currentIndexChanged, this, &GenerateCodeDialog::update);
    connect(m_address, &QLineEdit::textChanged, this, &GenerateCodeDialog::update);
    connect(m_commandCode, &QLineEdit::textChanged, this, &GenerateCodeDialog::update);
    connect(m_repeats, &QSpinBox::valueChanged, this, &GenerateCodeDialog::update);
    update();
}

void GenerateCodeDialog::update()
{
    m_command.reset();
    const QString protocol = m_protocol->currentText();
    const std::optional<quint32> address = IrProtocols::codeNumber(m_address->text());
    const std::optional<quint32> command = IrProtocols::codeNumber(m_commandCode->text());
    QString text;
    if (!address)
        text = QStringLiteral("Indirizzo: un numero decimale o 0x esadecimale");
    else if (!command)
        text = QStringLiteral("Comando: un numero decimale o 0x esadecimale");
    else if (const IrResult<IrSignal> signal
             = IrProtocols::encode(protocol, *address, *command, m_repeats->value());
             !signal)
        text = signal.error();
    else if (const IrResult<BoardCommand> board = IrBoard::fromSignal(QString(), signal.value());
             !board)
        text = board.error();
    else {
        m_command = board.value();
        text = QStringLiteral("%1 kHz, %2 byte").arg(board->carrierKHz).arg(board->frame.size());
    }
    m_result->setText(text);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_command.has_value());
}
