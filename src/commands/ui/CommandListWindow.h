#pragma once

#include <QWidget>

class CommandActions;
class QTableWidget;

// frm05ViewAllCmdIr: the commands a read-all found, in the grid grdFrame.
class CommandListWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CommandListWindow(CommandActions &actions, QWidget *parent = nullptr);
    ~CommandListWindow() override;

private:
    void showRows();

    CommandActions &m_actions;
    QTableWidget *m_grid;
};
