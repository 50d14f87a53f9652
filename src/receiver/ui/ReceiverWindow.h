#pragma once

#include "commands/CommandCodec.h"
#include "link/Outcome.h"
#include "receiver/SignalComparison.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ReceiverSession;
class BoardVerification;
class VerifyResultsDialog;
class Prompt;
class CommandActions;
class SignalPanel;
class SignalTrace;
struct TraceWindow;
enum class CaptureRefusal;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

// The receiver port's new port and speed as the options dialog chose them:
// button indexes 0..6, -1 when none is selected.
struct ReceiverPortChoice
{
    int portIndex = -1;
    int speedIndex = -1;
};

// What the receiver window needs from the rest of the tool.
struct ReceiverWindowServices
{
    ReceiverSession &session;
    Prompt &prompt;
    // SAVE, COMPARE and TEST run as the command buttons of the main window do.
    CommandActions &commands;
    // The options dialog for the receiver port, owned by the given window;
    // nothing when cancelled.
    std::function<std::optional<ReceiverPortChoice>(QWidget *owner)> chooseReceiverPort;
    // VERIFICA and VERIFICA TUTTI: the board transmits, the capture is judged.
    BoardVerification *verification = nullptr;
    // The write panel's texts: VERIFICA FRAME sends its frame as a test frame.
    std::function<CommandFields()> writePanelFields;
};

// frm07ReadCmdIr "RICEVITORE COMANDO IR": shows the receiver session (the
// commands the QMR/4 instrument captures, their drawing and comparison with a
// command file), tells the operator what it reports, and hands it what the
// operator types and asks. The workbench starts with the window and ends with
// it: creating it applies the stored port and settings, closing it stores
// them and closes the port.
class ReceiverWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int statusTimerMs = 4000;

    explicit ReceiverWindow(const ReceiverWindowServices &services, QWidget *parent = nullptr);
    ~ReceiverWindow() override;

    // READ IR COMMAND: opens the port (a failure shows NO COMM and the window
    // opens all the same) and shows the window.
    void openWorkbench();
    // The port reopened by itself on its adapter's return: NO COMM goes.
    void portReopened();
    // The table the last VERIFICA TUTTI ended with, while it is open.
    VerifyResultsDialog *verifyResults() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void followSession();
    // A box of the command or the zoom changed.
    void boxTyped();
    void openPort();
    void showLinkStatus(const QString &text);
    void showCommand();
    void showComparison();
    void showZoom();
    void packetStarted();
    void byteReceived(quint8 byte, int receivedCount);
    void showRawText();
    void captureCompleted();
    void captureRefused(CaptureRefusal refusal);
    void configurePort();
    void readTimeout();
    void writeTimeout();
    void saveCommand();
    void clearCommand();
    void enableCompare();
    void disableCompare();
    void overlapClicked();
    void clearSignal();
    void zoom();
    // The operator moved about the trace: the ZOOM fields take the window.
    void showTraceWindow(const TraceWindow &window);
    void exportImage();
    void exportSignal();
    void showNotSaved(const QString &error);
    void testCapturedCommand();
    void statusTimerFired();
    void setStatusIndicator(const QString &caption, const QColor &background);
    void redraw(int variant);
    void endWindow();
    // VERIFICA and VERIFICA TUTTI (ReceiverWindowVerify.cpp).
    QWidget *buildVerifyControls();
    QWidget *buildVerdictDisplay();
    std::optional<Tolerances> typedTolerances();
    void verifyCommand();
    void verifyAllCommands();
    // VERIFICA FRAME: the write panel's frame, sent as a test frame.
    void verifyWritePanelFrame();
    // VERIFICA CON FILE...: a stored command against a command file.
    void verifyAgainstFile();
    // The index typed for VERIFICA, or nothing (the refusal shown).
    std::optional<int> typedVerifyIndex();
    // False, the refusal shown, when TEST COMMAND would refuse the texts.
    bool testFieldsAccepted(const QString &carrier, const QString &frame);
    // Clears the verdict, runs the verify and shows its verdict or its stop.
    void runVerify(
        const Tolerances &tolerances, const std::function<Outcome<SignalVerdict>()> &verify);
    void showVerdict(const SignalVerdict &verdict);
    void clearVerdict();

    ReceiverWindowServices m_services;
    ReceiverSession &m_session;
    SignalPanel *m_panel = nullptr;
    std::unique_ptr<SignalTrace> m_trace;
    QLabel *m_captureIndicator = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_repeat = nullptr;
    QLineEdit *m_carrier = nullptr;
    QLineEdit *m_length = nullptr;
    QPlainTextEdit *m_frame = nullptr;
    QPlainTextEdit *m_raw = nullptr;
    QLabel *m_rawCount = nullptr;
    QLabel *m_linkStatus = nullptr;
    QCheckBox *m_autoTest = nullptr;
    QLineEdit *m_timeout = nullptr;
    QLineEdit *m_zoomX1 = nullptr;
    QLineEdit *m_zoomX2 = nullptr;
    QCheckBox *m_overlap = nullptr;
    QLabel *m_compareFile = nullptr;
    QLabel *m_decoded = nullptr;
    QTimer *m_statusTimer = nullptr;
    // txtRxCom's text: shown once a read's bytes are in, not byte by byte,
    // which would lay the text out again for every byte of a long packet.
    QString m_rawText;
    bool m_rawShowPending = false;
    // Set while the boxes are written to show the session.
    bool m_showingSession = false;
    bool m_ended = false;
    QLineEdit *m_verifyIndex = nullptr;
    QLineEdit *m_toleranceUs = nullptr;
    QLineEdit *m_tolerancePct = nullptr;
    QLineEdit *m_toleranceKHz = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_verdictReason = nullptr;
    QPointer<VerifyResultsDialog> m_verifyResults;
};
