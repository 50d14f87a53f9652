#pragma once

#include "link/Outcome.h"
#include "protocol/Functions.h"
#include "protocol/MemoryArea.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class BoardLink;
class Busy;

// The nine status counters as the board keeps them: resets of each kind,
// then the two CRC error counts.
struct Counters
{
    std::array<quint16, StatusCounters::count> values{};

    // The rows' texts, row 1 first.
    QStringList texts() const;
    bool operator==(const Counters &) const = default;
};

// What the identification read reports: the firmware's version and name.
struct BoardIdentification
{
    int major = 0;
    int minor = 0;
    QString name;

    // "ABC  v1.7", as Label12 shows it.
    QString text() const;
    // Major and minor as one number, major in the high byte.
    int versionValue() const { return major * 256 + minor; }
};

// The board's nine status counters, its firmware identification, counter
// edits, factory configuration and software reset, as the status conditions
// window frm02Cond drives them. Besides the operations, it keeps the
// readings the window shows: what the last read of the selected board gave,
// or nothing.
class StatusConditions : public QObject
{
    Q_OBJECT
public:
    static constexpr int counterCount = StatusCounters::count;
    static constexpr int highestCounterValue = 65535;

    explicit StatusConditions(BoardLink &link, QObject *parent = nullptr);
    // The busy rule the operations hold, for the windows that ask first.
    Busy *busy() const;

    // The ASCII protocol has no counter write or reset request.
    void setAsciiProtocol(std::function<bool()> ascii) { m_ascii = std::move(ascii); }

    Outcome<Counters> readCounters();
    Outcome<BoardIdentification> readIdentification();
    // Counter `index` (0..8) becomes `value` (0..65535), after a write enable.
    Outcome<Done> writeCounter(int index, qint64 value);
    // "Configurazione  di fabbrica": write enable, then the factory
    // configuration; Done once the board acknowledged it.
    Outcome<Done> restoreFactoryConfiguration();
    // SWRESET, no wait.
    Outcome<Done> softwareReset();

    // Reads the counters, then the identification, into the readings. What
    // it did not read is then shown empty ("0.0" for the identification),
    // never the values of an earlier read.
    Outcome<Done> readStatusConditions();
    // Empty counters and "0.0": nothing read yet from the selected board.
    void clearReadings();
    // Text1(0..8) and Label12 as the last reads left them.
    QStringList counters() const { return m_counters; }
    QString identification() const { return m_identification; }

    // The row captions: "N. Power-on Reset" ... "N. errori di CRC2".
    static QString counterCaption(int index);
    // Nine counters, low byte first, from byte 5 of a counters answer.
    static std::optional<Counters> parseCounters(const QByteArray &answer);
    // Version bytes 5 and 6 and the name after them; nullopt for an answer
    // too short to carry them.
    static std::optional<BoardIdentification> parseIdentification(const QByteArray &answer);
    // A value typed for "Modifica...": a whole number; nullopt otherwise
    // (range is checked apart, as its message differs).
    static std::optional<qint64> parseCounterEntry(const QString &text);
    static QString notNumericText();
    static QString outOfRangeText();
    static QString factoryConfigurationText();

signals:
    void countersChanged(const QStringList &counters);
    void identificationChanged(const QString &text);

private:
    bool ascii() const { return m_ascii && m_ascii(); }
    void setIdentification(const QString &text);

    BoardLink &m_link;
    std::function<bool()> m_ascii;
    QStringList m_counters;
    QString m_identification = QStringLiteral("0.0");
};
