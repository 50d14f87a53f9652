#include "FirmwareUpgrade.h"

#include "BoardAdministration.h"
#include "Busy.h"
#include "Clock.h"
#include "CommandCodec.h"
#include "HexImage.h"
#include "Prompt.h"
#include "SerialPort.h"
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

} // namespace

FirmwareUpgrade::FirmwareUpgrade(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_prompt(link.prompt())
{
    m_link.registerDecoder(
        this, Function::Bootloader, [this](const QByteArray &answer) { return decode(answer); });
    m_pollTimer.setInterval(tickMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &FirmwareUpgrade::pollTick);
}

FirmwareUpgrade::~FirmwareUpgrade()
{
    endPolling();
}

Decoded FirmwareUpgrade::decode(const QByteArray &answer)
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
        // An answer too short to carry the verification byte verifies nothing.
        m_blockResult = answer.size() - 2 >= 6 ? a.at(6) : -1;
        break;
    case Sub::Start:
        break;
    default:
        if (std::find(std::begin(Sub::Quiet), std::end(Sub::Quiet), sub) == std::end(Sub::Quiet))
            return Decoded::Incomplete;
        break;
    }
    // A late answer to an earlier request shows what it says but does not
    // complete the request now outstanding.
    return sub == m_expectedSubCommand ? Decoded::Complete : Decoded::Incomplete;
}

bool FirmwareUpgrade::start()
{
    const QString path = m_prompt.openFileName(
        QStringLiteral("Apri"), QStringLiteral("HEX file (*.hex)|*.hex|Tutti i file (*.*)|*.*"));
    if (path.isEmpty())
        return false;
    m_hexFilePath = path;
    // The board restarts into its bootloader; nothing answers this. The
    // request must have left at the port's own speed, and the board have
    // restarted, before the polling switches the port to 57600.
    BusyScope busy(m_link.busy());
    const int resetBytes = sendSoftwareReset(m_link);
    m_link.pause(m_link.wireTimeMs(resetBytes) + restartMs);
    return true;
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
    m_prompt.message(QStringLiteral("Impossibile aprire la COM")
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
        m_cancelRequested = true;
        m_endPollingAfterRun = true;
        return;
    }
    m_polling = false;
    m_pollTimer.stop();
    m_pollOutstanding = false;
    m_cancelRequested = true;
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

QString FirmwareUpgrade::faultText(UpgradeFault fault)
{
    switch (fault) {
    case UpgradeFault::NoAnswer:
        return QStringLiteral("nessuna risposta");
    case UpgradeFault::BadCrc:
        return QStringLiteral("risposta con CRC errato");
    case UpgradeFault::Refused:
        return QStringLiteral("comando rifiutato dalla scheda");
    case UpgradeFault::Busy:
        return QStringLiteral("scheda occupata");
    case UpgradeFault::Incomplete:
        return QStringLiteral("risposta incompleta");
    case UpgradeFault::Unexpected:
        return QStringLiteral("risposta inattesa");
    case UpgradeFault::PortClosed:
        return QStringLiteral("porta seriale chiusa");
    }
    return QString();
}

UpgradeFault FirmwareUpgrade::failedWaitFault(WaitOutcome outcome)
{
    switch (outcome.kind()) {
    case WaitOutcome::PortClosed:
        return UpgradeFault::PortClosed;
    case WaitOutcome::BadCrc:
        return UpgradeFault::BadCrc;
    case WaitOutcome::Refused:
        return UpgradeFault::Refused;
    case WaitOutcome::Busy:
        return UpgradeFault::Busy;
    case WaitOutcome::Incomplete:
        return UpgradeFault::Incomplete;
    case WaitOutcome::Unexpected:
        return UpgradeFault::Unexpected;
    case WaitOutcome::Answered:
    case WaitOutcome::NoAnswer:
        break;
    }
    return UpgradeFault::NoAnswer;
}

std::optional<UpgradeFault> FirmwareUpgrade::waitWriteAnswer()
{
    const WaitOutcome outcome = m_link.waitAnswer(writeTimeoutMs, false, answerSize);
    if (!outcome)
        return failedWaitFault(outcome);
    return std::nullopt;
}

void FirmwareUpgrade::setOutcome(const QString &text)
{
    if (m_outcome == text)
        return;
    m_outcome = text;
    emit outcomeChanged(text);
}

bool FirmwareUpgrade::runFirmwareUpgrade()
{
    if (m_running)
        return false;
    const ProcessorType *type = processorByName(m_processorName);
    if (!type) {
        m_prompt.message(QStringLiteral("ERRORE Tipo Processore"));
        return false;
    }
    BusyScope busy(m_link.busy());
    m_running = true;
    m_cancelRequested = false;
    setOutcome(QString());
    // The poll's answer must not be taken for the start's.
    finishPoll();
    const int end = type->imageEndAddress;
    emit progressStarted(end);

    // The board keeps what was written so far and waits in its bootloader
    // for a new run, which starts again from the first block.
    const QString again = QStringLiteral(
        " La scheda resta nel bootloader: premi UPGRADE per riscriverla dal primo blocco.");
    const auto stopAt = [&](int address, const QString &cause) {
        const QString stopped
            = QStringLiteral("Aggiornamento interrotto al blocco indirizzo %1: %2.")
                  .arg(address)
                  .arg(cause);
        setOutcome(stopped);
        m_prompt.message(stopped + again, MessageIcon::Critical, CommandCodec::errorTitle);
    };

    bool done = false;
    int written = 0;
    // Zeroed for each run; too large for the stack.
    auto image = std::make_unique<FirmwareImage>();
    image->fill(0);
    const HexTarget target{QString::fromLatin1(type->name), end, type->memoryEndAddress};
    const bool loaded = loadHexImage(
        m_hexFilePath, target, *image, [this](bool reset) { bootKeepAlive(reset); }, m_prompt);
    if (loaded) {
        QByteArray start(1, char(Sub::Start));
        start.append(char((*image)[0x801]));
        start.append(char((*image)[0x800]));
        send(LengthFlag::Write, start);
        bool ok = true;
        if (const std::optional<UpgradeFault> fault = waitWriteAnswer()) {
            const QString stopped
                = QStringLiteral("Aggiornamento non avviato: %1.").arg(faultText(*fault));
            setOutcome(stopped);
            m_prompt.message(stopped + QStringLiteral(" Nessun blocco è stato scritto."),
                MessageIcon::Critical, CommandCodec::errorTitle);
            ok = false;
        }
        for (int a = firstBlockAddress; ok && a <= end; a += blockSize) {
            emit progressChanged(a);
            if (m_cancelRequested) {
                const QString stopped
                    = QStringLiteral("Aggiornamento interrotto prima del blocco indirizzo %1.")
                          .arg(a);
                setOutcome(stopped);
                m_prompt.message(
                    stopped + again, MessageIcon::Exclamation, CommandCodec::warningTitle);
                ok = false;
                break;
            }
            QByteArray block(1, char(Sub::Block));
            block.append(char(a & 0xFF));
            block.append(char((a >> 8) & 0xFF));
            block.append(char((a >> 16) & 0xFF));
            block.append(reinterpret_cast<const char *>(image->data() + a), blockSize);
            m_blockResult = -1;
            send(LengthFlag::Write, block);
            if (const std::optional<UpgradeFault> fault = waitWriteAnswer()) {
                stopAt(a, faultText(*fault));
                ok = false;
                break;
            }
            if (m_blockResult < 0) {
                stopAt(a, faultText(UpgradeFault::Incomplete));
                ok = false;
                break;
            }
            if (m_blockResult != BootCommand::blockVerified) {
                setOutcome(QStringLiteral("Aggiornamento interrotto al blocco indirizzo %1: "
                                          "verifica fallita.")
                               .arg(a));
                m_prompt.message(
                    QStringLiteral("VERIFICA FALLITA AL BLOCCO INDIRIZZO  ") + QString::number(a));
                ok = false;
                break;
            }
            ++written;
            if (m_link.busy())
                m_link.busy()->pump();
        }
        done = ok;
    }
    m_running = false;
    m_cancelRequested = false;
    m_pollTime = m_link.clock().ms();
    emit progressEnded();
    if (done) {
        const QString completed
            = QStringLiteral("Aggiornamento completato: %1 blocchi scritti e verificati (%2).")
                  .arg(written)
                  .arg(target.partName);
        setOutcome(completed);
        m_prompt.message(completed);
    }
    if (m_endPollingAfterRun) {
        m_endPollingAfterRun = false;
        endPolling();
    }
    return done;
}
