#pragma once

#include <QWidget>

class CommandMemory;
class QTableWidget;

// frm05ViewAllCmdIr: the commands a read-all found, in the grid grdFrame.
class CommandListWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CommandListWindow(CommandMemory &memory, QWidget *parent = nullptr);
    ~CommandListWindow() override;

private:
    void showRows();

    CommandMemory &m_memory;
    QTableWidget *m_grid;
};
