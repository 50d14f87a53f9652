#include "BoardAdministration.h"

#include "AnswerBytes.h"
#include "BoardLink.h"
#include "Busy.h"
#include "Clock.h"
#include "CommandCodec.h"
#include "CommandMemory.h"
#include "LinkIndicators.h"
#include "OperationProgress.h"
#include "PortControl.h"
#include "Prompt.h"

namespace {

const QString runCaption = QStringLiteral("Varnel RUN MODE");
const QString stopCaption = QStringLiteral("Varnel STOP MODE");
const QByteArray modeKey("\x74\xFA", 2);
constexpr int productionPauseMs = 1000;
// Write, transmission, erase.
constexpr int productionSteps = 3;
// How soon a pause between steps notices Annulla.
constexpr int productionPauseSliceMs = 50;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v & 0xFF));
    return b;
}

} // namespace

BoardAdministration::BoardAdministration(
    BoardLink &link, CommandMemory &memory, LinkIndicators &indicators, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_memory(memory)
    , m_indicators(indicators)
    , m_prompt(link.prompt())
    // The PLC is taken to be running when the tool starts: the item offers to stop it.
    , m_plcModeCaption(runCaption)
{
    // The mode value: a function 0x01 read answer with 74 FA to the mode
    // read, before the command memory looks at it.
    m_link.registerDecoder(
        this, Function::Memory,
        [this](const QByteArray &answer) {
            const LinkRequest *request = m_link.outstandingRequest();
            const AnswerBytes a(answer);
            if (!request || !request->isRead() || request->data != modeKey || !a.isRead()
                || a.at(5) != 0x74 || a.at(6) != 0xFA)
                return Decoded::NotMine;
            m_boardMode = a.at(7);
            emit boardModeChanged(m_boardMode);
            return Decoded::Complete;
        },
        1);
    // The baud rate and the bus address writes complete when acknowledged.
    m_link.registerDecoder(
        this, Function::BaudRate, [](const QByteArray &) { return Decoded::Complete; });
    m_link.registerDecoder(
        this, Function::BusAddress, [](const QByteArray &) { return Decoded::Complete; });
}

std::optional<int> BoardAdministration::parseAddress(const QString &text)
{
    bool ok = false;
    const double value = CommandCodec::nearestWhole(CommandCodec::parseTypedNumber(text, &ok));
    if (!ok || value < 0 || value > highestAddress)
        return std::nullopt;
    return int(value);
}

std::optional<int> BoardAdministration::askAddress(
    const QString &prompt, const QString &title, const QString &proposed)
{
    const QString entry = m_prompt.input(prompt, title, proposed);
    // Cancelled or left empty: the operator changed his mind.
    if (entry.isEmpty())
        return std::nullopt;
    const std::optional<int> address = parseAddress(entry);
    if (!address) {
        m_prompt.message(
            QStringLiteral("ATTENZIONE! Indirizzo errato. Inserisci un numero da 0 a 999"),
            MessageIcon::Exclamation, CommandCodec::warningTitle);
    }
    return address;
}

bool BoardAdministration::setBoardAddress()
{
    BusyScope busy(m_link.busy());
    const std::optional<int> address = askAddress(QStringLiteral("Configurazione board address"),
        QStringLiteral("INDIRIZZO TEVO7"), QStringLiteral("17"));
    if (!address)
        return false;
    m_link.writeEnable(false);
    const WaitOutcome outcome = m_link.exchange(
        {Function::BusAddress, LengthFlag::Write, bytes({0x03, *address & 0xFF, *address >> 8}),
            AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false});
    if (!outcome) {
        m_indicators.setStatus(QStringLiteral("La scheda non ha confermato il nuovo indirizzo."));
        return false;
    }
    // From now on the board is reached at its new address only.
    emit boardAddressChanged(*address);
    m_indicators.setStatus(
        QStringLiteral("La scheda ora risponde all'indirizzo %1 (selezionato).").arg(*address));
    return true;
}

int sendSoftwareReset(BoardLink &link)
{
    const QByteArray reset("SWRESET");
    link.sendRequest(link.selectedAddress(), LengthFlag::Write, Function::SoftwareReset, reset);
    // Address, length, function and CRC around the seven letters.
    return int(reset.size()) + 6;
}

void BoardAdministration::resetBoard()
{
    sendSoftwareReset(m_link);
}

QString BoardAdministration::modePrompt()
{
    return QStringLiteral("1 = Invio 3 Velocità Caldo/Freddo\r"
                          "2 = Invio 3 Velocità solo Caldo\r"
                          "3 = Invio 3 Velocità solo Freddo\r"
                          "4 = Invio Setpoint Caldo/Freddo\r"
                          "5 = Invio Setpoint solo Caldo\r"
                          "6 = Invio Setpoint solo Freddo");
}

bool BoardAdministration::configureBoardMode()
{
    BusyScope busy(m_link.busy());
    if (!m_link.exchange(
            {Function::Memory, LengthFlag::Read, modeKey, AnswerSize::acknowledgement}))
        return false;
    // A refusal of the read shows function 1 in the command-error labels.
    if (m_indicators.commandFunction() == QLatin1String("1"))
        return false;
    int mode = 0;
    for (;;) {
        const QString entry = m_prompt.input(
            modePrompt(), QStringLiteral("Mode Configuration"), QString::number(m_boardMode));
        if (entry.isEmpty())
            return false;
        bool ok = false;
        const double value = CommandCodec::nearestWhole(CommandCodec::parseTypedNumber(entry, &ok));
        if (ok && value >= firstMode && value <= lastMode) {
            mode = int(value);
            break;
        }
        m_prompt.message(QStringLiteral("ERRORE!!!\rValore fuori range"));
    }
    m_link.writeEnable(false);
    m_link.exchange(
        {Function::Memory, LengthFlag::Write, modeKey + char(mode), AnswerSize::acknowledgement});
    return true;
}

bool BoardAdministration::productionPause(const ProgressScope &progress)
{
    const quint32 start = m_link.clock().ms();
    for (;;) {
        if (progress.cancelled())
            return false;
        const quint32 elapsed = elapsedSince(m_link.clock().ms(), start);
        if (elapsed >= quint32(productionPauseMs))
            return true;
        m_link.pause(int(qMin<quint32>(productionPauseMs - elapsed, productionPauseSliceMs)));
    }
}

void BoardAdministration::runProductionTest()
{
    BusyScope busy(m_link.busy());
    ProgressScope progress(
        m_memory.progress(), m_link.busy(), QStringLiteral("Test di produzione"), productionSteps);
    // Annulla between two steps leaves the memory as the steps done left it;
    // above all it keeps the erase from running.
    auto goOn = [&](int step, const QString &what) {
        progress.advance(step);
        if (productionPause(progress))
            return true;
        progress.close();
        m_indicators.setStatus(
            QStringLiteral("Test di produzione interrotto dall'operatore: ultimo passo eseguito "
                           "%1 di %2 (%3), memoria non cancellata")
                .arg(step)
                .arg(productionSteps)
                .arg(what));
        return false;
    };
    // Every step runs whatever the one before gave: the test is a fixed sequence.
    if (m_productionWrite)
        m_productionWrite();
    if (!goOn(1, QStringLiteral("scrittura del comando 1")))
        return;
    m_memory.exchange(LengthFlag::Write, QByteArray("\x73\x01", 2), AnswerSize::acknowledgement);
    if (!goOn(2, QStringLiteral("trasmissione del comando 1")))
        return;
    m_link.writeEnable(true);
    m_memory.exchange(LengthFlag::Write, QByteArray("\x75\xFF", 2), AnswerSize::acknowledgement);
    progress.advance(3);
}

bool BoardAdministration::gatewayMode() const
{
    return m_link.gatewayMode();
}

bool BoardAdministration::toggleGatewayMode()
{
    if (m_link.gatewayMode()) {
        m_link.setGatewayMode(false);
        emit gatewayModeChanged(false);
        return false;
    }
    const std::optional<int> address = askAddress(QStringLiteral("Inserisci indirizzo Varnel"),
        QStringLiteral("INDIRIZZO VARNEL"), QStringLiteral("1"));
    if (!address)
        return false;
    m_link.setGatewayAddress(*address);
    m_link.setGatewayMode(true);
    emit gatewayModeChanged(true);
    return true;
}

void BoardAdministration::toggleVarnelRunMode()
{
    int run = -1;
    if (m_plcModeCaption == runCaption) {
        m_plcModeCaption = stopCaption;
        run = 0;
    } else if (m_plcModeCaption == stopCaption) {
        m_plcModeCaption = runCaption;
        run = 1;
    } else {
        return;
    }
    // The caption names the mode commanded, whatever the PLC answers.
    emit plcModeCaptionChanged(m_plcModeCaption);
    BusyScope busy(m_link.busy());
    m_link.exchange({Function::PlcMode, LengthFlag::Write, bytes({0x01, run}),
        AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false});
}

bool BoardAdministration::setBoardBaudRate(int speedIndex)
{
    if (speedIndex < 0 || speedIndex >= speedTable().size()) {
        m_prompt.message(QStringLiteral("Errore nella configurazione della seriale"));
        return false;
    }
    if (speedIndex <= 1) {
        m_prompt.message(QStringLiteral("Baudrate troppo basso. Setta un baudrate minimo di 9600"));
        return false;
    }
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    // Speed codes start at 9600: index 2 is code 1.
    const WaitOutcome outcome = m_link.exchange(
        {Function::BaudRate, LengthFlag::Write, bytes({speedIndex - 1, 0, 0, 0, 0}),
            AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false});
    // The board and the PC's port now differ until the operator sets the port.
    m_indicators.setStatus(outcome
            ? QStringLiteral("La scheda ora comunica a %1 baud: imposta la stessa velocità sulla "
                             "porta.")
                  .arg(speedTable().at(speedIndex).section(u',', 0, 0))
            : QStringLiteral("La scheda non ha confermato la nuova velocità."));
    return bool(outcome);
}
