// VERIFICA and VERIFICA TUTTI in the receiver window: the board transmits a
// stored command (or the write panel's frame as a test frame), the QMR/4
// captures it and the verdict shows beside the trace, and the stretch where
// the signals diverge is shaded on it.

#include "commands/CommandCodec.h"
#include "commands/ui/CommandActions.h"
#include "platform/Prompt.h"
#include "receiver/BoardVerification.h"
#include "receiver/ReceiverSession.h"
#include "receiver/ui/ReceiverWindow.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"
#include "receiver/ui/VerifyResultsDialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QWidget *ReceiverWindow::buildVerifyControls()
{
    auto *frame = new QGroupBox(QStringLiteral(" VERIFICA "), this);
    frame->setObjectName(QStringLiteral("frmVerify"));
    auto *layout = new QVBoxLayout(frame);
    auto *form = new QFormLayout;
    m_verifyIndex = new QLineEdit(frame);
    m_verifyIndex->setObjectName(QStringLiteral("txtVerifyIndex"));
    m_verifyIndex->setText(QStringLiteral("1"));
    m_toleranceUs = new QLineEdit(frame);
    m_toleranceUs->setObjectName(QStringLiteral("txtToleranceUs"));
    m_tolerancePct = new QLineEdit(frame);
    m_tolerancePct->setObjectName(QStringLiteral("txtTolerancePct"));
    m_toleranceKHz = new QLineEdit(frame);
    m_toleranceKHz->setObjectName(QStringLiteral("txtToleranceKHz"));
    const Tolerances stored = Tolerances::load(m_session.settings());
    m_toleranceUs->setText(QString::number(stored.us));
    m_tolerancePct->setText(QString::number(stored.percent));
    m_toleranceKHz->setText(QString::number(stored.carrierKHz));
    const auto buddy = [frame](const QString &caption, QWidget *field) {
        auto *l = new QLabel(caption, frame);
        l->setBuddy(field);
        return l;
    };
    form->addRow(buddy(QStringLiteral("N° COMANDO (1-128)"), m_verifyIndex), m_verifyIndex);
    form->addRow(buddy(QStringLiteral("TOLLERANZA (us)"), m_toleranceUs), m_toleranceUs);
    form->addRow(buddy(QStringLiteral("TOLLERANZA (%)"), m_tolerancePct), m_tolerancePct);
    form->addRow(
        buddy(QStringLiteral("TOLLERANZA PORTANTE (kHz)"), m_toleranceKHz), m_toleranceKHz);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    auto *verify = new QPushButton(QStringLiteral("VERIFICA"), frame);
    verify->setObjectName(QStringLiteral("cmdVerify"));
    verify->setAutoDefault(true);
    auto *verifyAll = new QPushButton(QStringLiteral("VERIFICA TUTTI"), frame);
    verifyAll->setObjectName(QStringLiteral("cmdVerifyAll"));
    verifyAll->setAutoDefault(true);
    buttons->addWidget(verify);
    buttons->addWidget(verifyAll);
    layout->addLayout(buttons);
    auto *references = new QHBoxLayout;
    auto *verifyFrame = new QPushButton(QStringLiteral("VERIFICA FRAME"), frame);
    verifyFrame->setObjectName(QStringLiteral("cmdVerifyFrame"));
    verifyFrame->setAutoDefault(true);
    verifyFrame->setToolTip(QStringLiteral("La scheda trasmette il frame del pannello WRITE come "
                                           "frame di prova"));
    auto *verifyFile = new QPushButton(QStringLiteral("VERIFICA CON FILE..."), frame);
    verifyFile->setObjectName(QStringLiteral("cmdVerifyFile"));
    verifyFile->setAutoDefault(true);
    verifyFile->setToolTip(QStringLiteral("La scheda trasmette il comando N° e la cattura è "
                                          "confrontata con un file comando"));
    references->addWidget(verifyFrame);
    references->addWidget(verifyFile);
    layout->addLayout(references);
    connect(verify, &QPushButton::clicked, this, &ReceiverWindow::verifyCommand);
    connect(verifyAll, &QPushButton::clicked, this, &ReceiverWindow::verifyAllCommands);
    connect(verifyFrame, &QPushButton::clicked, this, &ReceiverWindow::verifyWritePanelFrame);
    connect(verifyFile, &QPushButton::clicked, this, &ReceiverWindow::verifyAgainstFile);
    frame->setEnabled(m_services.verification != nullptr);
    return frame;
}

QWidget *ReceiverWindow::buildVerdictDisplay()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_verdict = new QLabel(box);
    m_verdict->setObjectName(QStringLiteral("lblVerdict"));
    m_verdict->setAlignment(Qt::AlignCenter);
    m_verdict->setAutoFillBackground(true);
    QFont big(QStringLiteral("Arial"), 32);
    big.setBold(true);
    m_verdict->setFont(big);
    m_verdict->setMinimumSize(180, 70);
    m_verdictReason = new QLabel(box);
    m_verdictReason->setObjectName(QStringLiteral("lblVerdictReason"));
    m_verdictReason->setWordWrap(true);
    m_verdictReason->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_verdictReason->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_verdictReason->setMaximumWidth(220);
    layout->addWidget(m_verdict);
    layout->addWidget(m_verdictReason, 1);
    box->setFixedWidth(220);
    return box;
}

VerifyResultsDialog *ReceiverWindow::verifyResults() const
{
    return m_verifyResults;
}

std::optional<Tolerances> ReceiverWindow::typedTolerances()
{
    const Tolerances::Parsed parsed = Tolerances::fromTexts(
        m_toleranceUs->text(), m_tolerancePct->text(), m_toleranceKHz->text());
    if (!parsed.tolerances) {
        m_services.prompt.message(
            parsed.error, MessageIcon::Exclamation, CommandCodec::warningTitle);
        return std::nullopt;
    }
    parsed.tolerances->save(m_session.settings());
    return parsed.tolerances;
}

void ReceiverWindow::clearVerdict()
{
    if (!m_verdict)
        return;
    m_verdict->clear();
    m_verdict->setPalette(palette());
    m_verdictReason->clear();
    m_panel->picture()->clearHighlight();
}

void ReceiverWindow::showVerdict(const SignalVerdict &verdict)
{
    m_verdict->setText(verdict.word());
    QPalette p = m_verdict->palette();
    p.setColor(QPalette::Window, verdict.pass ? QColor(0, 255, 0) : QColor(255, 0, 0));
    p.setColor(QPalette::WindowText, verdict.pass ? QColor(0, 0, 0) : QColor(255, 255, 255));
    m_verdict->setPalette(p);
    QStringList lines;
    if (!verdict.pass)
        lines << verdict.reasons;
    lines << verdict.notes;
    m_verdictReason->setText(lines.join(QLatin1Char('\n')));

    // The trace's time starts at the capture's first mark, as the verdict's.
    if (const auto stretch = verdict.differingStretchUs())
        m_panel->picture()->setHighlightTime(stretch->first / 1000.0, stretch->second / 1000.0);
}

std::optional<int> ReceiverWindow::typedVerifyIndex()
{
    int index = 0;
    if (!CommandCodec::parseIndex(m_verifyIndex->text(), &index)) {
        m_services.prompt.message(CommandCodec::Message::indexError, MessageIcon::Exclamation,
            CommandCodec::warningTitle);
        return std::nullopt;
    }
    return index;
}

bool ReceiverWindow::testFieldsAccepted(const QString &carrier, const QString &frame)
{
    // The checks TEST COMMAND makes, so nothing is sent that it would refuse.
    const QString refusal = CommandCodec::validateTestFields(carrier, frame);
    if (refusal.isEmpty())
        return true;
    m_services.prompt.message(refusal, MessageIcon::Exclamation, CommandCodec::warningTitle);
    return false;
}

void ReceiverWindow::runVerify(
    const Tolerances &tolerances, const std::function<Outcome<SignalVerdict>()> &verify)
{
    clearVerdict();
    m_services.verification->setTolerances(tolerances);
    const Outcome<SignalVerdict> verdict = verify();
    if (!verdict) {
        m_services.prompt.message(
            verdict.stopped().message, MessageIcon::Exclamation, CommandCodec::warningTitle);
        return;
    }
    showVerdict(*verdict);
}

void ReceiverWindow::verifyCommand()
{
    if (!m_services.verification)
        return;
    const std::optional<int> index = typedVerifyIndex();
    if (!index)
        return;
    const std::optional<Tolerances> tolerances = typedTolerances();
    if (!tolerances)
        return;
    runVerify(*tolerances, [this, index] { return m_services.verification->verifyStored(*index); });
}

void ReceiverWindow::verifyWritePanelFrame()
{
    if (!m_services.verification || !m_services.writePanelFields)
        return;
    const CommandFields fields = m_services.writePanelFields();
    if (!testFieldsAccepted(fields.carrier, fields.frame))
        return;
    const std::optional<Tolerances> tolerances = typedTolerances();
    if (!tolerances)
        return;
    runVerify(*tolerances, [this, &fields] {
        return m_services.verification->verifyFrame(CommandCodec::carrierValue(fields.carrier),
            CommandCodec::frameBytes(fields.frame), m_services.commands.progress());
    });
}

void ReceiverWindow::verifyAgainstFile()
{
    if (!m_services.verification)
        return;
    const std::optional<int> index = typedVerifyIndex();
    if (!index)
        return;
    const std::optional<Tolerances> tolerances = typedTolerances();
    if (!tolerances)
        return;
    const std::optional<SingleCommandFile> file = m_services.commands.importSingleCommand();
    if (!file)
        return;
    const QString carrier = file->carrier.value_or(QString());
    if (!testFieldsAccepted(carrier, file->frame))
        return;
    runVerify(*tolerances, [this, index, &carrier, &file] {
        return m_services.verification->verifyStored(
            *index, CommandCodec::carrierValue(carrier), CommandCodec::frameBytes(file->frame));
    });
}

void ReceiverWindow::verifyAllCommands()
{
    if (!m_services.verification)
        return;
    const std::optional<Tolerances> tolerances = typedTolerances();
    if (!tolerances)
        return;
    clearVerdict();
    if (m_verifyResults)
        m_verifyResults->close();
    m_services.verification->setTolerances(*tolerances);
    QList<VerifyEntry> entries;
    const Outcome<QList<VerifyEntry>> all = m_services.verification->verifyAll(
        m_services.commands.progress(), [this, &entries](const VerifyEntry &entry) {
            entries.append(entry);
            showVerdict(entry.verdict);
        });
    // A stop other than Annulla is told; the table shows what was verified.
    if (!all && all.stopped().cause != StopCause::Cancelled)
        m_services.prompt.message(
            all.stopped().message, MessageIcon::Exclamation, CommandCodec::warningTitle);
    const QString stopped = all
        ? QString()
        : verifyStoppedText(all.stopped().index,
            CommandCodec::lastIndex - CommandCodec::firstIndex + 1, all.stopped().message);
    m_verifyResults = new VerifyResultsDialog(entries, m_services.prompt, stopped, this);
    m_verifyResults->show();
}
