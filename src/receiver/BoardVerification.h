#pragma once

#include "ir/IrSignal.h"
#include "link/Outcome.h"
#include "protocol/CaptureDecoder.h"
#include "receiver/SignalComparison.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class CommandMemory;
class IrTransmission;
class OperationProgress;
class ReceiverLink;

// One command's line in the table of a verify: which command, its verdict and
// how long its verify took.
struct VerifyEntry
{
    int index = 0; // 0 for a test frame
    QString name;
    SignalVerdict verdict;
    qint64 elapsedMs = 0;
};

// The table of a VERIFICA TUTTI as CSV: a heading line, then per command
// index, name, PASS or FAIL, the first reason (or how far off a PASS was) and
// the time in ms; fields with a comma, a quote or a line break are quoted.
// A verify that stopped part-way ends with a line that says so (`stopped`,
// from verifyStoppedText()), so a table never passes for a complete one.
QString verifyEntriesCsv(const QList<VerifyEntry> &entries, const QString &stopped = {});
// "interrotta al comando 31 di 128: <cause>".
QString verifyStoppedText(int index, int total, const QString &cause);
// The verdict word of that line.
inline const QString verifyStoppedWord = QStringLiteral("INTERROTTA");

// The closed loop: the board transmits, the QMR/4 captures what it heard, and
// the capture is compared with what the board was meant to send. Nothing is
// asked of the operator and nothing is shown; the windows and the command line
// tell the verdict.
//
// The wait for a capture is what the instrument needs and no more: its
// end-of-command time-out, the signal's own length and the capture packet's
// time on the receiver's wire, counted from the board's answer to the
// transmit request, plus a small allowance for the board starting its emitter
// and the system delivering the bytes.
class BoardVerification : public QObject
{
    Q_OBJECT
public:
    // The board's start of its emitter and the system's delivery of bytes.
    static constexpr int allowanceMs = 50;
    // Bytes of a capture packet after its runs: fill, count, carrier, "END".
    static constexpr int packetOverhead = 7;

    using EntryObserver = std::function<void(const VerifyEntry &entry)>;

    BoardVerification(CommandMemory &memory, IrTransmission &transmission, ReceiverLink &receiver,
        Clock &clock, QObject *parent = nullptr);

    const Tolerances &tolerances() const { return m_tolerances; }
    void setTolerances(const Tolerances &tolerances) { m_tolerances = tolerances; }

    // The board transmits stored command `index` (1..128); its capture is
    // compared with the command read back from the board while the
    // instrument listens. BoardSaidNo when the slot is empty.
    Outcome<SignalVerdict> verifyStored(int index);
    // The same against a reference of one's own (a command file's carrier
    // and frame).
    Outcome<SignalVerdict> verifyStored(int index, int carrierKHz, const QByteArray &frame);
    // The board transmits a frame as a test frame; its capture is compared
    // with the frame.
    Outcome<SignalVerdict> verifyFrame(
        int carrierKHz, const QByteArray &frame, OperationProgress &progress);

    // Each index in turn, the entries handed to `verified` as they come.
    // Annulla stops it between two commands. With `skipEmpty`, empty slots
    // are left out (VERIFICA TUTTI); otherwise an empty slot stops it.
    Outcome<QList<VerifyEntry>> verifyCommands(const QList<int> &indices,
        OperationProgress &progress, bool skipEmpty, const EntryObserver &verified = {});
    // Every stored command, 1 to 128.
    Outcome<QList<VerifyEntry>> verifyAll(
        OperationProgress &progress, const EntryObserver &verified = {});

    // The longest wait for the capture of `frame` after the board answered.
    int captureWaitMs(int instrumentTimeoutMs, const QByteArray &frame) const;
    // Bytes of the capture packet the instrument sends for `frame`.
    static int capturePacketBytes(const QByteArray &frame);

    // What the last verify compared: the reference, the capture and, for a
    // stored command, its name.
    const IrSignal &lastReference() const { return m_reference; }
    const std::optional<DecodedCapture> &lastCapture() const { return m_capture; }
    const QString &lastName() const { return m_name; }

private:
    struct Reference
    {
        int carrierKHz = 0;
        QByteArray frame;
        QString name;
    };
    // A stored command, with the instrument's time-out already read.
    Outcome<SignalVerdict> verifyOne(
        int index, const std::optional<Reference> &given, int instrumentTimeoutMs);
    // Checks made before anything is transmitted; the instrument's time-out.
    Outcome<int> prepare(const QString &operation, int index);
    Outcome<DecodedCapture> awaitCapture(
        const QString &operation, int index, quint32 since, int waitMs);
    SignalVerdict judge(const Reference &reference, const DecodedCapture &capture);
    void dropStaleCapture();

    CommandMemory &m_memory;
    IrTransmission &m_transmission;
    ReceiverLink &m_receiver;
    Clock &m_clock;
    Tolerances m_tolerances;
    IrSignal m_reference;
    std::optional<DecodedCapture> m_capture;
    QString m_name;
};
