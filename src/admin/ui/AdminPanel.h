#pragma once

#include "admin/ui/AdminWindows.h"

#include <QString>
#include <QWidget>
#include <optional>

// An address typed into an input box, 0..999. Cancelled or empty: nothing,
// without a word; anything else outside the bus gets the warning.
std::optional<int> askAddress(
    Prompt &prompt, const QString &text, const QString &title, const QString &proposed);

// The board's own administration in the main window: Set Address, Reset
// TEVO7, Mode Configuration, Production Test.
class AdminPanel : public QWidget
{
    Q_OBJECT
public:
    AdminPanel(BoardAdministration &administration, const AdminWindowServices &services,
        QWidget *parent = nullptr);

    // "Set Address": asks for the new address; once the board acknowledged
    // it the selector follows it, since the board answers nowhere else.
    void setBoardAddress();
    void resetBoard();
    // "Mode Configuration": reads the mode, asks for the new one until it is
    // 1..6 or cancelled, then writes it.
    void configureBoardMode();
    void runProductionTest();

private:
    BoardAdministration &m_administration;
    AdminWindowServices m_services;
};
