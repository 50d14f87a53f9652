#include "upgrade/FirmwareUpgrade.h"

#include "admin/BoardAdministration.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/OperationProgress.h"
#include "platform/SerialPort.h"
#include "protocol/AnswerBytes.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

namespace Sub = BootCommand;
constexpr int answerSize = BootCommand::answerSize;
// The timer only checks for the poll's answer; requests go out every 30 ms.
constexpr int tickMs = 5;
// A board's restart into its bootloader.
constexpr int restartMs = 200;

// The board keeps what was written so far and waits in its bootloader for
// a new run, which starts again from the first block.
const QString bootloaderWaits = QStringLiteral(
    " La scheda resta nel bootloader: premi UPGRADE per riscriverla dal primo blocco.");

Stopped upgradeStop(StopCause cause, int block, const QString &message)
{
    return Stopped{FirmwareUpgrade::upgradeOperation, -1, block, cause, message};
}

} // namespace

FirmwareUpgrade::FirmwareUpgrade(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    // The polls are sent from a timer and their answers taken as they come,
    // not asked: their answers reach the labels through here.
    m_link.registerDecoder(this, Function::Bootloader,
        [this](const QByteArray &answer) { return decode(answer, m_expectedSubCommand); });
    m_pollTimer.setInterval(tickMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &FirmwareUpgrade::pollTick);
}

FirmwareUpgrade::~FirmwareUpgrade()
{
    endPolling();
}

Decoded FirmwareUpgrade::decode(const QByteArray &answer, int expected)
{
    const AnswerBytes a(answer);
    const int sub = a.at(5);
    switch (sub) {
    case Sub::Version:
        m_firmwareVersion = bootloaderVersionText(a.at(6), a.at(7));
        emit identificationChanged();
        break;
    case Sub::Processor: {
        const ProcessorAnswer processor = ProcessorAnswer::parse(a.at(6), a.at(7));
        m_revision = QString::number(processor.revision);
        m_processorName = processor.name();
        emit identificationChanged();
        break;
    }
    case Sub::Block:
    case Sub::Start:
        break;
    default:
        if (std::find(std::begin(Sub::Quiet), std::end(Sub::Quiet), sub) == std::end(Sub::Quiet))
            return Decoded::Incomplete;
        break;
    }
    // A late answer to an earlier request shows what it says but does not
    // complete the request now outstanding.
    return sub == expected ? Decoded::Complete : Decoded::Incomplete;
}

Outcome<Done> FirmwareUpgrade::resetIntoBootloader()
{
    if (!m_link.port().isOpen())
        return Stopped{
            upgradeOperation, -1, -1, StopCause::PortClosed, faultText(StopCause::PortClosed)};
    // Nothing answers this. The request must have left at the port's own
    // speed, and the board have restarted, before the port switches to 57600.
    BusyScope busy(m_link.busy());
    const int resetBytes = sendSoftwareReset(m_link);
    m_link.pause(m_link.wireTimeMs(resetBytes) + restartMs);
    return Done{};
}

Reply FirmwareUpgrade::ask(int lengthFlags, const QByteArray &data, int timeoutMs)
{
    const int expected = quint8(data.at(0));
    m_expectedSubCommand = expected;
    return m_link.ask({Function::Bootloader, lengthFlags, data, answerSize, timeoutMs, false,
        [this, expected](const QByteArray &answer) { return decode(answer, expected); }});
}

Outcome<BootloaderIdentity> FirmwareUpgrade::identifyBootloader()
{
    BusyScope busy(m_link.busy());
    for (const int sub : {Sub::Version, Sub::Processor}) {
        const Reply reply = ask(LengthFlag::Read, QByteArray(1, char(sub)), pollTimeoutMs);
        if (!reply) {
            const StopCause cause = stopCauseOf(reply.outcome);
            return Stopped{identifyOperation, -1, -1, cause, faultText(cause)};
        }
    }
    return identity();
}

bool FirmwareUpgrade::reopenWith(const QString &settings)
{
    SerialPort &port = m_link.port();
    if (port.settings() == settings)
        return true;
    port.close();
    port.setSettings(settings);
    if (port.open())
        return true;
    emit portOpenFailed(QStringLiteral("Impossibile aprire la COM")
        + QString::number(port.portNumber()) + QStringLiteral("\r\n") + port.errorString());
    return false;
}

void FirmwareUpgrade::beginPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_rememberedSettings.clear();
    if (m_link.port().isOpen()) {
        m_rememberedSettings = m_link.port().settings();
        reopenWith(bootloaderSettings);
    }
    m_processorName.clear();
    m_revision.clear();
    m_firmwareVersion.clear();
    emit identificationChanged();
    m_pollTime = m_link.clock().ms();
    m_nextPoll = Sub::Version;
    m_pollOutstanding = false;
    m_pollTimer.start();
}

void FirmwareUpgrade::endPolling()
{
    if (!m_polling)
        return;
    if (m_running) {
        // The window closed during an upgrade: it stops before its next block
        // and the port gets its settings back once it has.
        if (m_runProgress)
            m_runProgress->requestCancel();
        m_endPollingAfterRun = true;
        return;
    }
    m_polling = false;
    m_pollTimer.stop();
    m_pollOutstanding = false;
    if (!m_rememberedSettings.isEmpty() && m_link.port().isOpen())
        reopenWith(m_rememberedSettings);
    m_rememberedSettings.clear();
}

void FirmwareUpgrade::send(int lengthFlags, const QByteArray &data)
{
    m_expectedSubCommand = data.isEmpty() ? 0 : quint8(data.at(0));
    m_link.sendRequest(m_link.selectedAddress(), lengthFlags, Function::Bootloader, data);
}

int FirmwareUpgrade::pollTimeout() const
{
    return pollTimeoutMs + (m_link.gatewayMode() ? BoardLink::gatewayExtraMs : 0);
}

// One check of the polling: an answer to the outstanding request, or the
// next request once 30 ms have passed. Nothing here waits, so the window's
// buttons work between two checks.
void FirmwareUpgrade::pollTick()
{
    Busy *busy = m_link.busy();
    if (m_running || (busy && busy->isBusy()))
        return;
    const quint32 now = m_link.clock().ms();
    const quint32 timeout = quint32(pollTimeout());
    if (m_pollOutstanding) {
        const WaitOutcome outcome = m_link.takeAnswer();
        if (outcome && elapsedSince(now, m_pollTime) < timeout)
            m_pollOutstanding = false;
        else if (elapsedSince(now, m_pollTime) >= timeout)
            m_pollOutstanding = false; // unanswered polls are not reported
        if (m_pollOutstanding)
            return;
    }
    if (elapsedSince(now, m_pollTime) < quint32(pollIntervalMs))
        return;
    m_pollTime = now;
    send(LengthFlag::Read, QByteArray(1, char(m_nextPoll)));
    m_pollOutstanding = m_link.port().isOpen();
    m_nextPoll = m_nextPoll == Sub::Version ? Sub::Processor : Sub::Version;
}

void FirmwareUpgrade::finishPoll()
{
    if (!m_pollOutstanding)
        return;
    m_pollOutstanding = false;
    const quint32 waited = elapsedSince(m_link.clock().ms(), m_pollTime);
    const quint32 timeout = quint32(pollTimeout());
    // The link adds the gateway's share to the wait itself.
    if (waited < timeout)
        m_link.waitAnswer(
            int(timeout - waited) - (m_link.gatewayMode() ? BoardLink::gatewayExtraMs : 0), false,
            answerSize);
}

void FirmwareUpgrade::bootKeepAlive(bool reset)
{
    if (reset) {
        m_keepAliveTime = 0;
        return;
    }
    const quint32 now = m_link.clock().ms();
    if (m_keepAliveTime != 0 && elapsedSince(now, m_keepAliveTime) < quint32(keepAliveMs))
        return;
    m_keepAliveTime = now == 0 ? 1 : now;
    send(LengthFlag::Read, QByteArray(1, char(Sub::Version)));
    m_link.waitAnswer(keepAliveMs, false, answerSize);
}

QString FirmwareUpgrade::faultText(StopCause cause)
{
    switch (cause) {
    case StopCause::NoAnswer:
        return QStringLiteral("nessuna risposta");
    case StopCause::BadCrc:
        return QStringLiteral("risposta con CRC errato");
    case StopCause::Refused:
        return QStringLiteral("comando rifiutato dalla scheda");
    case StopCause::Busy:
        return QStringLiteral("scheda occupata");
    case StopCause::Incomplete:
        return QStringLiteral("risposta incompleta");
    case StopCause::Unexpected:
        return QStringLiteral("risposta inattesa");
    case StopCause::PortClosed:
        return QStringLiteral("porta seriale chiusa");
    case StopCause::Cancelled:
    case StopCause::InvalidInput:
    case StopCause::BoardSaidNo:
    case StopCause::FileError:
        break;
    }
    return QString();
}

void FirmwareUpgrade::setOutcome(const QString &text)
{
    if (m_outcome == text)
        return;
    m_outcome = text;
    emit outcomeChanged(text);
}

Outcome<UpgradeDone> FirmwareUpgrade::runFirmwareUpgrade(
    const QString &hexPath, OperationProgress &progress)
{
    // Nothing is sent: there is no second run beside a running one, and no
    // image for a part the tool does not know.
    if (m_running)
        return upgradeStop(StopCause::InvalidInput, -1, QString());
    const ProcessorType *type = processorByName(m_processorName);
    if (!type)
        return upgradeStop(StopCause::InvalidInput, -1, QStringLiteral("ERRORE Tipo Processore"));
    BusyScope busy(m_link.busy());
    m_running = true;
    m_runProgress = &progress;
    setOutcome(QString());
    // The poll's answer must not be taken for the start's.
    finishPoll();
    Outcome<UpgradeDone> result = writeImage(*type, hexPath, progress);
    if (result)
        setOutcome(result->message);
    m_running = false;
    m_runProgress = nullptr;
    m_pollTime = m_link.clock().ms();
    if (m_endPollingAfterRun) {
        m_endPollingAfterRun = false;
        endPolling();
    }
    return result;
}

Outcome<UpgradeDone> FirmwareUpgrade::writeImage(
    const ProcessorType &type, const QString &hexPath, OperationProgress &progress)
{
    const int end = type.imageEndAddress;
    ProgressScope scope(progress, m_link.busy(), QStringLiteral("Upgrade Firmware"), end);

    // A block that did not come back verified: the run stops there.
    const auto stopAt = [this](int address, StopCause cause) {
        const QString stopped
            = QStringLiteral("Aggiornamento interrotto al blocco indirizzo %1: %2.")
                  .arg(address)
                  .arg(faultText(cause));
        setOutcome(stopped);
        return upgradeStop(cause, address, stopped + bootloaderWaits);
    };

    // Zeroed for each run; too large for the stack.
    auto image = std::make_unique<FirmwareImage>();
    image->fill(0);
    const HexTarget target{QString::fromLatin1(type.name), end, type.memoryEndAddress};
    const Outcome<Done> loaded
        = loadHexImage(hexPath, target, *image, [this](bool reset) { bootKeepAlive(reset); });
    if (!loaded)
        return loaded.stopped();

    QByteArray start(1, char(Sub::Start));
    start.append(char((*image)[0x801]));
    start.append(char((*image)[0x800]));
    if (const Reply reply = ask(LengthFlag::Write, start, writeTimeoutMs); !reply) {
        const StopCause cause = stopCauseOf(reply.outcome);
        const QString stopped
            = QStringLiteral("Aggiornamento non avviato: %1.").arg(faultText(cause));
        setOutcome(stopped);
        return upgradeStop(cause, -1, stopped + QStringLiteral(" Nessun blocco è stato scritto."));
    }

    int written = 0;
    for (int a = firstBlockAddress; a <= end; a += blockSize) {
        scope.advance(a);
        if (scope.cancelled()) {
            const QString stopped
                = QStringLiteral("Aggiornamento interrotto prima del blocco indirizzo %1.").arg(a);
            setOutcome(stopped);
            return upgradeStop(StopCause::Cancelled, a, stopped + bootloaderWaits);
        }
        QByteArray block(1, char(Sub::Block));
        block.append(char(a & 0xFF));
        block.append(char((a >> 8) & 0xFF));
        block.append(char((a >> 16) & 0xFF));
        block.append(reinterpret_cast<const char *>(image->data() + a), blockSize);
        const Reply reply = ask(LengthFlag::Write, block, writeTimeoutMs);
        if (!reply)
            return stopAt(a, stopCauseOf(reply.outcome));
        // Four header bytes, the sub-command, the result, the CRC: an answer
        // too short to carry the result verifies nothing.
        if (reply.answer.size() - 2 < 6)
            return stopAt(a, StopCause::Incomplete);
        if (AnswerBytes(reply.answer).at(6) != BootCommand::blockVerified) {
            setOutcome(
                QStringLiteral("Aggiornamento interrotto al blocco indirizzo %1: verifica fallita.")
                    .arg(a));
            return upgradeStop(StopCause::BoardSaidNo, a,
                QStringLiteral("VERIFICA FALLITA AL BLOCCO INDIRIZZO  ") + QString::number(a));
        }
        ++written;
        if (m_link.busy())
            m_link.busy()->pump();
    }
    const QString completed
        = QStringLiteral("Aggiornamento completato: %1 blocchi scritti e verificati (%2).")
              .arg(written)
              .arg(target.partName);
    return UpgradeDone{written, target.partName, completed};
}
