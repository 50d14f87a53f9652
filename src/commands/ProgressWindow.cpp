#include "ProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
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
    resize(360, 100);
}

void ProgressWindow::start(const QString &caption, int maximum)
{
    setWindowTitle(caption);
    m_bar->setRange(0, qMax(1, maximum));
    m_bar->setValue(0);
}

void ProgressWindow::setValue(int value)
{
    m_bar->setValue(qBound(m_bar->minimum(), value, m_bar->maximum()));
}
