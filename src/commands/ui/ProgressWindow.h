#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

// frm06ProgressBar: "OPERAZIONE IN CORSO" while an operation runs (READ ALL,
// export, import, the test transmission, the production test), with Annulla
// to stop it between two exchanges. Escape presses Annulla (see QtBusy).
class ProgressWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    void start(const QString &caption, int maximum);
    void setValue(int value);

signals:
    // Annulla was pressed, once per operation.
    void cancelRequested();

private:
    QProgressBar *m_bar;
    QPushButton *m_cancel;
};
