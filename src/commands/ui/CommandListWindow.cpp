#include "commands/ui/CommandListWindow.h"

#include "commands/ui/CommandActions.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

CommandListWindow::CommandListWindow(CommandActions &actions, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("frm05ViewAllCmdIr"));
    setWindowTitle(QStringLiteral("Comandi IR presenti in memoria"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("LISTA COMANDI"), this);
    title->setObjectName(QStringLiteral("lblTitleList"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("grdFrame"));
    m_grid->setColumnCount(5);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Name"),
        QStringLiteral("Repeat"), QStringLiteral("Carrier(KHz)"), QStringLiteral("Length")});
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // 1600 twips a column.
    const int columnWidth = qRound(1600 * logicalDpiX() / 1440.0);
    for (int c = 0; c < 5; ++c)
        m_grid->setColumnWidth(c, columnWidth);
    layout->addWidget(m_grid);
    // Beside the list: the protocol each listed command carries, read from
    // its frame only when asked (the list itself reads headers alone).
    auto *buttons = new QHBoxLayout;
    auto *protocols = new QPushButton(QStringLiteral("&PROTOCOLLI"), this);
    protocols->setObjectName(QStringLiteral("cmdListProtocols"));
    protocols->setToolTip(QStringLiteral("Legge i frame dei comandi elencati e ne riconosce il "
                                         "protocollo"));
    connect(protocols, &QPushButton::clicked, this, [this] { m_actions.decodeListedCommands(); });
    buttons->addStretch();
    buttons->addWidget(protocols);
    layout->addLayout(buttons);
    resize(columnWidth * 5 + 40, 420);

    // A list window that loads starts from an empty grid.
    m_actions.clearList();
    connect(&m_actions, &CommandActions::listChanged, this, &CommandListWindow::showRows);
    showRows();
}

CommandListWindow::~CommandListWindow()
{
    m_actions.setListWindowVisible(false);
}

void CommandListWindow::showRows()
{
    const QList<CommandListRow> rows = m_actions.listRows();
    const bool protocols = std::any_of(rows.cbegin(), rows.cend(),
        [](const CommandListRow &row) { return !row.protocol.isEmpty(); });
    if (protocols && m_grid->columnCount() == 5) {
        m_grid->setColumnCount(6);
        m_grid->setHorizontalHeaderItem(5, new QTableWidgetItem(QStringLiteral("Protocollo")));
    }
    m_grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const CommandListRow &row = rows[r];
        const QString cells[6]
            = {row.index, row.name, row.repeat, row.carrier, row.length, row.protocol};
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(
                c == 1 || c == 5 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            m_grid->setItem(r, c, item);
        }
    }
    if (protocols) {
        // The protocol column as wide as its longest text, and the window
        // wide enough to show it beside the others.
        m_grid->resizeColumnToContents(5);
        int width = m_grid->verticalScrollBar()->sizeHint().width() + 2 * m_grid->frameWidth();
        for (int c = 0; c < m_grid->columnCount(); ++c)
            width += m_grid->columnWidth(c);
        const int wanted
            = width + layout()->contentsMargins().left() + layout()->contentsMargins().right();
        if (this->width() < wanted)
            resize(wanted, height());
    }
}
