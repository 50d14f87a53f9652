#include "FirmwareUpgrade.h"

#include "AnswerBytes.h"
#include "BoardAdministration.h"
#include "Busy.h"
#include "Clock.h"
#include "CommandCodec.h"
#include "HexImage.h"
#include "Prompt.h"
#include "SerialPort.h"

#include <array>
#include <memory>

namespace {

const std::array<ProcessorType, 10> processors{{
    {0x1080, "PIC18F4520", 0x7FFF},
    {0x1340, "PIC18F6527", 0xBFFF},
    {0x1360, "PIC18F8527", 0xBFFF},
    {0x1380, "PIC18F6622", 0xFFFF},
    {0x13A0, "PIC18F8622", 0xFFFF},
    {0x13C0, "PIC18F6627", 0x17FFF},
    {0x13E0, "PIC18F8627", 0x17FFF},
    {0x1400, "PIC18F6722", 0x1EFFF},
    {0x1420, "PIC18F8722", 0x1EFFF},
    {0x4F20, "PIC18F14K22", 0x3FFF},
}};

namespace Sub {
constexpr int Version = 1;
constexpr int Processor = 2;
constexpr int Start = 3;
constexpr int Block = 4;
} // namespace Sub

// Sub-command, two result bytes: a short frame.
constexpr int answerSize = 16;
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

const ProcessorType *FirmwareUpgrade::processorById(int deviceId)
{
    for (const ProcessorType &p : processors) {
        if (p.deviceId == deviceId)
            return &p;
    }
    return nullptr;
}

const ProcessorType *FirmwareUpgrade::processorByName(const QString &name)
{
    for (const ProcessorType &p : processors) {
        if (name == QLatin1String(p.name))
            return &p;
    }
    return nullptr;
}

QString FirmwareUpgrade::versionText(int major, int minor)
{
    return QString::number(major) + u'.' + QString::number(minor).rightJustified(2, u'0').right(2);
}

Decoded FirmwareUpgrade::decode(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    const int sub = a.at(5);
    switch (sub) {
    case Sub::Version:
        m_firmwareVersion = versionText(a.at(6), a.at(7));
        emit identificationChanged();
        break;
    case Sub::Processor: {
        const int revision = a.at(6) & 0x1F;
        const int deviceId = (a.at(6) & 0xE0) + 256 * a.at(7);
        const ProcessorType *type = processorById(deviceId);
        m_revision = QString::number(revision);
        m_processorName = type ? QString::fromLatin1(type->name) : QStringLiteral("???");
        emit identificationChanged();
        break;
    }
    case Sub::Block:
        m_blockResult = a.at(6);
        break;
    case Sub::Start:
    case 11:
    case 17:
    case 18:
    case 32:
    case 33:
        break;
    default:
        return Decoded::Incomplete;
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

// One check of the polling: an answer to the outstanding request, or the
// next request once 30 ms have passed. Nothing here waits, so the window's
// buttons work between two checks.
void FirmwareUpgrade::pollTick()
{
    Busy *busy = m_link.busy();
    if (m_running || (busy && busy->isBusy()))
        return;
    const quint32 now = m_link.clock().ms();
    if (m_pollOutstanding) {
        const WaitOutcome outcome = m_link.takeAnswer();
        if (outcome && elapsedSince(now, m_pollTime) < quint32(pollTimeoutMs))
            m_pollOutstanding = false;
        else if (elapsedSince(now, m_pollTime) >= quint32(pollTimeoutMs))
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
    if (waited < quint32(pollTimeoutMs))
        m_link.waitAnswer(int(quint32(pollTimeoutMs) - waited), false, answerSize);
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
    // The poll's answer must not be taken for the start's.
    finishPoll();
    const int end = type->imageEndAddress;
    emit progressStarted(end);

    bool done = false;
    // Zeroed for each run; too large for the stack.
    auto image = std::make_unique<FirmwareImage>();
    image->fill(0);
    const bool loaded = loadHexImage(
        m_hexFilePath, end, *image, [this](bool reset) { bootKeepAlive(reset); }, m_prompt);
    if (loaded) {
        QByteArray start(1, char(Sub::Start));
        start.append(char((*image)[0x801]));
        start.append(char((*image)[0x800]));
        send(LengthFlag::Write, start);
        bool ok = bool(m_link.waitAnswer(writeTimeoutMs, true, answerSize));
        for (int a = firstBlockAddress; ok && a <= end; a += blockSize) {
            emit progressChanged(a);
            if (m_cancelRequested) {
                m_prompt.message(QStringLiteral("Aggiornamento interrotto prima del blocco "
                                                "indirizzo %1. La scheda resta nel bootloader: "
                                                "premi UPGRADE per riscriverla dal primo blocco.")
                                     .arg(a),
                    MessageIcon::Exclamation, CommandCodec::warningTitle);
                ok = false;
                break;
            }
            QByteArray block(1, char(Sub::Block));
            block.append(char(a & 0xFF));
            block.append(char((a >> 8) & 0xFF));
            block.append(char((a >> 16) & 0xFF));
            block.append(reinterpret_cast<const char *>(image->data() + a), blockSize);
            m_blockResult = 0;
            send(LengthFlag::Write, block);
            if (!m_link.waitAnswer(writeTimeoutMs, true, answerSize)) {
                ok = false;
                break;
            }
            if (m_blockResult > 0) {
                m_prompt.message(
                    QStringLiteral("VERIFICA FALLITA AL BLOCCO INDIRIZZO  ") + QString::number(a));
                ok = false;
                break;
            }
            if (m_link.busy())
                m_link.busy()->pump();
        }
        done = ok;
    }
    m_running = false;
    m_cancelRequested = false;
    m_pollTime = m_link.clock().ms();
    emit progressEnded();
    if (m_endPollingAfterRun) {
        m_endPollingAfterRun = false;
        endPolling();
    }
    return done;
}
