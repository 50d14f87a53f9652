#include "admin/BoardAdministration.h"

#include "commands/CommandCodec.h"
#include "link/BoardLink.h"
#include "link/PortControl.h"
#include "platform/Busy.h"
#include "platform/Clock.h"
#include "platform/OperationProgress.h"
#include "platform/SerialPort.h"
#include "protocol/AnswerBytes.h"
#include "protocol/MemoryArea.h"

namespace {

const QString operationName = QStringLiteral("Amministrazione scheda");
const QString runCaption = QStringLiteral("Varnel RUN MODE");
const QString stopCaption = QStringLiteral("Varnel STOP MODE");
// "t" at the mode's index: the operating mode rather than a command.
const QByteArray modeKey = QByteArray(1, MemoryArea::Command) + char(MemoryArea::ModeIndex);
constexpr int productionPauseMs = 1000;
// Write, transmission, erase.
constexpr int productionSteps = 3;
// How soon a pause between steps notices a cancel.
constexpr int productionPauseSliceMs = 50;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v & 0xFF));
    return b;
}

Stopped stop(StopCause cause, const QString &message = QString())
{
    return Stopped{operationName, -1, -1, cause, message};
}

Stopped stop(WaitOutcome outcome, const QString &message = QString())
{
    return stop(stopCauseOf(outcome), message);
}

// An acknowledgement: whatever answers the request with its function.
Decoded anyAnswer(const QByteArray &)
{
    return Decoded::Complete;
}

bool isModeAnswer(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    return a.isRead() && a.at(5) == quint8(modeKey.at(0)) && a.at(6) == quint8(modeKey.at(1));
}

std::optional<int> wholeNumberIn(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const double value = CommandCodec::nearestWhole(CommandCodec::parseTypedNumber(text, &ok));
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return int(value);
}

} // namespace

BoardAdministration::BoardAdministration(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    // The PLC is taken to be running when the tool starts: the item offers to stop it.
    , m_plcModeCaption(runCaption)
{
    // A mode answer to a mode read somebody sent without asking through
    // readBoardMode still says what mode the board is in.
    m_link.registerDecoder(
        this, Function::Memory,
        [this](const QByteArray &answer) {
            const LinkRequest *request = m_link.outstandingRequest();
            if (!request || !request->isRead() || request->data != modeKey || !isModeAnswer(answer))
                return Decoded::NotMine;
            setBoardMode(AnswerBytes(answer).at(7));
            return Decoded::Complete;
        },
        1);
}

std::optional<int> BoardAdministration::parseAddress(const QString &text)
{
    return wholeNumberIn(text, 0, highestAddress);
}

std::optional<int> BoardAdministration::parseMode(const QString &text)
{
    return wholeNumberIn(text, firstMode, lastMode);
}

QString BoardAdministration::addressWarningText()
{
    return QStringLiteral("ATTENZIONE! Indirizzo errato. Inserisci un numero da 0 a 999");
}

QString BoardAdministration::modeOutOfRangeText()
{
    return QStringLiteral("ERRORE!!!\rValore fuori range");
}

QString BoardAdministration::addressTakenText(int address)
{
    return QStringLiteral("La scheda ora risponde all'indirizzo %1 (selezionato).").arg(address);
}

QString BoardAdministration::addressNotTakenText()
{
    return QStringLiteral("La scheda non ha confermato il nuovo indirizzo.");
}

QString BoardAdministration::baudRateTakenText(int speedIndex)
{
    return QStringLiteral("La scheda ora comunica a %1 baud: imposta la stessa velocità sulla "
                          "porta.")
        .arg(speedTable().value(speedIndex).section(u',', 0, 0));
}

QString BoardAdministration::baudRateNotTakenText()
{
    return QStringLiteral("La scheda non ha confermato la nuova velocità.");
}

QString BoardAdministration::baudRateTooLowText()
{
    return QStringLiteral("Baudrate troppo basso. Setta un baudrate minimo di 9600");
}

QString BoardAdministration::serialConfigurationErrorText()
{
    return QStringLiteral("Errore nella configurazione della seriale");
}

QString BoardAdministration::productionCancelledText(int step)
{
    static const char *const steps[productionSteps]
        = {"scrittura del comando 1", "trasmissione del comando 1", "cancellazione della memoria"};
    return QStringLiteral("Test di produzione interrotto dall'operatore: ultimo passo eseguito "
                          "%1 di %2 (%3), memoria non cancellata")
        .arg(step)
        .arg(productionSteps)
        .arg(QString::fromLatin1(steps[qBound(1, step, productionSteps) - 1]));
}

std::optional<int> BoardAdministration::speedIndexOfBaud(int baud)
{
    for (int i = 0; i < speedTable().size(); ++i) {
        if (speedTable().at(i).section(u',', 0, 0) == QString::number(baud))
            return i;
    }
    return std::nullopt;
}

void BoardAdministration::setBoardMode(int mode)
{
    m_boardMode = mode;
    emit boardModeChanged(mode);
}

Outcome<Done> BoardAdministration::setBoardAddress(int address)
{
    if (address < 0 || address > highestAddress)
        return stop(StopCause::InvalidInput, addressWarningText());
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    const Reply reply = m_link.ask(
        {Function::BusAddress, LengthFlag::Write, bytes({0x03, address & 0xFF, address >> 8}),
            AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false, anyAnswer});
    if (!reply)
        return stop(reply.outcome, addressNotTakenText());
    return Done{};
}

int sendSoftwareReset(BoardLink &link)
{
    const QByteArray reset("SWRESET");
    link.sendRequest(link.selectedAddress(), LengthFlag::Write, Function::SoftwareReset, reset);
    // Address, length, function and CRC around the seven letters.
    return int(reset.size()) + 6;
}

Outcome<Done> BoardAdministration::resetBoard()
{
    if (!m_link.port().isOpen())
        return stop(StopCause::PortClosed);
    sendSoftwareReset(m_link);
    return Done{};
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

Outcome<int> BoardAdministration::readBoardMode()
{
    BusyScope busy(m_link.busy());
    const Reply reply
        = m_link.ask({Function::Memory, LengthFlag::Read, modeKey, AnswerSize::acknowledgement,
            BoardLink::defaultTimeoutMs, true, [](const QByteArray &answer) {
                return isModeAnswer(answer) ? Decoded::Complete : Decoded::NotMine;
            }});
    if (!reply)
        return stop(reply.outcome);
    setBoardMode(AnswerBytes(reply.answer).at(7));
    return m_boardMode;
}

Outcome<Done> BoardAdministration::writeBoardMode(int mode)
{
    if (mode < firstMode || mode > lastMode)
        return stop(StopCause::InvalidInput, modeOutOfRangeText());
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    const Reply reply = m_link.ask({Function::Memory, LengthFlag::Write, modeKey + char(mode),
        AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, true, anyAnswer});
    if (!reply)
        return stop(reply.outcome);
    return Done{};
}

bool BoardAdministration::productionPause(OperationProgress &progress)
{
    const quint32 start = m_link.clock().ms();
    for (;;) {
        if (progress.cancelRequested())
            return false;
        const quint32 elapsed = elapsedSince(m_link.clock().ms(), start);
        if (elapsed >= quint32(productionPauseMs))
            return true;
        m_link.pause(int(qMin<quint32>(productionPauseMs - elapsed, productionPauseSliceMs)));
    }
}

Outcome<Done> BoardAdministration::runProductionTest(OperationProgress &progress)
{
    BusyScope busy(m_link.busy());
    ProgressScope scope(
        progress, m_link.busy(), QStringLiteral("Test di produzione"), productionSteps);
    // A cancel between two steps leaves the memory as the steps done left it;
    // above all it keeps the erase from running.
    auto goOn = [&](int step) {
        scope.advance(step);
        return productionPause(progress);
    };
    auto cancelledAfter = [&](int step) {
        scope.close();
        Stopped stopped = stop(StopCause::Cancelled, productionCancelledText(step));
        stopped.index = step;
        return stopped;
    };
    auto memoryWrite = [this](const QByteArray &data) {
        m_link.ask({Function::Memory, LengthFlag::Write, data, AnswerSize::acknowledgement,
            BoardLink::defaultTimeoutMs, true, anyAnswer});
    };
    // Every step runs whatever the one before gave: the test is a fixed sequence.
    if (m_productionWrite)
        m_productionWrite();
    if (!goOn(1))
        return cancelledAfter(1);
    memoryWrite(QByteArray(1, MemoryArea::SendOne) + char(1));
    if (!goOn(2))
        return cancelledAfter(2);
    m_link.writeEnable(true);
    memoryWrite(QByteArray(1, MemoryArea::Delete) + char(MemoryArea::DeleteAll));
    scope.advance(3);
    return Done{};
}

bool BoardAdministration::gatewayMode() const
{
    return m_link.gatewayMode();
}

Outcome<Done> BoardAdministration::enableGatewayMode(int plcAddress)
{
    if (plcAddress < 0 || plcAddress > highestAddress)
        return stop(StopCause::InvalidInput, addressWarningText());
    m_link.setGatewayAddress(plcAddress);
    m_link.setGatewayMode(true);
    emit gatewayModeChanged(true);
    return Done{};
}

void BoardAdministration::disableGatewayMode()
{
    m_link.setGatewayMode(false);
    emit gatewayModeChanged(false);
}

Outcome<Done> BoardAdministration::setPlcRunMode(bool run)
{
    BusyScope busy(m_link.busy());
    const Reply reply
        = m_link.ask({Function::PlcMode, LengthFlag::Write, bytes({0x01, run ? 1 : 0}),
            AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false, anyAnswer});
    if (!reply)
        return stop(reply.outcome);
    return Done{};
}

Outcome<Done> BoardAdministration::toggleVarnelRunMode()
{
    const bool run = m_plcModeCaption == stopCaption;
    m_plcModeCaption = run ? runCaption : stopCaption;
    // The caption names the mode commanded, whatever the PLC answers.
    emit plcModeCaptionChanged(m_plcModeCaption);
    return setPlcRunMode(run);
}

Outcome<Done> BoardAdministration::setBoardBaudRate(int speedIndex)
{
    if (speedIndex < 0 || speedIndex >= speedTable().size())
        return stop(StopCause::InvalidInput, serialConfigurationErrorText());
    if (speedIndex <= 1)
        return stop(StopCause::InvalidInput, baudRateTooLowText());
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    // Speed codes start at 9600: index 2 is code 1.
    const Reply reply
        = m_link.ask({Function::BaudRate, LengthFlag::Write, bytes({speedIndex - 1, 0, 0, 0, 0}),
            AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, false, anyAnswer});
    // The board and the PC's port now differ until the operator sets the port.
    if (!reply)
        return stop(reply.outcome, baudRateNotTakenText());
    return Done{};
}

Busy *BoardAdministration::busy() const
{
    return m_link.busy();
}
