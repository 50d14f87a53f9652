#include "StatusConditions.h"

#include "AnswerBytes.h"
#include "BoardAdministration.h"
#include "BoardLink.h"
#include "Busy.h"
#include "CommandCodec.h"
#include "CommandMemory.h"
#include "Prompt.h"

#include <cmath>

namespace {

// Read flag and 28 bytes: the counters answer.
constexpr int countersLengthByte = 0x9C;
constexpr int countersAnswerSize = 28;
// Version, an identification text, the CRC: at most a whole frame.
constexpr int identificationAnswerSize = BoardLink::longestFrame;
constexpr int rereadPauseMs = 20;
const QString noIdentification = QStringLiteral("0.0");

} // namespace

StatusConditions::StatusConditions(BoardLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_prompt(link.prompt())
    , m_counters(counterCount, QString())
{
    // The counters answer: only to the counters read (a read with no data),
    // and into the rows only while the window is shown and waits for its own
    // read.
    m_link.registerDecoder(
        this, Function::Memory,
        [this](const QByteArray &answer) {
            const LinkRequest *request = m_link.outstandingRequest();
            const AnswerBytes a(answer);
            if (!request || !request->isRead() || !request->data.isEmpty()
                || a.lengthByte() != countersLengthByte)
                return Decoded::NotMine;
            if (m_windowShown && m_statusReadPending) {
                m_statusReadPending = false;
                for (int i = 0; i < counterCount; ++i)
                    m_counters[i] = QString::number(a.at(5 + 2 * i) + 256 * a.at(6 + 2 * i));
                emit countersChanged(m_counters);
            }
            return Decoded::Complete;
        },
        2);
    m_link.registerDecoder(this, Function::StatusConditions, [this](const QByteArray &answer) {
        // The factory configuration takes any answer; only the read's
        // answer identifies the firmware.
        const LinkRequest *request = m_link.outstandingRequest();
        const AnswerBytes a(answer);
        if (request && request->isRead() && a.isRead() && answer.size() >= 8) {
            m_answerValue = a.at(5) * 256 + a.at(6);
            setIdentification(identificationText(answer));
        }
        return Decoded::Complete;
    });
}

QString StatusConditions::identificationText(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    const QByteArray text = answer.mid(6, qMax<qsizetype>(0, answer.size() - 8));
    return QString::fromLatin1(text) + QStringLiteral("  v") + QString::number(a.at(5)) + u'.'
        + QString::number(a.at(6));
}

QString StatusConditions::counterCaption(int index)
{
    static const char *const captions[counterCount] = {"N. Power-on Reset", "N. Brown-out Reset",
        "N. Software Reset", "N. Stk Full Reset", "N. Stk Unf Reset", "N. Watchdog Reset",
        "N. Mclr Reset", "N. errori di CRC1", "N. errori di CRC2"};
    return index >= 0 && index < counterCount ? QString::fromLatin1(captions[index]) : QString();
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

bool StatusConditions::readStatusConditions()
{
    BusyScope busy(m_link.busy());
    m_statusReadPending = true;
    const WaitOutcome counters
        = m_link.exchange({Function::Memory, LengthFlag::Read, QByteArray(), countersAnswerSize});
    // The read ends with its wait, answered or not: an answer that comes
    // later, to whatever request, is not the window's.
    m_statusReadPending = false;
    // Values left from an earlier read would stand beside another board's
    // address, or beside a board that no longer answers.
    if (!counters) {
        clearReadings();
        return false;
    }
    if (!m_link.exchange({Function::StatusConditions, LengthFlag::Read, QByteArray(),
            identificationAnswerSize})) {
        setIdentification(noIdentification);
        return false;
    }
    return true;
}

bool StatusConditions::editStatusCondition(int address, int index)
{
    BusyScope busy(m_link.busy());
    const QString entry = m_prompt.input(QStringLiteral("Inserire nuovo valore"),
        QStringLiteral("MODIFICA CONDIZIONE ") + QString::number(index + 1), QString());
    if (entry.isEmpty())
        return false;
    bool ok = false;
    const double typed = CommandCodec::parseTypedNumber(entry, &ok);
    // A counter counts: "12,5" is no more a count than "abc".
    if (!ok || typed != std::floor(typed)) {
        m_prompt.message(QStringLiteral("ERRORE!!! valore non numerico"));
        return false;
    }
    const double value = CommandCodec::nearestWhole(typed);
    if (value < 0 || value > 65535) {
        m_prompt.message(QStringLiteral("ERRORE!!!\rImmettere un valore compreso tra 0 e 65535"));
        return false;
    }
    const int v = int(value);
    if (!ascii()) {
        m_link.writeEnable(false);
        QByteArray data;
        data.append(char(index));
        data.append(char(v & 0xFF));
        data.append(char(v >> 8));
        m_link.sendRequest(address, LengthFlag::Write, Function::Memory, data);
    }
    m_link.waitAnswer(BoardLink::defaultTimeoutMs, true, AnswerSize::acknowledgement);
    m_link.pause(rereadPauseMs);
    return readStatusConditions();
}

bool StatusConditions::restoreFactoryConfiguration()
{
    BusyScope busy(m_link.busy());
    m_link.writeEnable(false);
    if (!m_link.exchange({Function::StatusConditions, LengthFlag::Write, QByteArray(),
            AnswerSize::acknowledgement}))
        return false;
    m_prompt.message(QStringLiteral("ATTENZIONE!!!\rSi è passati alla configurazione di fabbrica"));
    // The factory configuration changed the counters the window shows.
    readStatusConditions();
    return true;
}

void StatusConditions::softwareReset()
{
    if (ascii())
        return;
    sendSoftwareReset(m_link);
}
