#include "receiver/ui/VerifyResultsDialog.h"

#include "platform/OutputFile.h"
#include "platform/Prompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

VerifyResultsDialog::VerifyResultsDialog(
    const QList<VerifyEntry> &entries, Prompt &prompt, const QString &stopped, QWidget *parent)
    : QDialog(parent)
    , m_entries(entries)
    , m_stopped(stopped)
    , m_prompt(prompt)
{
    setObjectName(QStringLiteral("dlgVerifyResults"));
    setWindowTitle(QStringLiteral("VERIFICA TUTTI"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);

    int passed = 0;
    for (const VerifyEntry &e : entries)
        passed += e.verdict.pass ? 1 : 0;
    QString counts = QStringLiteral("%1 comandi verificati: %2 PASS, %3 FAIL")
                         .arg(entries.size())
                         .arg(passed)
                         .arg(entries.size() - passed);
    if (!stopped.isEmpty())
        counts += QStringLiteral(" (verifica %1)").arg(stopped);
    auto *summary = new QLabel(counts, this);
    summary->setObjectName(QStringLiteral("lblVerifySummary"));
    layout->addWidget(summary);

    m_table = new QTableWidget(int(entries.size()) + (stopped.isEmpty() ? 0 : 1), 5, this);
    m_table->setObjectName(QStringLiteral("grdVerify"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Indice"), QStringLiteral("Nome"),
        QStringLiteral("Verdetto"), QStringLiteral("Motivo"), QStringLiteral("Tempo (ms)")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int row = 0; row < entries.size(); ++row) {
        const VerifyEntry &e = entries.at(row);
        const QStringList cells{QString::number(e.index), e.name, e.verdict.word(),
            e.verdict.firstReason(), QString::number(e.elapsedMs)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            if (column == 2)
                item->setForeground(e.verdict.pass ? QColor(0, 128, 0) : QColor(255, 0, 0));
            m_table->setItem(row, column, item);
        }
    }
    if (!stopped.isEmpty()) {
        const int row = int(entries.size());
        m_table->setItem(row, 0, new QTableWidgetItem);
        m_table->setItem(row, 1, new QTableWidgetItem);
        auto *word = new QTableWidgetItem(verifyStoppedWord);
        word->setForeground(QColor(0xe0, 0x7b, 0x00));
        m_table->setItem(row, 2, word);
        m_table->setItem(row, 3, new QTableWidgetItem(stopped));
        m_table->setItem(row, 4, new QTableWidgetItem);
    }
    m_table->resizeColumnsToContents();
    layout->addWidget(m_table, 1);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("&Salva CSV..."), this);
    save->setObjectName(QStringLiteral("cmdSaveCsv"));
    auto *close = new QPushButton(QStringLiteral("&Chiudi"), this);
    close->setObjectName(QStringLiteral("cmdCloseVerify"));
    close->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { saveCsv(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 420);
}

bool VerifyResultsDialog::saveCsv()
{
    const QString fileName = m_prompt.saveFileName(QStringLiteral("Salva con nome"),
        QStringLiteral("File CSV (*.csv)|*.csv|Tutti i file (*.*)|*.*"));
    if (fileName.isEmpty())
        return false;
    return saveCsv(fileName);
}

bool VerifyResultsDialog::saveCsv(const QString &fileName)
{
    QString error;
    if (!OutputFile::writeWhole(
            fileName, verifyEntriesCsv(m_entries, m_stopped).toUtf8(), &error)) {
        m_prompt.message(error);
        return false;
    }
    return true;
}
