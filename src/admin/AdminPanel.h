#pragma once

#include <QWidget>

class BoardAdministration;

// The board's own administration in the main window: Set Address, Reset
// TEVO7, Mode Configuration, Production Test.
class AdminPanel : public QWidget
{
    Q_OBJECT
public:
    explicit AdminPanel(BoardAdministration &administration, QWidget *parent = nullptr);
};
