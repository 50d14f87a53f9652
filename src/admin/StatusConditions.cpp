#include "admin/StatusConditions.h"

#include "admin/BoardAdministration.h"
#include "commands/CommandCodec.h"
#include "link/BoardLink.h"
#include "platform/Busy.h"
#include "platform/SerialPort.h"
#include "protocol/AnswerBytes.h"

#include <cmath>

namespace {

const QString conditionsOperation = QStringLiteral("Condizioni di stato");
constexpr int countersAnswerSize = StatusCounters::answerSize;
// Version, an identification text, the CRC: at most a whole frame.
constexpr int identificationAnswerSize = BoardLink::longestFrame;
// The board's time to store a counter before it is read back.
constexpr int rereadPauseMs = 20;
const QString noIdentification = QStringLiteral("0.0");

Stopped conditionsStopped(StopCause cause, const QString &message = QString(), int index = -1)
{
    return Stopped{conditionsOperation, index, -1, cause, message};
}

Decoded anyConditionsAnswer(const QByteArray &)
{
    return Decoded::Complete;
}

} // namespace

QStringList Counters::texts() const
{
    QStringList out;
    for (quint16 v : values)
        out << QString::number(v);
    return out;
}

QString BoardIdentification::text() const
{
    return name + QStringLiteral("  v") + QString::number(major) + u'.' + QString::number(minor);
}

StatusConditions::StatusConditions(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_counters(counterCount, QString())
{ }

QString StatusConditions::counterCaption(int index)
{
    static const char *const captions[counterCount] = {"N. Power-on Reset", "N. Brown-out Reset",
        "N. Software Reset", "N. Stk Full Reset", "N. Stk Unf Reset", "N. Watchdog Reset",
        "N. Mclr Reset", "N. errori di CRC1", "N. errori di CRC2"};
    return index >= 0 && index < counterCount ? QString::fromLatin1(captions[index]) : QString();
}

QString StatusConditions::notNumericText()
{
    return QStringLiteral("ERRORE!!! valore non numerico");
}

QString StatusConditions::outOfRangeText()
{
    return QStringLiteral("ERRORE!!!\rImmettere un valore compreso tra 0 e 65535");
}

QString StatusConditions::factoryConfigurationText()
{
    return QStringLiteral("ATTENZIONE!!!\rSi è passati alla configurazione di fabbrica");
}

std::optional<Counters> StatusConditions::parseCounters(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    if (!a.isRead() || a.lengthByte() != StatusCounters::answerLengthByte)
        return std::nullopt;
    Counters counters;
    for (int i = 0; i < counterCount; ++i)
        counters.values[size_t(i)] = quint16(a.at(5 + 2 * i) + 256 * a.at(6 + 2 * i));
    return counters;
}

std::optional<BoardIdentification> StatusConditions::parseIdentification(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    // Four header bytes, the two version bytes, the CRC.
    if (!a.isRead() || answer.size() < 8)
        return std::nullopt;
    return BoardIdentification{
        a.at(5), a.at(6), QString::fromLatin1(answer.mid(6, answer.size() - 8))};
}

std::optional<qint64> StatusConditions::parseCounterEntry(const QString &text)
{
    bool ok = false;
    const double typed = CommandCodec::parseTypedNumber(text, &ok);
    // A counter counts: "12,5" is no more a count than "abc".
    if (!ok || typed != std::floor(typed))
        return std::nullopt;
    const double value = CommandCodec::nearestWhole(typed);
    // Far outside any counter: kept outside, not wrapped into it.
    if (value < -1 || value > highestCounterValue + 1)
        return value < 0 ? -1 : highestCounterValue + 1;
    return qint64(value);
}

void StatusConditions::setIdentification(const QString &text)
{
    m_identification = text;
    emit identificationChanged(m_identification);
}

void StatusConditions::clearReadings()
{
    m_counters = QStringList(counterCount, QString());
    emit countersChanged(m_counters);
    setIdentification(noIdentification);
}

Outcome<Counters> StatusConditions::readCounters()
{
    BusyScope busy(m_link.busy());
    const Reply reply = m_link.ask({Function::Memory, LengthFlag::Read, QByteArray(),
        countersAnswerSize, BoardLink::defaultTimeoutMs, true, [](const QByteArray &answer) {
            return parseCounters(answer) ? Decoded::Complete : Decoded::NotMine;
        }});
    if (!reply)
        return conditionsStopped(stopCauseOf(reply.outcome));
    return *parseCounters(reply.answer);
}

Outcome<BoardIdentification> StatusConditions::readIdentification()
{
    BusyScope busy(m_link.busy());
    const Reply reply = m_link.ask({Function::StatusConditions, LengthFlag::Read, QByteArray(),
        identificationAnswerSize, BoardLink::defaultTimeoutMs, true, [](const QByteArray &answer) {
            return parseIdentification(answer) ? Decoded::Complete : Decoded::NotMine;
        }});
    if (!reply)
        return conditionsStopped(stopCauseOf(reply.outcome));
    return *parseIdentification(reply.answer);
}

Outcome<Done> StatusConditions::readStatusConditions()
{
    BusyScope busy(m_link.busy());
    // Values left from an earlier read would stand beside another board's
    // address, or beside a board that no longer answers.
    const Outcome<Counters> counters = readCounters();
    if (!counters) {
        clearReadings();
        return counters.stopped();
    }
    m_counters = counters->texts();
    emit countersChanged(m_counters);
    const Outcome<BoardIdentification> identification = readIdentification();
    if (!identification) {
        setIdentification(noIdentification);
        return identification.stopped();
    }
    setIdentification(identification->text());
    return Done{};
}

Outcome<Done> StatusConditions::writeCounter(int index, qint64 value)
{
    if (index < 0 || index >= counterCount)
        return conditionsStopped(StopCause::InvalidInput, QString(), index);
    if (value < 0 || value > highestCounterValue)
        return conditionsStopped(StopCause::InvalidInput, outOfRangeText(), index);
    BusyScope busy(m_link.busy());
    WaitOutcome outcome;
    if (ascii()) {
        // Nothing to send; the wait for an answer is kept, as the board's
        // ASCII firmware has always been waited for.
        outcome = m_link.waitAnswer(BoardLink::defaultTimeoutMs, true, AnswerSize::acknowledgement);
    } else {
        m_link.writeEnable(false);
        QByteArray data;
        data.append(char(index));
        data.append(char(value & 0xFF));
        data.append(char(value >> 8));
        outcome = m_link
                      .ask({Function::Memory, LengthFlag::Write, data, AnswerSize::acknowledgement,
                          BoardLink::defaultTimeoutMs, true, anyConditionsAnswer})
                      .outcome;
    }
    m_link.pause(rereadPauseMs);
    if (!outcome)
        return conditionsStopped(stopCauseOf(outcome), QString(), index);
    return Done{};
}

Outcome<Done> StatusConditions::restoreFactoryConfiguration()
{
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    const Reply reply = m_link.ask({Function::StatusConditions, LengthFlag::Write, QByteArray(),
        AnswerSize::acknowledgement, BoardLink::defaultTimeoutMs, true, anyConditionsAnswer});
    if (!reply)
        return conditionsStopped(stopCauseOf(reply.outcome));
    return Done{};
}

Outcome<Done> StatusConditions::softwareReset()
{
    if (ascii())
        return conditionsStopped(StopCause::InvalidInput);
    if (!m_link.port().isOpen())
        return conditionsStopped(StopCause::PortClosed);
    sendSoftwareReset(m_link);
    return Done{};
}

Busy *StatusConditions::busy() const
{
    return m_link.busy();
}
