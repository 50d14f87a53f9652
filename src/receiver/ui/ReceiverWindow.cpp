#include "receiver/ui/ReceiverWindow.h"

#include "commands/CommandCodec.h"
#include "commands/CommandFiles.h"
#include "commands/ui/CommandActions.h"
#include "link/PortControl.h"
#include "platform/OutputFile.h"
#include "platform/Prompt.h"
#include "platform/SerialPort.h"
#include "platform/WindowFront.h"
#include "receiver/ReceiverSession.h"
#include "receiver/SignalTrace.h"
#include "receiver/SignalTraceExport.h"
#include "receiver/ui/SignalPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString noComm = QStringLiteral("NO COMM");
const QColor red(255, 0, 0);
const QColor green(0, 255, 0);

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(true);
    return b;
}

QLabel *label(const QString &caption, QWidget *parent, const QString &name = QString())
{
    auto *l = new QLabel(caption, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QLineEdit *lineEdit(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The text of a box as the session should hold it; nothing when it already does.
void setTextOf(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

void setTextOf(QPlainTextEdit *edit, const QString &text)
{
    if (edit->toPlainText() != text)
        edit->setPlainText(text);
}

QPlainTextEdit *textBox(const QString &name, QWidget *parent)
{
    auto *t = new QPlainTextEdit(parent);
    t->setObjectName(name);
    t->setWordWrapMode(QTextOption::WrapAnywhere);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t->setTabChangesFocus(true);
    return t;
}

} // namespace

ReceiverWindow::ReceiverWindow(const ReceiverWindowServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_services(services)
    , m_session(services.session)
{
    setObjectName(QStringLiteral("frm07ReadCmdIr"));
    setWindowTitle(QStringLiteral("RICEVITORE COMANDO IR"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    followSession();
    // Window start: a fresh workbench with the stored port and settings; the
    // port stays closed.
    m_session.startWorkbench();
}

ReceiverWindow::~ReceiverWindow()
{
    endWindow();
}

void ReceiverWindow::buildControls()
{
    auto *layout = new QGridLayout(this);

    // The command as captured, and what the operator adds to it.
    auto *fields = new QGridLayout;
    m_name = lineEdit(QStringLiteral("txtNameRxIr"), this);
    m_repeat = lineEdit(QStringLiteral("txtRepeatRxIr"), this);
    m_repeat->setText(QStringLiteral("0"));
    m_carrier = lineEdit(QStringLiteral("txtFreqRxIr"), this);
    m_carrier->setEnabled(false);
    m_length = lineEdit(QStringLiteral("txtLenRxIr"), this);
    m_length->setEnabled(false);
    fields->addWidget(label(QStringLiteral("NOME COMANDO (max 15 chars)"), this), 0, 0);
    fields->addWidget(m_name, 1, 0);
    fields->addWidget(label(QStringLiteral("REPEAT COMMAND (mS)"), this), 0, 1);
    fields->addWidget(m_repeat, 1, 1);
    fields->addWidget(label(QStringLiteral("PORTANTE (KHz)"), this), 0, 2);
    fields->addWidget(m_carrier, 1, 2);
    fields->addWidget(label(QStringLiteral("LUNGHEZZA FRAME"), this), 0, 3);
    fields->addWidget(m_length, 1, 3);
    fields->addWidget(label(QStringLiteral("DATA FRAME"), this), 2, 0);
    fields->addWidget(
        label(QStringLiteral("(formato HEX. 2 cifre x dato es/ 00, B5, 09, ...)"), this), 2, 1, 1,
        3);
    m_frame = textBox(QStringLiteral("txtFrameRxIr"), this);
    m_frame->setMaximumHeight(90);
    fields->addWidget(m_frame, 3, 0, 1, 4);
    // The raw bytes are filled but never shown.
    auto *rawLabel = label(QStringLiteral("DATA RX"), this, QStringLiteral("lblDataRx"));
    m_rawCount = label(QStringLiteral("0"), this, QStringLiteral("lblLenDataRx"));
    m_raw = textBox(QStringLiteral("txtRxCom"), this);
    for (QWidget *w : {static_cast<QWidget *>(rawLabel), static_cast<QWidget *>(m_rawCount),
             static_cast<QWidget *>(m_raw)})
        w->hide();
    fields->addWidget(rawLabel, 4, 0);
    fields->addWidget(m_rawCount, 4, 1);
    fields->addWidget(m_raw, 5, 0, 1, 4);
    // What the capture decodes as, beside the frame it comes from; the
    // keyboard reaches it to copy the code.
    m_decoded = label(QString(), this, QStringLiteral("lblDecoded"));
    m_decoded->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_decoded->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_decoded->setFocusPolicy(Qt::StrongFocus);
    fields->addWidget(m_decoded, 6, 0, 1, 4);
    layout->addLayout(fields, 0, 0);

    // Status, link and the instrument's time-out.
    auto *side = new QVBoxLayout;
    m_captureIndicator = label(QString(), this, QStringLiteral("lblStatusQmr4Ir"));
    m_captureIndicator->setAlignment(Qt::AlignCenter);
    m_captureIndicator->setAutoFillBackground(true);
    QFont statusFont(QStringLiteral("Arial"), 18);
    statusFont.setBold(true);
    m_captureIndicator->setFont(statusFont);
    m_captureIndicator->setMinimumHeight(40);
    side->addWidget(m_captureIndicator);
    side->addWidget(label(QStringLiteral("STATUS COM QMR/4 IR"), this, QStringLiteral("lblCom")));
    m_linkStatus = label(QString(), this, QStringLiteral("lblErrCom"));
    m_linkStatus->setStyleSheet(
        QStringLiteral("QLabel { color: rgb(255, 0, 0); background-color: rgb(224, 224, 224); }"));
    m_linkStatus->setMinimumHeight(22);
    side->addWidget(m_linkStatus);
    m_autoTest = new QCheckBox(QStringLiteral("ENABLE INVIO AUTOMATICO COMMAND TEST"), this);
    m_autoTest->setObjectName(QStringLiteral("chkEnableTest"));
    side->addWidget(m_autoTest);

    auto *timeoutFrame = new QGroupBox(QStringLiteral(" TIME OUT FINE LETTURA COMANDO IR "), this);
    timeoutFrame->setObjectName(QStringLiteral("frmTimeOut"));
    auto *timeoutLayout = new QHBoxLayout(timeoutFrame);
    m_timeout = lineEdit(QStringLiteral("txtTimeOut"), timeoutFrame);
    timeoutLayout->addWidget(m_timeout);
    timeoutLayout->addWidget(
        label(QStringLiteral("mSec"), timeoutFrame, QStringLiteral("lblTimeOut")));
    QPushButton *read = button(QStringLiteral("cmdRd"), QStringLiteral("READ"), timeoutFrame);
    QPushButton *write = button(QStringLiteral("cmdWr"), QStringLiteral("WRITE"), timeoutFrame);
    timeoutLayout->addWidget(read);
    timeoutLayout->addWidget(write);
    side->addWidget(timeoutFrame);
    side->addWidget(buildVerifyControls());

    QPushButton *config = button(QStringLiteral("cmdCfgCom"), QStringLiteral("CONFIG COM"), this);
    QPushButton *save
        = button(QStringLiteral("cmdSaveCmdIr"), QStringLiteral("SAVE COMMAND"), this);
    QPushButton *clear = button(QStringLiteral("cmdClear"), QStringLiteral("CLEAR COMMAND"), this);
    QPushButton *test = button(QStringLiteral("cmdTest"), QStringLiteral("TEST COMMAND"), this);
    QPushButton *exit = button(QStringLiteral("cmdEsc"), QStringLiteral("EXIT"), this);
    for (QPushButton *b : {config, save, clear, test, exit})
        side->addWidget(b);
    side->addStretch();
    layout->addLayout(side, 0, 1, 2, 1);

    // The drawing, its zoom and the comparison.
    auto *signal = new QVBoxLayout;
    signal->addWidget(label(QStringLiteral("SEGNALE IR"), this, QStringLiteral("lblSignal")));
    m_panel = new SignalPanel(this);
    // The verdict of a verify in large letters beside the trace.
    auto *traceRow = new QHBoxLayout;
    traceRow->addWidget(m_panel, 1);
    traceRow->addWidget(buildVerdictDisplay());
    signal->addLayout(traceRow, 1);
    auto *controls = new QHBoxLayout;
    auto *zoomFrame = new QGroupBox(QStringLiteral(" ZOOM "), this);
    zoomFrame->setObjectName(QStringLiteral("frmZoom"));
    auto *zoomLayout = new QGridLayout(zoomFrame);
    m_zoomX1 = lineEdit(QStringLiteral("txtX1"), zoomFrame);
    m_zoomX2 = lineEdit(QStringLiteral("txtX2"), zoomFrame);
    m_zoomX1->setText(QStringLiteral("0"));
    m_zoomX2->setText(QStringLiteral("0"));
    zoomLayout->addWidget(
        label(QStringLiteral("X1 (mSec)"), zoomFrame, QStringLiteral("lblX1")), 0, 0);
    zoomLayout->addWidget(m_zoomX1, 0, 1);
    zoomLayout->addWidget(
        label(QStringLiteral("X2 (mSec)"), zoomFrame, QStringLiteral("lblX2")), 1, 0);
    zoomLayout->addWidget(m_zoomX2, 1, 1);
    zoomLayout->addWidget(label(QStringLiteral("X1 e X2 = 0 --> View all signal"), zoomFrame,
                              QStringLiteral("lblNoteZoom")),
        2, 0, 1, 2);
    QPushButton *zoomButton = button(QStringLiteral("cmdZoom"), QStringLiteral("ZOOM"), zoomFrame);
    zoomLayout->addWidget(zoomButton, 0, 2, 2, 1);
    controls->addWidget(zoomFrame);

    auto *compare = new QGridLayout;
    QPushButton *enableCompare
        = button(QStringLiteral("cmdEnableCompare"), QStringLiteral("ENABLE COMPARE"), this);
    QPushButton *disableCompare
        = button(QStringLiteral("cmdDisableCompare"), QStringLiteral("DISABLE COMPARE"), this);
    QPushButton *clearSignal
        = button(QStringLiteral("cmdClrSignal"), QStringLiteral("CLEAR"), this);
    m_overlap = new QCheckBox(QStringLiteral("OVERLAP COMPARE"), this);
    m_overlap->setObjectName(QStringLiteral("chkOverlap"));
    m_overlap->setChecked(true);
    m_overlap->hide();
    m_compareFile = label(QString(), this, QStringLiteral("lblFileCompare"));
    m_compareFile->setStyleSheet(QStringLiteral("QLabel { color: rgb(0, 0, 255); }"));
    compare->addWidget(enableCompare, 0, 0);
    compare->addWidget(disableCompare, 0, 1);
    compare->addWidget(clearSignal, 0, 2);
    compare->addWidget(m_overlap, 1, 0);
    compare->addWidget(m_compareFile, 1, 1, 1, 2);
    controls->addLayout(compare, 1);
    signal->addLayout(controls);
    layout->addLayout(signal, 1, 0);
    layout->setRowStretch(1, 1);

    m_trace = std::make_unique<SignalTrace>(*m_panel);

    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("Timer1"));
    m_statusTimer->setSingleShot(true);
    m_statusTimer->setInterval(statusTimerMs);
    connect(m_statusTimer, &QTimer::timeout, this, &ReceiverWindow::statusTimerFired);

    connect(config, &QPushButton::clicked, this, &ReceiverWindow::configurePort);
    connect(read, &QPushButton::clicked, this, &ReceiverWindow::readTimeout);
    connect(write, &QPushButton::clicked, this, &ReceiverWindow::writeTimeout);
    connect(save, &QPushButton::clicked, this, &ReceiverWindow::saveCommand);
    connect(clear, &QPushButton::clicked, this, &ReceiverWindow::clearCommand);
    connect(test, &QPushButton::clicked, this, &ReceiverWindow::testCapturedCommand);
    connect(exit, &QPushButton::clicked, this, [this] {
        m_session.port().close();
        m_session.stopComparing();
        close();
    });
    connect(enableCompare, &QPushButton::clicked, this, &ReceiverWindow::enableCompare);
    connect(disableCompare, &QPushButton::clicked, this, &ReceiverWindow::disableCompare);
    connect(clearSignal, &QPushButton::clicked, this, &ReceiverWindow::clearSignal);
    connect(zoomButton, &QPushButton::clicked, this, &ReceiverWindow::zoom);
    connect(m_overlap, &QCheckBox::clicked, this, &ReceiverWindow::overlapClicked);
    connect(m_panel, &SignalPanel::windowRequested, this, &ReceiverWindow::showTraceWindow);
    connect(m_panel, &SignalPanel::exportImageRequested, this, &ReceiverWindow::exportImage);
    connect(m_panel, &SignalPanel::exportSignalRequested, this, &ReceiverWindow::exportSignal);
}

void ReceiverWindow::followSession()
{
    ReceiverSession &session = m_session;
    connect(&session, &ReceiverSession::linkStatus, this, &ReceiverWindow::showLinkStatus);
    connect(&session, &ReceiverSession::packetStarted, this, &ReceiverWindow::packetStarted);
    connect(&session, &ReceiverSession::byteReceived, this, &ReceiverWindow::byteReceived);
    connect(&session, &ReceiverSession::captureCompleted, this, &ReceiverWindow::captureCompleted);
    connect(&session, &ReceiverSession::captureRefused, this, &ReceiverWindow::captureRefused);
    connect(&session, &ReceiverSession::commandChanged, this, &ReceiverWindow::showCommand);
    connect(&session, &ReceiverSession::comparisonChanged, this, &ReceiverWindow::showComparison);
    connect(&session, &ReceiverSession::zoomChanged, this, &ReceiverWindow::showZoom);
    connect(&session.port(), &SerialPort::vanished, this, [this] { showLinkStatus(noComm); });

    // What the operator types is the command SAVE and TEST take, and the zoom
    // the picture shows. What the window writes into its boxes to show the
    // session is not typed: X1 shown before X2 would otherwise hand the
    // session the new X1 with the old X2.
    for (QLineEdit *box : {m_name, m_repeat, m_carrier, m_length, m_zoomX1, m_zoomX2})
        connect(box, &QLineEdit::textChanged, this, &ReceiverWindow::boxTyped);
    connect(m_frame, &QPlainTextEdit::textChanged, this, &ReceiverWindow::boxTyped);
}

void ReceiverWindow::boxTyped()
{
    if (m_showingSession)
        return;
    QObject *box = sender();
    if (box == m_name)
        m_session.setName(m_name->text());
    else if (box == m_repeat)
        m_session.setRepeatMs(m_repeat->text());
    else if (box == m_carrier)
        m_session.setCarrierKHz(m_carrier->text());
    else if (box == m_length)
        m_session.setFrameLength(m_length->text());
    else if (box == m_frame)
        m_session.setFrame(m_frame->toPlainText());
    else
        m_session.setZoom(m_zoomX1->text(), m_zoomX2->text());
}

void ReceiverWindow::openWorkbench()
{
    // Reopening a port that is open would drop what it holds and report a
    // failure of a port that works: the window only comes forward.
    if (!m_session.port().isOpen())
        openPort();
    showInFront(this);
}

void ReceiverWindow::openPort()
{
    SerialPort &port = m_session.port();
    // A packet begun on another opening never gets its missing bytes.
    m_session.restartCapture();
    if (openSerialPort(port, port.portNumber(), port.settings(), m_services.prompt)) {
        if (m_linkStatus->text() == noComm)
            m_linkStatus->clear();
    } else {
        m_linkStatus->setText(noComm);
    }
}

void ReceiverWindow::portReopened()
{
    if (m_linkStatus->text() == noComm)
        m_linkStatus->clear();
}

void ReceiverWindow::showLinkStatus(const QString &text)
{
    m_linkStatus->setText(text);
}

void ReceiverWindow::showCommand()
{
    const QScopedValueRollback showing(m_showingSession, true);
    const WorkbenchCommand &command = m_session.command();
    setTextOf(m_name, command.name);
    setTextOf(m_repeat, command.repeatMs);
    setTextOf(m_carrier, command.carrierKHz);
    setTextOf(m_length, command.frameLength);
    setTextOf(m_frame, command.frame);
    m_decoded->setText(m_session.decodedText());
}

void ReceiverWindow::showComparison()
{
    // chkOverlap keeps its value: the session takes it from its clicks.
    const bool comparing = m_session.isComparing();
    m_overlap->setVisible(comparing);
    if (comparing) {
        m_compareFile->setText(QStringLiteral("COMPARE with file ")
            + QFileInfo(m_session.referenceFileName()).fileName());
    } else {
        m_compareFile->clear();
    }
}

void ReceiverWindow::showZoom()
{
    const QScopedValueRollback showing(m_showingSession, true);
    setTextOf(m_zoomX1, m_session.zoomX1());
    setTextOf(m_zoomX2, m_session.zoomX2());
}

void ReceiverWindow::packetStarted()
{
    m_rawText.clear();
    m_raw->clear();
    m_rawCount->setText(QStringLiteral("0"));
    m_trace->clearSignalView();
    clearVerdict();
}

void ReceiverWindow::byteReceived(quint8 byte, int receivedCount)
{
    m_rawCount->setText(QString::number(receivedCount));
    m_rawText += QString::number(byte) + u' ';
    if (!m_rawShowPending) {
        m_rawShowPending = true;
        QTimer::singleShot(0, this, &ReceiverWindow::showRawText);
    }
}

void ReceiverWindow::showRawText()
{
    m_rawShowPending = false;
    m_raw->setPlainText(m_rawText);
}

void ReceiverWindow::captureCompleted()
{
    redraw(int(SignalTrace::Redraw::AfterCapture));
    // A capture while the timer runs starts its four seconds again.
    m_statusTimer->start();
    setStatusIndicator(QStringLiteral("READ COMMAND DISABLE"), red);
    if (m_autoTest->isChecked())
        testCapturedCommand();
}

void ReceiverWindow::captureRefused(CaptureRefusal refusal)
{
    m_services.prompt.message(refusal == CaptureRefusal::TooLong
            ? QStringLiteral("Errore! Comando troppo lungo")
            : QStringLiteral("Errore lettura comando"),
        MessageIcon::Critical, QStringLiteral("Error"));
}

void ReceiverWindow::statusTimerFired()
{
    setStatusIndicator(QStringLiteral("READ COMMAND ENABLE"), green);
}

void ReceiverWindow::setStatusIndicator(const QString &caption, const QColor &background)
{
    QPalette palette = m_captureIndicator->palette();
    palette.setColor(QPalette::Window, background);
    m_captureIndicator->setPalette(palette);
    m_captureIndicator->setText(caption);
}

void ReceiverWindow::redraw(int variant)
{
    m_trace->redrawSignals(SignalTrace::Redraw(variant), m_session.scene());
}

void ReceiverWindow::configurePort()
{
    if (!m_services.chooseReceiverPort)
        return;
    const std::optional<ReceiverPortChoice> choice = m_services.chooseReceiverPort(this);
    if (!choice)
        return;
    SerialPort &port = m_session.port();
    port.close();
    if (choice->speedIndex < 0 || choice->speedIndex >= speedTable().size()) {
        m_services.prompt.message(QStringLiteral("Errore nella configurazione della seriale"));
        return;
    }
    // A stored number outside COM1..COM7 has no button and stays as it is.
    if (choice->portIndex >= 0)
        port.setPortNumber(choice->portIndex + 1);
    port.setSettings(speedTable().at(choice->speedIndex));
    openPort();
}

void ReceiverWindow::readTimeout()
{
    if (const std::optional<int> ms = m_session.readReceiverTimeout())
        m_timeout->setText(QString::number(*ms));
}

void ReceiverWindow::writeTimeout()
{
    bool numeric = false;
    const double ms = CommandCodec::parseTypedNumber(m_timeout->text(), &numeric);
    if (!numeric || ms < 10 || ms > 2500) {
        m_services.prompt.message(
            QStringLiteral("Time Out Error. Imposta un valore tra 10 e 2500 mSec"),
            MessageIcon::Exclamation, QStringLiteral("Message Warning"));
        return;
    }
    m_session.writeReceiverTimeout(ms);
}

void ReceiverWindow::saveCommand()
{
    const QString fileName = m_services.prompt.saveFileName(
        QStringLiteral("Salva con mome"), CommandFiles::fileFilter());
    if (fileName.isEmpty())
        return;
    const WorkbenchCommand command = m_session.command();
    QString frame = command.frame;
    const bool written = m_services.commands.writeSingleCommandFile(
        fileName, command.name, command.repeatMs, command.carrierKHz, command.frameLength, frame);
    // An odd frame was written with a "0" appended: the command now has it too.
    if (written)
        m_session.setFrame(frame);
}

void ReceiverWindow::clearCommand()
{
    clearVerdict();
    m_session.clearCommand();
    m_rawText.clear();
    m_raw->clear();
    m_rawCount->setText(QStringLiteral("0"));
    m_trace->clearSignalView();
}

void ReceiverWindow::enableCompare()
{
    const QString fileName
        = m_services.prompt.openFileName(QStringLiteral("Apri"), CommandFiles::fileFilter());
    if (fileName.isEmpty())
        return;
    const std::optional<SingleCommandFile> file
        = m_services.commands.readSingleCommandFile(fileName);
    if (!file)
        return; // the reason was shown; the comparison stays as it was
    m_session.compareWith(file->frame, fileName);
    redraw(int(SignalTrace::Redraw::EnableCompare));
}

void ReceiverWindow::disableCompare()
{
    m_session.stopComparing();
    redraw(int(SignalTrace::Redraw::DisableCompare));
}

void ReceiverWindow::overlapClicked()
{
    m_session.setOverlap(m_overlap->isChecked());
    redraw(int(SignalTrace::Redraw::OverlapCompare));
}

void ReceiverWindow::clearSignal()
{
    m_session.stopComparing();
    m_session.resetZoom();
    m_trace->clearSignalView();
}

void ReceiverWindow::zoom()
{
    // A window before the signal's start would be drawn from its first
    // sample under the wrong times; an empty one would leave the grid under
    // the last zoom's times.
    QString refusal;
    switch (m_session.zoomLimits().kind) {
    case ZoomLimits::Kind::StartsBeforeSignal:
        refusal = QStringLiteral("Zoom Error. X1 deve essere 0 o più mSec");
        break;
    case ZoomLimits::Kind::Empty:
        refusal = QStringLiteral(
            "Zoom Error. X2 deve essere maggiore di X1 (X1 e X2 = 0 --> View all signal)");
        break;
    default:
        break;
    }
    if (!refusal.isEmpty()) {
        m_services.prompt.message(
            refusal, MessageIcon::Exclamation, QStringLiteral("Message Warning"));
        return;
    }
    redraw(int(SignalTrace::Redraw::Zoom));
}

void ReceiverWindow::showTraceWindow(const TraceWindow &window)
{
    if (traceview::showsWholeSignal(window))
        m_session.resetZoom();
    else
        m_session.setZoom(traceview::zoomText(window.x1Ms), traceview::zoomText(window.x2Ms));
    redraw(int(SignalTrace::Redraw::Zoom));
}

void ReceiverWindow::showNotSaved(const QString &error)
{
    m_services.prompt.message(
        QStringLiteral("Impossibile salvare il file: %1").arg(error), MessageIcon::Critical);
}

void ReceiverWindow::exportImage()
{
    const QString fileName = m_services.prompt.saveFileName(
        QStringLiteral("Esporta la vista"), QStringLiteral("Immagine PNG (*.png)|*.png"));
    if (fileName.isEmpty())
        return;
    OutputFile file(fileName);
    if (!file.open())
        return showNotSaved(file.errorString());
    // QImage tells no reason when its writer fails; the device's own error is
    // the reason, and the commit refuses what was written.
    if (!m_panel->viewImage().save(&file.device(), "PNG")) {
        file.cancel();
        return showNotSaved(
            QStringLiteral("%1: %2").arg(fileName, QStringLiteral("immagine non scritta")));
    }
    if (!file.commit())
        showNotSaved(file.errorString());
}

void ReceiverWindow::exportSignal()
{
    const QString fileName = m_services.prompt.saveFileName(
        QStringLiteral("Esporta il segnale"), QStringLiteral("File CSV (*.csv)|*.csv"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!OutputFile::writeWhole(fileName, signalCsv(m_session.frame()), &error))
        showNotSaved(error);
}

void ReceiverWindow::testCapturedCommand()
{
    const WorkbenchCommand command = m_session.command();
    QString frame = command.frame;
    QString length = command.frameLength;
    m_services.commands.testCommand(command.carrierKHz, frame, length);
    // The test put the frame's length in, and an odd frame got its "0".
    m_session.setFrameLength(length);
    m_session.setFrame(frame);
}

void ReceiverWindow::closeEvent(QCloseEvent *event)
{
    endWindow();
    event->accept();
}

void ReceiverWindow::endWindow()
{
    if (m_ended)
        return;
    m_ended = true;
    // The session outlives the window: nothing it says from here on is shown.
    disconnect(&m_session, nullptr, this, nullptr);
    m_session.endWorkbench();
}
