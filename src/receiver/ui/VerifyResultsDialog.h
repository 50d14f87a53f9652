#pragma once

#include "receiver/BoardVerification.h"

#include <QDialog>
#include <QList>

class Prompt;
class QTableWidget;

// The table VERIFICA TUTTI ends with: index, name, verdict, first reason and
// time of every command verified, which the operator can save as CSV.
class VerifyResultsDialog : public QDialog
{
    Q_OBJECT
public:
    // `stopped`: how a verify that stopped part-way stopped; its last row.
    VerifyResultsDialog(const QList<VerifyEntry> &entries, Prompt &prompt,
        const QString &stopped = {}, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    // cmdSaveCsv: asks for the file and writes the table; false when
    // cancelled or not written (the reason shown).
    bool saveCsv();
    bool saveCsv(const QString &fileName);

private:
    QList<VerifyEntry> m_entries;
    QString m_stopped;
    Prompt &m_prompt;
    QTableWidget *m_table;
};
