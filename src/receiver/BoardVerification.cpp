#include "receiver/BoardVerification.h"

#include "commands/CommandCodec.h"
#include "commands/CommandMemory.h"
#include "commands/IrTransmission.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/OperationProgress.h"
#include "platform/SerialPort.h"
#include "receiver/ReceiverLink.h"

namespace {

const QString verifyOperation = QStringLiteral("verify");
// The receiver's wait for bytes is sliced so that windows keep painting.
constexpr int waitSliceMs = 30;

QString stoppedAt(int index)
{
    return index > 0 ? QStringLiteral("Verifica interrotta al comando %1").arg(index)
                     : QStringLiteral("Verifica interrotta al test");
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString verifyStoppedText(int index, int total, const QString &cause)
{
    return QStringLiteral("interrotta al comando %1 di %2: %3").arg(index).arg(total).arg(cause);
}

QString verifyEntriesCsv(const QList<VerifyEntry> &entries, const QString &stopped)
{
    QString csv = QStringLiteral("indice,nome,verdetto,motivo,tempo_ms\r\n");
    for (const VerifyEntry &e : entries) {
        csv += QStringLiteral("%1,%2,%3,%4,%5\r\n")
                   .arg(e.index)
                   .arg(csvField(e.name), e.verdict.word(), csvField(e.verdict.firstReason()))
                   .arg(e.elapsedMs);
    }
    if (!stopped.isEmpty())
        csv += QStringLiteral(",,%1,%2,\r\n").arg(verifyStoppedWord, csvField(stopped));
    return csv;
}

BoardVerification::BoardVerification(CommandMemory &memory, IrTransmission &transmission,
    ReceiverLink &receiver, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_memory(memory)
    , m_transmission(transmission)
    , m_receiver(receiver)
    , m_clock(clock)
{ }

int BoardVerification::capturePacketBytes(const QByteArray &frame)
{
    // The instrument sends the runs from the first mark to the last, a run
    // over 127 samples in several bytes.
    int bytes = 0;
    int run = 0;
    bool level = false;
    bool started = false;
    int pendingSpace = 0;
    const qsizetype samples = frame.size() * 8;
    for (qsizetype i = 0; i <= samples; ++i) {
        const bool on = i < samples && ((quint8(frame.at(i / 8)) >> (7 - i % 8)) & 1);
        if (i < samples && on == level) {
            ++run;
            continue;
        }
        if (level) {
            bytes += pendingSpace + (run + 126) / 127;
            pendingSpace = 0;
            started = true;
        } else if (started) {
            pendingSpace = (run + 126) / 127;
        }
        level = on;
        run = 1;
    }
    return bytes + packetOverhead;
}

int BoardVerification::captureWaitMs(int instrumentTimeoutMs, const QByteArray &frame) const
{
    const qint64 signalUs = frame.size() * 8 * qint64(IrFrame::sampleUs);
    const SerialSettings s = parseSerialSettings(m_receiver.port().settings());
    const qint64 baud = s.valid ? s.baud : 115200;
    const qint64 bits = qint64(capturePacketBytes(frame)) * (s.valid ? s.bitsPerCharacter() : 10);
    const qint64 wireUs = (bits * 1000000 + baud - 1) / baud;
    const qint64 waitMs = instrumentTimeoutMs + (signalUs + wireUs + 999) / 1000;
    // A loaded host or a USB adapter holds bytes back in proportion to the
    // wait as well as by a fixed latency: 20 % of it, at least the allowance.
    const qint64 marginMs = qMax<qint64>(allowanceMs, (waitMs * 20 + 99) / 100);
    return int(waitMs + marginMs);
}

Outcome<int> BoardVerification::prepare(const QString &operation, int index)
{
    if (!m_receiver.port().isOpen())
        return Stopped{operation, index, -1, StopCause::PortClosed,
            QStringLiteral("La porta del ricevitore QMR/4 non è aperta: nessuna verifica.")};
    if (!m_memory.link().port().isOpen())
        return Stopped{operation, index, -1, StopCause::PortClosed,
            QStringLiteral("La porta della scheda non è aperta: nessuna verifica.")};
    // Windows just shown paint now: a first paint is slow, and inside the
    // instrument's 100 ms it would count as its silence.
    if (Busy *busy = m_memory.busy())
        busy->pumpNow();
    // The time-out the instrument ends a command with sets the wait, and its
    // answer shows it is there before the board transmits anything.
    const std::optional<int> timeoutMs = m_receiver.readReceiverTimeout();
    if (!timeoutMs) {
        const bool closed = m_receiver.lastTimeoutAnswer() == ReceiverAnswer::PortClosed;
        return Stopped{operation, index, -1, closed ? StopCause::PortClosed : StopCause::NoAnswer,
            closed ? QStringLiteral("La porta del ricevitore QMR/4 si è chiusa.")
                   : QStringLiteral("Lo strumento QMR/4 non risponde.")};
    }
    return *timeoutMs;
}

void BoardVerification::dropStaleCapture()
{
    // What the instrument sent before this transmission is no capture of it.
    if (m_receiver.port().isOpen())
        m_receiver.port().readAll();
    m_receiver.clearCapture();
}

Outcome<DecodedCapture> BoardVerification::awaitCapture(
    const QString &operation, int index, quint32 since, int waitMs)
{
    std::optional<DecodedCapture> got;
    bool refused = false;
    const QMetaObject::Connection decoded = connect(
        &m_receiver, &ReceiverLink::captureDecoded, this, [&got](const DecodedCapture &c) {
            if (!got)
                got = c;
        });
    const QMetaObject::Connection refusal = connect(&m_receiver, &ReceiverLink::captureRefused,
        this, [&refused](CaptureRefusal) { refused = true; });
    SerialPort &port = m_receiver.port();
    bool closed = false;
    for (;;) {
        const quint32 elapsed = elapsedSince(m_clock.ms(), since);
        if (elapsed >= quint32(waitMs))
            break;
        port.waitForBytes(int(qMin<quint32>(quint32(waitMs) - elapsed, waitSliceMs)));
        if (!port.isOpen()) {
            closed = true;
            break;
        }
        m_receiver.pollReceiver();
        if (got || refused)
            break;
        if (Busy *busy = m_memory.busy())
            busy->pump();
    }
    disconnect(decoded);
    disconnect(refusal);
    if (got)
        return *got;
    if (closed)
        return Stopped{operation, index, -1, StopCause::PortClosed,
            QStringLiteral("La porta del ricevitore QMR/4 si è chiusa.")};
    if (refused)
        return Stopped{operation, index, -1, StopCause::Incomplete,
            QStringLiteral("Cattura illeggibile dallo strumento QMR/4.")};
    return Stopped{operation, index, -1, StopCause::NoAnswer,
        QStringLiteral("Nessuna cattura dallo strumento QMR/4 entro %1 ms.").arg(waitMs)};
}

SignalVerdict BoardVerification::judge(const Reference &reference, const DecodedCapture &capture)
{
    m_reference = IrFrame::toSignal(reference.frame, reference.carrierKHz * 1000);
    m_capture = capture;
    m_name = reference.name;
    const IrSignal captured = IrFrame::toSignal(capture.frame, capture.carrierKHz * 1000);
    return SignalComparison::compare(m_reference, captured, m_tolerances);
}

Outcome<SignalVerdict> BoardVerification::verifyStored(int index)
{
    if (index < CommandCodec::firstIndex || index > CommandCodec::lastIndex)
        return Stopped{
            verifyOperation, index, -1, StopCause::InvalidInput, CommandCodec::Message::indexError};
    BusyScope busy(m_memory.busy());
    const Outcome<int> timeoutMs = prepare(verifyOperation, index);
    if (!timeoutMs)
        return timeoutMs.stopped();
    return verifyOne(index, std::nullopt, *timeoutMs);
}

Outcome<SignalVerdict> BoardVerification::verifyStored(
    int index, int carrierKHz, const QByteArray &frame)
{
    if (index < CommandCodec::firstIndex || index > CommandCodec::lastIndex)
        return Stopped{
            verifyOperation, index, -1, StopCause::InvalidInput, CommandCodec::Message::indexError};
    BusyScope busy(m_memory.busy());
    const Outcome<int> timeoutMs = prepare(verifyOperation, index);
    if (!timeoutMs)
        return timeoutMs.stopped();
    return verifyOne(index, Reference{carrierKHz, frame, QString()}, *timeoutMs);
}

Outcome<SignalVerdict> BoardVerification::verifyOne(
    int index, const std::optional<Reference> &given, int instrumentTimeoutMs)
{
    const auto tooLong = [&](const QByteArray &frame) -> std::optional<Stopped> {
        if (capturePacketBytes(frame) < ReceiverLink::captureLimit)
            return std::nullopt;
        return Stopped{verifyOperation, index, -1, StopCause::InvalidInput,
            QStringLiteral(
                "Il riferimento è più lungo di quanto lo strumento QMR/4 può catturare.")};
    };
    if (given) {
        if (const auto stop = tooLong(given->frame))
            return *stop;
    }
    m_capture.reset();
    dropStaleCapture();
    const Outcome<Done> sent = m_transmission.sendOneCommand(index);
    if (!sent)
        return Stopped{verifyOperation, index, -1, sent.stopped().cause,
            stoppedMessage(stoppedAt(index), sent.stopped().cause)};
    const quint32 since = m_clock.ms();

    // The stored command is read back while the instrument listens: the
    // board link is free during the capture.
    Reference reference;
    if (given) {
        reference = *given;
    } else {
        const Outcome<IrCommand> stored = m_memory.readCommand(index);
        if (!stored) {
            Stopped stop = stored.stopped();
            stop.operation = verifyOperation;
            if (stop.cause == StopCause::BoardSaidNo)
                stop.message = QStringLiteral("Comando %1 non presente in memoria").arg(index);
            else if (stop.message.isEmpty())
                stop.message = stoppedMessage(stoppedAt(index), stop.cause);
            return stop;
        }
        reference = Reference{stored->carrierKHz, stored->frame, stored->name};
        if (const auto stop = tooLong(reference.frame))
            return *stop;
    }
    const Outcome<DecodedCapture> capture = awaitCapture(
        verifyOperation, index, since, captureWaitMs(instrumentTimeoutMs, reference.frame));
    if (!capture)
        return capture.stopped();
    return judge(reference, *capture);
}

Outcome<SignalVerdict> BoardVerification::verifyFrame(
    int carrierKHz, const QByteArray &frame, OperationProgress &progress)
{
    const QString operation = QStringLiteral("verify test");
    if (carrierKHz < 1 || carrierKHz > 255)
        return Stopped{
            operation, -1, -1, StopCause::InvalidInput, CommandCodec::Message::carrierError};
    if (frame.isEmpty() || frame.size() > CommandCodec::maxFrameLength)
        return Stopped{
            operation, -1, -1, StopCause::InvalidInput, CommandCodec::Message::frameError};
    if (capturePacketBytes(frame) >= ReceiverLink::captureLimit)
        return Stopped{operation, -1, -1, StopCause::InvalidInput,
            QStringLiteral(
                "Il riferimento è più lungo di quanto lo strumento QMR/4 può catturare.")};
    BusyScope busy(m_memory.busy());
    const Outcome<int> timeoutMs = prepare(operation, -1);
    if (!timeoutMs)
        return timeoutMs.stopped();
    m_capture.reset();
    dropStaleCapture();
    const Outcome<Done> sent = m_transmission.testCommand(carrierKHz, frame, progress);
    if (!sent)
        return sent.stopped();
    const quint32 since = m_clock.ms();
    const Outcome<DecodedCapture> capture
        = awaitCapture(operation, -1, since, captureWaitMs(*timeoutMs, frame));
    if (!capture)
        return capture.stopped();
    return judge(Reference{carrierKHz, frame, QString()}, *capture);
}

Outcome<QList<VerifyEntry>> BoardVerification::verifyCommands(const QList<int> &indices,
    OperationProgress &progress, bool skipEmpty, const EntryObserver &verified)
{
    if (indices.isEmpty())
        return Stopped{verifyOperation, -1, -1, StopCause::InvalidInput,
            QStringLiteral("Nessun comando da verificare.")};
    for (int index : indices) {
        if (index < CommandCodec::firstIndex || index > CommandCodec::lastIndex)
            return Stopped{verifyOperation, index, -1, StopCause::InvalidInput,
                CommandCodec::Message::indexError};
    }
    BusyScope busy(m_memory.busy());
    const Outcome<int> timeoutMs = prepare(verifyOperation, indices.first());
    if (!timeoutMs)
        return timeoutMs.stopped();
    ProgressScope scope(
        progress, m_memory.busy(), QStringLiteral("Verifica comandi"), int(indices.size()));
    QList<VerifyEntry> entries;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        const int index = indices.at(i);
        if (scope.cancelled())
            return Stopped{verifyOperation, index, -1, StopCause::Cancelled,
                QStringLiteral("Verifica interrotta dall'operatore prima del comando %1")
                    .arg(index)};
        const quint32 start = m_clock.ms();
        const Outcome<SignalVerdict> verdict = verifyOne(index, std::nullopt, *timeoutMs);
        if (!verdict) {
            if (skipEmpty && verdict.stopped().cause == StopCause::BoardSaidNo) {
                scope.advance(int(i + 1));
                continue;
            }
            return verdict.stopped();
        }
        const VerifyEntry entry{index, m_name, *verdict, qint64(elapsedSince(m_clock.ms(), start))};
        entries.append(entry);
        if (verified)
            verified(entry);
        scope.advance(int(i + 1));
    }
    return entries;
}

Outcome<QList<VerifyEntry>> BoardVerification::verifyAll(
    OperationProgress &progress, const EntryObserver &verified)
{
    QList<int> all;
    for (int i = CommandCodec::firstIndex; i <= CommandCodec::lastIndex; ++i)
        all.append(i);
    return verifyCommands(all, progress, true, verified);
}
