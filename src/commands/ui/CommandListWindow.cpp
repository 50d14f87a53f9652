#include "commands/ui/CommandListWindow.h"

#include "commands/ui/CommandActions.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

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
    m_grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const CommandListRow &row = rows[r];
        const QString cells[5] = {row.index, row.name, row.repeat, row.carrier, row.length};
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            m_grid->setItem(r, c, item);
        }
    }
}
