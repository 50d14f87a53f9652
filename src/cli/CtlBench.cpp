#include "cli/CtlBench.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <csignal>

namespace {

const QString benchSettingsGroup = QStringLiteral("Settings");
std::atomic<bool> interruptedFlag{false};

extern "C" void onInterrupt(int)
{
    interruptedFlag = true;
}

const QStringList &knownSpeeds()
{
    static const QStringList speeds{QStringLiteral("2400"), QStringLiteral("4800"),
        QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
        QStringLiteral("57600"), QStringLiteral("115200")};
    return speeds;
}

// -v: every frame sent and every piece received, as hex with the time, on
// standard error; -vv adds the end of every wait.
class VerboseTap : public TrafficTap
{
public:
    explicit VerboseTap(int level)
        : m_level(level)
    { }
    void sent(TrafficPort port, const QByteArray &frame) override { print(port, "TX", frame); }
    void received(TrafficPort port, Stream, const QByteArray &bytes) override
    {
        print(port, "RX", bytes);
    }
    void waitEnded(TrafficPort port) override
    {
        if (m_level >= 2)
            std::fprintf(stderr, "%s %s wait ended\n", qPrintable(now()), portName(port));
    }

private:
    static QString now()
    {
        return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    static const char *portName(TrafficPort port)
    {
        return port == TrafficPort::Board ? "board" : "receiver";
    }
    static void print(TrafficPort port, const char *direction, const QByteArray &bytes)
    {
        std::fprintf(stderr, "%s %s %s %s\n", qPrintable(now()), portName(port), direction,
            bytes.toHex(' ').toUpper().constData());
        std::fflush(stderr);
    }
    int m_level;
};

} // namespace

ScriptBusy::ScriptBusy(OperationProgress &progress)
    : m_progress(progress)
{ }

void ScriptBusy::watchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool ScriptBusy::interrupted()
{
    return interruptedFlag;
}

void ScriptBusy::processEvents()
{
    if (interruptedFlag && m_progress.isRunning() && !m_progress.cancelRequested())
        m_progress.requestCancel();
}

CtlBench::CtlBench(const CtlOptions &options, CtlOutput &out)
    : m_options(options)
    , m_out(out)
    , m_directory(m_settings, m_enumerator)
    , m_busy(m_progress)
{
    const auto resolve = [this](const Where &w) {
        return w.portNumber > 0 ? m_directory.deviceFor(w.portNumber) : w.device;
    };
    m_boardPort
        = std::make_unique<QtSerialPort>([this, resolve](int) { return resolve(m_boardWhere); });
    m_receiverPort
        = std::make_unique<QtSerialPort>([this, resolve](int) { return resolve(m_receiverWhere); });
    const int verbose = int(m_options.values(QStringLiteral("verbose")).size());
    if (verbose > 0)
        m_verbose = std::make_unique<VerboseTap>(verbose);
}

QString CtlBench::portName(const Where &w)
{
    if (w.portNumber <= 0)
        return w.device;
    return QStringLiteral("COM%1 (%2)").arg(w.portNumber).arg(m_directory.deviceFor(w.portNumber));
}

void CtlBench::noteDefaultPort(const QString &what, const QString &key, const Where &w)
{
    if (m_settings.value(benchSettingsGroup, key, QString()).isEmpty())
        m_out.note(QStringLiteral("%1: nessuna porta indicata, uso %2").arg(what, portName(w)));
}

CtlBench::~CtlBench()
{
    m_link.reset();
    m_receiverLink.reset();
}

std::optional<CtlBench::Where> CtlBench::where(
    const QString &text, const QString &storedKey, int storedDefault)
{
    Where w;
    if (text.isEmpty()) {
        w.portNumber = m_settings.intValue(benchSettingsGroup, storedKey, storedDefault);
        if (w.portNumber < 1 || w.portNumber > 32767)
            w.portNumber = storedDefault;
        return w;
    }
    static const QRegularExpression com(
        QStringLiteral("^COM([0-9]{1,5})$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(text);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n < 1 || n > 32767)
            return std::nullopt;
        w.portNumber = n;
        return w;
    }
    w.device = deviceOfPath(text);
    return w;
}

QString CtlBench::deviceOfPath(const QString &text)
{
    // The serial library reads a bare name as a device under /dev, and any
    // other path not starting with "/", "./" or "../" too: a link a bench
    // script made or a simulator's port is in the current folder.
    const bool explicitPath = text.startsWith(u'/') || text.startsWith(QLatin1String("./"))
        || text.startsWith(QLatin1String("../"));
    if (explicitPath)
        return text;
    if (text.contains(u'/')
        || (!QFileInfo::exists(QStringLiteral("/dev/") + text) && QFileInfo::exists(text)))
        return QStringLiteral("./") + text;
    return text;
}

QString CtlBench::checkOptions()
{
    if (m_options.has(QStringLiteral("address"))) {
        const auto a = wholeNumber(m_options.value(QStringLiteral("address")), 0, 999);
        if (!a)
            return QStringLiteral("--address must be a bus address from 0 to 999");
        m_address = *a;
    }
    if (m_options.has(QStringLiteral("gateway"))) {
        const auto g = wholeNumber(m_options.value(QStringLiteral("gateway")), 0, 999);
        if (!g)
            return QStringLiteral("--gateway must be the PLC's bus address, 0 to 999");
        m_gateway = *g;
    }
    if (m_options.has(QStringLiteral("protocol"))) {
        const QString p = m_options.value(QStringLiteral("protocol"));
        if (p != QLatin1String("binary") && p != QLatin1String("modbus"))
            return QStringLiteral("--protocol must be binary or modbus");
    }
    for (const QString &key : {QStringLiteral("baud"), QStringLiteral("receiver-baud")}) {
        if (m_options.has(key) && !knownSpeeds().contains(m_options.value(key).trimmed()))
            return QStringLiteral("--%1 must be one of %2").arg(key, knownSpeeds().join(u' '));
    }
    const auto board
        = where(m_options.value(QStringLiteral("port")), QStringLiteral("CommPort1"), 1);
    if (!board)
        return QStringLiteral("--port must be a device path or COM1..COM32767");
    m_boardWhere = *board;
    const auto receiver
        = where(m_options.value(QStringLiteral("receiver-port")), QStringLiteral("CommPort2"), 4);
    if (!receiver)
        return QStringLiteral("--receiver-port must be a device path or COM1..COM32767");
    m_receiverWhere = *receiver;

    m_boardSettings = m_options.has(QStringLiteral("baud"))
        ? m_options.value(QStringLiteral("baud")).trimmed() + QStringLiteral(",n,8,1")
        : m_settings.value(
            benchSettingsGroup, QStringLiteral("Settings1"), QStringLiteral("57600,n,8,1"));
    m_receiverSettings = m_options.has(QStringLiteral("receiver-baud"))
        ? m_options.value(QStringLiteral("receiver-baud")).trimmed() + QStringLiteral(",n,8,1")
        : m_settings.value(
            benchSettingsGroup, QStringLiteral("Settings2"), QStringLiteral("115200,n,8,1"));
    return {};
}

bool CtlBench::openPort(
    SerialPort &port, const Where &w, const QString &settings, const QString &operation)
{
    port.setPortNumber(w.portNumber > 0 ? w.portNumber : 1);
    port.setSettings(settings);
    if (port.open())
        return true;
    // The port as the user named it; a reason that names the device already
    // is not told twice.
    const QString reason = port.errorString();
    const QString what = w.portNumber > 0
        ? QStringLiteral("Impossibile aprire la COM%1").arg(w.portNumber)
        : reason.contains(w.device) ? QStringLiteral("Impossibile aprire la porta")
                                    : QStringLiteral("Impossibile aprire %1").arg(w.device);
    m_out.portUnavailable(operation, what + QStringLiteral("\r\n") + reason);
    return false;
}

bool CtlBench::openBoard(const QString &operation)
{
    if (m_options.value(QStringLiteral("port")).isEmpty())
        noteDefaultPort(QStringLiteral("scheda"), QStringLiteral("CommPort1"), m_boardWhere);
    if (!openPort(*m_boardPort, m_boardWhere, m_boardSettings, operation))
        return false;
    m_link = std::make_unique<BoardLink>(*m_boardPort, m_clock, m_indicators, &m_busy);
    if (m_verbose)
        m_link->setTrafficTap(m_verbose.get());
    if (m_options.values(QStringLiteral("verbose")).size() >= 2) {
        QObject::connect(m_link.get(), &BoardLink::waitFailed, m_link.get(), [](WaitOutcome o) {
            std::fprintf(stderr, "%s board wait ended: %s\n",
                qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                qPrintable(stopCauseName(stopCauseOf(o))));
        });
    }
    LinkProtocol protocol = LinkProtocol::Binary;
    if (m_options.has(QStringLiteral("protocol"))) {
        if (m_options.value(QStringLiteral("protocol")) == QLatin1String("modbus"))
            protocol = LinkProtocol::Modbus;
    } else if (m_settings.boolValue(
                   benchSettingsGroup, QStringLiteral("Protocollo ASCII"), false)) {
        protocol = LinkProtocol::Ascii;
    } else if (m_settings.boolValue(
                   benchSettingsGroup, QStringLiteral("Protocollo MODBUS"), false)) {
        protocol = LinkProtocol::Modbus;
    }
    // The window tells a time-out in a box and a damaged answer on the status
    // bar; a script gets the same words with the stop.
    QObject::connect(m_link.get(), &BoardLink::timeoutReported, m_link.get(), [this] {
        m_out.setLinkMessage(QStringLiteral("Errore di timeout seriale (%1)").arg(boardPortName()));
    });
    QObject::connect(&m_indicators, &LinkIndicators::changed, m_link.get(), [this] {
        if (m_indicators.status() == LinkText::crcStatus)
            m_out.setLinkMessage(m_indicators.status());
    });
    m_link->setProtocol(protocol);
    bool ok = false;
    const int end
        = m_settings.value(benchSettingsGroup, QStringLiteral("Endcode"), QStringLiteral("13"))
              .trimmed()
              .toInt(&ok);
    m_link->setEndCode(ok && end >= 0 && end <= 255 ? end : 13);
    const int address = m_address;
    m_link->setAddressSource([address] { return address; });
    if (m_gateway) {
        m_link->setGatewayAddress(*m_gateway);
        m_link->setGatewayMode(true);
    }
    return true;
}

bool CtlBench::openReceiver(const QString &operation)
{
    if (m_options.value(QStringLiteral("receiver-port")).isEmpty())
        noteDefaultPort(QStringLiteral("ricevitore"), QStringLiteral("CommPort2"), m_receiverWhere);
    if (!openPort(*m_receiverPort, m_receiverWhere, m_receiverSettings, operation))
        return false;
    m_receiverLink = std::make_unique<ReceiverLink>(*m_receiverPort, m_clock, &m_busy);
    if (m_verbose)
        m_receiverLink->setTrafficTap(m_verbose.get());
    return true;
}

int CtlBench::boardBaud() const
{
    return m_boardSettings.section(u',', 0, 0).trimmed().toInt();
}

void CtlBench::followProgress()
{
    const auto show = [this](int value) {
        if (!m_progressMapped) {
            m_out.progress(value, m_progressMaximum);
        } else if (m_progressMap) {
            const auto [mappedValue, mappedMaximum] = m_progressMap(value, m_progressMaximum);
            m_out.progress(mappedValue, mappedMaximum);
        }
    };
    QObject::connect(&m_progress, &OperationProgress::shown, &m_progress,
        [this, show](const QString &, int maximum) {
            m_progressMaximum = maximum;
            show(0);
        });
    QObject::connect(&m_progress, &OperationProgress::changed, &m_progress, show);
    QObject::connect(
        &m_progress, &OperationProgress::closed, &m_progress, [this] { m_out.progressDone(); });
}
