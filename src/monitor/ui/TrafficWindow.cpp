#include "monitor/ui/TrafficWindow.h"

#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "monitor/TrafficExport.h"
#include "platform/OutputFile.h"
#include "platform/Prompt.h"
#include "receiver/ReceiverLink.h"

#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Rows with a CRC that does not hold, or bytes that made no frame, in red.
class ProblemColour : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ForegroundRole) {
            return mapToSource(index).data(TrafficTableModel::ProblemRole).toBool()
                ? QVariant(QColor(0xC0, 0x00, 0x00))
                : QVariant();
        }
        return QIdentityProxyModel::data(index, role);
    }
};

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(true);
    return b;
}

QLabel *caption(const char *name, const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    return l;
}

} // namespace

TrafficWindow::TrafficWindow(BoardLink &link, ReceiverLink &receiver, LinkIndicators &indicators,
    Prompt &prompt, QWidget *parent, int capacity)
    : QWidget(parent, Qt::Window)
    , m_link(link)
    , m_receiver(receiver)
    , m_indicators(indicators)
    , m_prompt(prompt)
    , m_ring(capacity)
    , m_recorder(m_ring)
    , m_model(m_ring)
{
    setObjectName(QStringLiteral("frmMonitor"));
    setWindowTitle(QStringLiteral("Monitor traffico"));
    resize(1200, 560);
    auto *layout = new QVBoxLayout(this);

    auto *filters = new QHBoxLayout;
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("cboTrafficPort"));
    m_port->addItems(
        {QStringLiteral("Tutte le porte"), QStringLiteral("Scheda"), QStringLiteral("Ricevitore")});
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("txtTrafficFilter"));
    m_filter->setPlaceholderText(QStringLiteral("byte (74 05) o testo della decodifica"));
    m_filter->setClearButtonEnabled(true);
    m_pause = button("cmdTrafficPause", QStringLiteral("Pa&usa"), this);
    m_pause->setCheckable(true);
    QPushButton *clear = button("cmdTrafficClear", QStringLiteral("S&vuota"), this);
    QPushButton *save = button("cmdTrafficSave", QStringLiteral("&Salva..."), this);
    filters->addWidget(caption("lblTrafficPort", QStringLiteral("&Porta:"), m_port, this));
    filters->addWidget(m_port);
    filters->addWidget(caption("lblTrafficFilter", QStringLiteral("&Filtro:"), m_filter, this));
    filters->addWidget(m_filter, 1);
    filters->addWidget(m_pause);
    filters->addWidget(clear);
    filters->addWidget(save);
    layout->addLayout(filters);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("grdTraffic"));
    auto *colour = new ProblemColour(this);
    colour->setSourceModel(&m_model);
    m_table->setModel(colour);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setAlternatingRowColors(true);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows of one height: the view places twenty thousand without measuring them.
    QHeaderView *rows = m_table->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    // The reading takes the width left over; the CRC verdict stays in sight.
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(TrafficTableModel::Reading, QHeaderView::Stretch);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(TrafficTableModel::Time, 14 * digit);
    m_table->setColumnWidth(TrafficTableModel::Port, 12 * digit);
    m_table->setColumnWidth(TrafficTableModel::Direction, 5 * digit);
    m_table->setColumnWidth(TrafficTableModel::Bytes, 30 * digit);
    m_table->setColumnWidth(TrafficTableModel::Crc, 22 * digit);
    layout->addWidget(m_table, 1);

    auto *bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblTrafficStatus"));
    m_counters = new QLabel(this);
    m_counters->setObjectName(QStringLiteral("lblCounters"));
    m_counters->setToolTip(QStringLiteral("Errori di CRC (C) e di time-out (T) della scheda"));
    QPushButton *resetCounters
        = button("cmdResetCounters", QStringLiteral("&Azzera contatori"), this);
    QPushButton *close = button("cmdTrafficClose", QStringLiteral("&Chiudi"), this);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_counters);
    bottom->addWidget(resetCounters);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    setTabOrder(m_port, m_filter);
    setTabOrder(m_filter, m_pause);
    setTabOrder(m_pause, clear);
    setTabOrder(clear, save);
    setTabOrder(save, m_table);
    setTabOrder(m_table, resetCounters);
    setTabOrder(resetCounters, close);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrRefresh"));
    m_timer->setInterval(refreshMs);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TrafficWindow::refresh);
    m_recorder.setOnTraffic([this] { wake(); });

    connect(m_port, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.setPortFilter(TrafficTableModel::PortFilter(qBound(0, index, 2)));
        showStatus();
    });
    // Applied at the next refresh, so typing does not filter at every key.
    connect(m_filter, &QLineEdit::textChanged, this, [this] {
        m_filterChanged = true;
        wake();
    });
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("Ripren&di") : QStringLiteral("Pa&usa"));
        m_model.setPaused(paused);
        if (!paused) {
            m_table->scrollToBottom();
            // What came meanwhile shows at the next refresh.
            wake();
        }
        showStatus();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model.clear();
        showStatus();
    });
    connect(save, &QPushButton::clicked, this, &TrafficWindow::save);
    connect(resetCounters, &QPushButton::clicked, this, [this] { m_link.resetCounters(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_indicators, &LinkIndicators::changed, this, &TrafficWindow::showCounters);
    showCounters();
    showStatus();
}

TrafficWindow::~TrafficWindow()
{
    listen(false);
}

void TrafficWindow::listen(bool on)
{
    if (on == m_listening)
        return;
    m_listening = on;
    TrafficTap *tap = on ? &m_recorder : nullptr;
    m_link.setTrafficTap(tap);
    m_receiver.setTrafficTap(tap);
    if (!on)
        m_recorder.flushAll();
}

void TrafficWindow::wake()
{
    if (!m_timer->isActive())
        m_timer->start();
}

void TrafficWindow::showEvent(QShowEvent *event)
{
    listen(true);
    refresh();
    QWidget::showEvent(event);
}

void TrafficWindow::hideEvent(QHideEvent *event)
{
    // Minimised it goes on listening; closed it stops.
    if (!event->spontaneous()) {
        listen(false);
        m_timer->stop();
        refresh();
    }
    QWidget::hideEvent(event);
}

void TrafficWindow::refresh()
{
    QElapsedTimer took;
    took.start();
    if (m_filterChanged) {
        m_filterChanged = false;
        m_model.setTextFilter(m_filter->text());
    }
    m_recorder.flushQuiet(quietMs);
    QScrollBar *bar = m_table->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    const int before = m_model.rowCount();
    m_model.sync();
    if (following && m_model.rowCount() != before)
        m_table->scrollToBottom();
    showStatus();
    // The window drawn after the last refresh tells what the next will cost.
    const qint64 costNs = took.nsecsElapsed() + m_lastPaintNs;
    constexpr qint64 share = 100;
    m_timer->setInterval(
        int(qBound(qint64(refreshMs), costNs * share / 1000000, qint64(slowestRefreshMs))));
    // Bytes waiting for their quiet time become a row without new traffic.
    if (m_listening && m_recorder.hasPending())
        wake();
}

bool TrafficWindow::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QWidget::event(event);
    // Everything that changed in the window is drawn here.
    QElapsedTimer took;
    took.start();
    const bool done = QWidget::event(event);
    m_lastPaintNs = took.nsecsElapsed();
    return done;
}

void TrafficWindow::showStatus()
{
    QString text = QStringLiteral("%1 frame").arg(m_model.rowCount());
    if (m_model.isPaused())
        text += QStringLiteral(" — in pausa, %1 nuovi in attesa").arg(m_model.unseenCount());
    m_status->setText(text);
}

void TrafficWindow::showCounters()
{
    m_counters->setText(m_indicators.counters());
}

bool TrafficWindow::save()
{
    const QString path = m_prompt.saveFileName(QStringLiteral("Salva traffico"),
        QStringLiteral("Testo (*.txt)|*.txt|CSV (*.csv)|*.csv|Tutti i file (*.*)|*.*"));
    if (path.isEmpty())
        return false;
    OutputFile file(path);
    bool written = file.open();
    QString error = file.errorString();
    if (written
        && !TrafficExport::write(file.device(), TrafficExport::formatFor(path), m_model.rowCount(),
            [this](qsizetype row) { return m_model.frameAt(int(row)); })) {
        error = QStringLiteral("%1: %2").arg(path, file.device().errorString());
        file.cancel();
        written = false;
    } else if (written && !file.commit()) {
        error = file.errorString();
        written = false;
    }
    if (!written)
        m_prompt.message(
            QStringLiteral("Impossibile salvare il file: %1").arg(error), MessageIcon::Critical);
    return written;
}
