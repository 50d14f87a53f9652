#include "commands/ui/TransmissionPanel.h"

#include "commands/IrTransmission.h"
#include "commands/ui/CommandActions.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TransmissionPanel::TransmissionPanel(CommandActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("transmissionPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *page = new QGroupBox(QStringLiteral("INVIA COMANDO IR "), this);
    page->setObjectName(QStringLiteral("frmTxCmdIr"));
    auto *grid = new QGridLayout(page);
    auto *heading = new QLabel(QStringLiteral("Valore"), page);
    heading->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(heading, 0, 1);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    for (int i = 0; i < IrTransmission::registerCount; ++i) {
        auto *addr = new QLabel(QString::number(i), page);
        addr->setObjectName(QStringLiteral("lblAddr_%1").arg(i));
        addr->setFont(courier);
        m_values[i] = new QLineEdit(QStringLiteral("0"), page);
        m_values[i]->setObjectName(QStringLiteral("txtValReg_%1").arg(i));
        m_values[i]->setMaxLength(IrTransmission::registerMaxLength(false));
        m_values[i]->setMaximumWidth(80);
        auto *title = new QLabel(IrTransmission::registerCaption(i), page);
        title->setObjectName(QStringLiteral("lblTitle_%1").arg(i));
        addr->setBuddy(m_values[i]);
        grid->addWidget(addr, i + 1, 0);
        grid->addWidget(m_values[i], i + 1, 1);
        grid->addWidget(title, i + 1, 2);
    }
    auto *baseRow = new QHBoxLayout;
    m_decimal = new QRadioButton(QStringLiteral("Dec"), page);
    m_decimal->setObjectName(QStringLiteral("optDecimal"));
    m_decimal->setChecked(true);
    m_hex = new QRadioButton(QStringLiteral("Hex"), page);
    m_hex->setObjectName(QStringLiteral("optHex"));
    connect(m_decimal, &QRadioButton::clicked, this, [this] { toggleRegisterBase(false); });
    connect(m_hex, &QRadioButton::clicked, this, [this] { toggleRegisterBase(true); });
    auto *send = new QPushButton(QStringLiteral("INVIA"), page);
    send->setObjectName(QStringLiteral("cmdWrTxIr"));
    send->setAutoDefault(true);
    connect(send, &QPushButton::clicked, this,
        [this] { m_actions.sendCommandMask(registerTexts(), m_hexMode); });
    baseRow->addWidget(m_decimal);
    baseRow->addWidget(m_hex);
    baseRow->addStretch();
    baseRow->addWidget(send);
    grid->addLayout(baseRow, IrTransmission::registerCount + 1, 0, 1, 3);
    layout->addWidget(page);

    auto *one = new QGroupBox(QStringLiteral("INVIO SINGOLO COMANDO (1-128)"), this);
    one->setObjectName(QStringLiteral("frmOneCmd"));
    auto *oneRow = new QHBoxLayout(one);
    m_oneCmd = new QLineEdit(one);
    m_oneCmd->setObjectName(QStringLiteral("txtOneCmd"));
    m_oneCmd->setMaximumWidth(80);
    auto *sendOne = new QPushButton(QStringLiteral("INVIA"), one);
    sendOne->setObjectName(QStringLiteral("cmdWrOneTxIr"));
    sendOne->setAutoDefault(true);
    connect(sendOne, &QPushButton::clicked, this,
        [this] { m_actions.sendOneCommand(m_oneCmd->text()); });
    oneRow->addWidget(m_oneCmd);
    oneRow->addWidget(sendOne);
    oneRow->addStretch();
    layout->addWidget(one);
    layout->addStretch();
}

QStringList TransmissionPanel::registerTexts() const
{
    QStringList texts;
    for (QLineEdit *e : m_values)
        texts << e->text();
    return texts;
}

void TransmissionPanel::toggleRegisterBase(bool toHex)
{
    if (toHex == m_hexMode)
        return;
    m_hexMode = toHex;
    const QStringList converted = IrTransmission::toggleRegisterBase(registerTexts(), toHex);
    for (int i = 0; i < IrTransmission::registerCount; ++i) {
        // The limit applies to typing; a longer text already there (one the
        // base change left alone) is kept whole, for INVIA to refuse.
        const QString text = converted.value(i);
        m_values[i]->setMaxLength(
            qMax<int>(IrTransmission::registerMaxLength(toHex), int(text.size())));
        m_values[i]->setText(text);
    }
}
