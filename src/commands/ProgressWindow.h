#pragma once

#include <QWidget>

class QProgressBar;

// frm06ProgressBar: "OPERAZIONE IN CORSO" while an export or import runs.
class ProgressWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    void start(const QString &caption, int maximum);
    void setValue(int value);

private:
    QProgressBar *m_bar;
};
