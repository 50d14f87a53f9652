#include "upgrade/ui/UpgradeWindow.h"

#include "commands/CommandCodec.h"
#include "platform/Busy.h"
#include "platform/Prompt.h"
#include "platform/QtBusy.h"
#include "upgrade/FirmwareUpgrade.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(140);
    return l;
}
QLabel *captionLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
} // namespace

UpgradeWindow::UpgradeWindow(FirmwareUpgrade &upgrade, Prompt &prompt, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_upgrade(upgrade)
    , m_prompt(prompt)
{
    setObjectName(QStringLiteral("frm12Upg"));
    setWindowTitle(QStringLiteral("Upgrade Firmware"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_processor = valueLabel("LblProc", this);
    m_firmware = valueLabel("LblFirm", this);
    m_revision = valueLabel("LblRev", this);
    form->addRow(captionLabel("Label2", QStringLiteral("Tipo Processore"), this), m_processor);
    form->addRow(captionLabel("Label3", QStringLiteral("Ver. Firmware"), this), m_firmware);
    form->addRow(captionLabel("Label4", QStringLiteral("Rev."), this), m_revision);
    layout->addLayout(form);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setVisible(false);
    layout->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    auto *upgradeButton = new QPushButton(QStringLiteral("UPGRADE"), this);
    upgradeButton->setObjectName(QStringLiteral("cmdUpgrade"));
    upgradeButton->setAutoDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancelUpg"));
    m_cancel->setEnabled(false);
    // The one control that takes a click while the upgrade runs.
    m_cancel->setProperty(QtBusy::cancelControlProperty, true);
    auto *exit = new QPushButton(QStringLiteral("Esci"), this);
    exit->setObjectName(QStringLiteral("cmdEsc"));
    exit->setAutoDefault(true);
    buttons->addWidget(upgradeButton);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    m_file = new QLabel(status);
    m_file->setObjectName(QStringLiteral("StatusBar1_1"));
    status->addWidget(m_file, 1);
    // How the last UPGRADE ended.
    m_outcome = new QLabel(status);
    m_outcome->setObjectName(QStringLiteral("StatusBar1_2"));
    m_outcome->setText(m_upgrade.outcome());
    status->addWidget(m_outcome, 1);
    layout->addWidget(status);

    connect(upgradeButton, &QPushButton::clicked, this, &UpgradeWindow::runFirmwareUpgrade);
    connect(m_cancel, &QPushButton::clicked, &m_runProgress, &OperationProgress::requestCancel);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_upgrade, &FirmwareUpgrade::identificationChanged, this,
        &UpgradeWindow::showIdentification);
    connect(&m_runProgress, &OperationProgress::shown, this, [this](const QString &, int maximum) {
        m_progress->setRange(0, maximum);
        m_progress->setValue(0);
        m_progress->setVisible(true);
        m_cancel->setEnabled(true);
    });
    connect(&m_runProgress, &OperationProgress::changed, m_progress, &QProgressBar::setValue);
    connect(&m_upgrade, &FirmwareUpgrade::outcomeChanged, m_outcome, &QLabel::setText);
    showIdentification();
}

UpgradeWindow::~UpgradeWindow()
{
    m_upgrade.endPolling();
}

void UpgradeWindow::showFile(const QString &path)
{
    m_hexPath = path;
    m_file->setText(path);
}

void UpgradeWindow::hideProgress()
{
    m_progress->setVisible(false);
    m_cancel->setEnabled(false);
}

void UpgradeWindow::runFirmwareUpgrade()
{
    // Busy until the ending is told: no poll goes out under its box.
    BusyScope busy(m_upgrade.link().busy());
    const Outcome<UpgradeDone> done = m_upgrade.runFirmwareUpgrade(m_hexPath, m_runProgress);
    if (!done) {
        // Told while the bar still shows where the run stopped.
        showStopped(done.stopped());
        hideProgress();
        return;
    }
    hideProgress();
    m_prompt.message(done->message);
}

void UpgradeWindow::showStopped(const Stopped &stopped)
{
    if (stopped.message.isEmpty())
        return;
    MessageIcon icon = MessageIcon::None;
    QString title;
    switch (stopped.cause) {
    case StopCause::Cancelled:
        icon = MessageIcon::Exclamation;
        title = CommandCodec::warningTitle;
        break;
    case StopCause::InvalidInput:
        // A file that does not fit the part; an unknown part is told plainly.
        if (stopped.operation == hexLoadOperation()) {
            icon = MessageIcon::Critical;
            title = CommandCodec::errorTitle;
        }
        break;
    case StopCause::BoardSaidNo:
    case StopCause::FileError:
        break;
    default:
        // The link's causes: the block and why, or a start that never came.
        icon = MessageIcon::Critical;
        title = CommandCodec::errorTitle;
        break;
    }
    m_prompt.message(stopped.message, icon, title);
}

void UpgradeWindow::showIdentification()
{
    m_processor->setText(m_upgrade.processorName());
    m_firmware->setText(m_upgrade.firmwareVersion());
    m_revision->setText(m_upgrade.revision());
}

void UpgradeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_upgrade.beginPolling();
}

void UpgradeWindow::hideEvent(QHideEvent *event)
{
    // The window system hides a window it minimises: the window is still open,
    // so a running upgrade goes on and the polling with it.
    if (!event->spontaneous())
        m_upgrade.endPolling();
    QWidget::hideEvent(event);
}
