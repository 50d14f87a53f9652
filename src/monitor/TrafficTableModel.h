#pragma once

#include "monitor/TrafficDecoder.h"
#include "monitor/TrafficRing.h"

#include <QAbstractTableModel>
#include <QCache>
#include <deque>

// The monitor's table over the ring: one row per entry that passes the
// filters, formatted only when asked for and kept formatted for a while.
// Rows change only in sync(), which the window calls on its timer: the ring
// may fill a thousand times between two syncs without the view noticing.
class TrafficTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Port, Direction, Bytes, Reading, Crc, ColumnCount };
    enum class PortFilter { All, Board, Receiver };
    // True for a row whose CRC does not hold or whose bytes made no frame.
    static constexpr int ProblemRole = Qt::UserRole + 1;
    // The bytes column shows this many; the tool tip and a save have them all.
    static constexpr int shownBytes = 64;

    explicit TrafficTableModel(TrafficRing &ring, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rows whose entries the ring has dropped go; new entries become rows,
    // unless paused.
    void sync();
    // Paused, new entries wait in the ring and become rows on resume (those
    // still kept by then); rows the ring drops meanwhile still go.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Entries recorded since the last sync that brought rows in.
    quint64 unseenCount() const { return m_ring.endSeq() - qMax(m_synced, m_ring.firstSeq()); }

    void setPortFilter(PortFilter filter);
    PortFilter portFilter() const { return m_portFilter; }
    // Matches the bytes as shown ("74 05") or the reading, in any case.
    void setTextFilter(const QString &text);
    QString textFilter() const { return m_text; }

    // The ring and the table empty.
    void clear();
    FormattedFrame frameAt(int row) const;

private:
    const FormattedFrame *formatted(quint64 seq) const;
    QByteArray requestBefore(quint64 seq) const;
    bool accepted(quint64 seq) const;
    void rebuild();

    TrafficRing &m_ring;
    // Entry numbers of the rows, oldest first.
    std::deque<quint64> m_rows;
    // Entries before this one were considered for rows.
    quint64 m_synced = 0;
    bool m_paused = false;
    PortFilter m_portFilter = PortFilter::All;
    QString m_text;
    mutable QCache<quint64, FormattedFrame> m_formatted;
};
