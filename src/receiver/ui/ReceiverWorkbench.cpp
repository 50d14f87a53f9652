#include "receiver/ui/ReceiverWorkbench.h"

#include "platform/MainWindowHost.h"
#include "receiver/ReceiverSession.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

ReceiverWorkbench::ReceiverWorkbench(
    MainWindowHost &host, const ReceiverWindowServices &services, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_services(services)
{ }

ReceiverWindow *ReceiverWorkbench::ensureWindow()
{
    if (!m_window) {
        m_window = new ReceiverWindow(m_services, m_host.hostWidget());
        m_host.registerWindow(m_window);
    }
    return m_window;
}

void ReceiverWorkbench::pollReceiver()
{
    ensureWindow();
    m_services.session.pollReceiver();
}

void ReceiverWorkbench::openWorkbench()
{
    ensureWindow()->openWorkbench();
}

ReceiverWorkbench *plugReceiverWindows(
    MainWindowHost &host, const ReceiverWindowServices &services, QObject *parent)
{
    auto *workbench = new ReceiverWorkbench(host, services, parent);
    auto *group = new QGroupBox(QStringLiteral("RICEVITORE"));
    group->setObjectName(QStringLiteral("frmReceiver"));
    auto *layout = new QVBoxLayout(group);
    auto *button = new QPushButton(QStringLiteral("READ IR COMMAND"), group);
    button->setObjectName(QStringLiteral("cmdRxIr"));
    button->setAutoDefault(true);
    layout->addWidget(button);
    host.addPanelBelow(group);
    QObject::connect(button, &QPushButton::clicked, workbench, &ReceiverWorkbench::openWorkbench);
    return workbench;
}
