#include "commands/ui/ProgressWindow.h"

#include "platform/QtBusy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frm06ProgressBar"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("OPERAZIONE IN CORSO"), this);
    label->setObjectName(QStringLiteral("lblProgress"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar2"));
    layout->addWidget(m_bar);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancelOp"));
    m_cancel->setAutoDefault(true); // Enter presses the focused button
    // The one control that takes input while the operation runs.
    m_cancel->setProperty(QtBusy::cancelControlProperty, true);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Taken once: the button shows that the operation will stop.
        m_cancel->setEnabled(false);
        emit cancelRequested();
    });
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(360, 130);
}

void ProgressWindow::start(const QString &caption, int maximum)
{
    setWindowTitle(caption);
    m_bar->setRange(0, qMax(1, maximum));
    m_bar->setValue(0);
    m_cancel->setEnabled(true);
}

void ProgressWindow::setValue(int value)
{
    m_bar->setValue(qBound(m_bar->minimum(), value, m_bar->maximum()));
}
