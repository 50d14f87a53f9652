#include "monitor/TrafficTableModel.h"

#include <algorithm>

namespace {
// Formatted rows kept: a few screens of them, and most of a filtered ring.
// The cost of one is its length in blocks of 256 characters.
constexpr int formattedCost = 4096;
} // namespace

TrafficTableModel::TrafficTableModel(TrafficRing &ring, QObject *parent)
    : QAbstractTableModel(parent)
    , m_ring(ring)
    , m_synced(ring.endSeq())
    , m_formatted(formattedCost)
{ }

int TrafficTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TrafficTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const FormattedFrame *TrafficTableModel::formatted(quint64 seq) const
{
    if (FormattedFrame *f = m_formatted.object(seq))
        return f;
    const TrafficEntry *entry = m_ring.at(seq);
    if (!entry)
        return nullptr;
    auto *f = new FormattedFrame(formatEntry(*entry, requestBefore(seq)));
    const int cost = 1 + int(f->hex.size() / 256);
    m_formatted.insert(seq, f, cost);
    return m_formatted.object(seq);
}

QByteArray TrafficTableModel::requestBefore(quint64 seq) const
{
    const TrafficEntry *answer = m_ring.at(seq);
    if (!answer || answer->direction != TrafficEntry::Direction::Received)
        return {};
    // An answer follows its request closely; noise between them is looked past.
    constexpr quint64 lookBack = 16;
    const quint64 first = m_ring.firstSeq();
    for (quint64 s = seq; s > first && seq - s < lookBack;) {
        const TrafficEntry *e = m_ring.at(--s);
        if (e->port == answer->port && e->direction == TrafficEntry::Direction::Sent)
            return e->bytes;
    }
    return {};
}

QVariant TrafficTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != ProblemRole)
        return {};
    const quint64 seq = m_rows[std::size_t(index.row())];
    if (role == ProblemRole) {
        const FormattedFrame *f = formatted(seq);
        return f && f->problem;
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() != Bytes && index.column() != Reading)
            return {};
        const FormattedFrame *f = formatted(seq);
        return f ? (index.column() == Bytes ? f->hex : f->reading) : QString();
    }
    if (index.column() == Bytes) {
        // Formatting only what the column shows keeps long packets cheap.
        const TrafficEntry *entry = m_ring.at(seq);
        return entry ? bytesText(entry->bytes, shownBytes) : QString();
    }
    const FormattedFrame *f = formatted(seq);
    if (!f)
        return QString();
    switch (index.column()) {
    case Time:
        return f->time;
    case Port:
        return f->port;
    case Direction:
        return f->direction;
    case Reading:
        return f->reading;
    case Crc:
        return f->crc;
    default:
        return {};
    }
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Time:
        return QStringLiteral("Ora");
    case Port:
        return QStringLiteral("Porta");
    case Direction:
        return QStringLiteral("Dir.");
    case Bytes:
        return QStringLiteral("Byte");
    case Reading:
        return QStringLiteral("Decodifica");
    case Crc:
        return QStringLiteral("CRC");
    default:
        return {};
    }
}

bool TrafficTableModel::accepted(quint64 seq) const
{
    const TrafficEntry *entry = m_ring.at(seq);
    if (!entry)
        return false;
    if ((m_portFilter == PortFilter::Board && entry->port != TrafficPort::Board)
        || (m_portFilter == PortFilter::Receiver && entry->port != TrafficPort::Receiver))
        return false;
    if (m_text.isEmpty())
        return true;
    const FormattedFrame *f = formatted(seq);
    return f
        && (f->hex.contains(m_text, Qt::CaseInsensitive)
            || f->reading.contains(m_text, Qt::CaseInsensitive));
}

void TrafficTableModel::sync()
{
    const quint64 first = m_ring.firstSeq();
    const auto kept = std::lower_bound(m_rows.begin(), m_rows.end(), first);
    if (kept != m_rows.begin()) {
        beginRemoveRows(QModelIndex(), 0, int(kept - m_rows.begin()) - 1);
        m_rows.erase(m_rows.begin(), kept);
        endRemoveRows();
    }
    if (m_paused)
        return;
    const quint64 end = m_ring.endSeq();
    std::vector<quint64> added;
    for (quint64 seq = qMax(m_synced, first); seq < end; ++seq) {
        if (accepted(seq))
            added.push_back(seq);
    }
    m_synced = end;
    if (added.empty())
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row + int(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
}

void TrafficTableModel::setPaused(bool paused)
{
    m_paused = paused;
    if (!paused)
        sync();
}

void TrafficTableModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    for (quint64 seq = m_ring.firstSeq(); seq < m_synced; ++seq) {
        if (accepted(seq))
            m_rows.push_back(seq);
    }
    endResetModel();
}

void TrafficTableModel::setPortFilter(PortFilter filter)
{
    if (filter == m_portFilter)
        return;
    m_portFilter = filter;
    rebuild();
}

void TrafficTableModel::setTextFilter(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    rebuild();
}

void TrafficTableModel::clear()
{
    beginResetModel();
    m_ring.clear();
    m_rows.clear();
    m_synced = m_ring.endSeq();
    m_formatted.clear();
    endResetModel();
}

FormattedFrame TrafficTableModel::frameAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const FormattedFrame *f = formatted(m_rows[std::size_t(row)]);
    return f ? *f : FormattedFrame{};
}
