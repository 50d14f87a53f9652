#pragma once

#include <QWidget>
#include <functional>

class StatusConditions;
class QLabel;
class QLineEdit;

// frm02Cond "Informazioni sulle condizioni di stato": the nine counters with
// their "Modifica..." buttons, the firmware identification, factory
// configuration, software reset and Esci. Modeless.
class StatusWindow : public QWidget
{
    Q_OBJECT
public:
    // selectedAddress: the main window's board address at the moment of an edit.
    StatusWindow(StatusConditions &conditions, std::function<int()> selectedAddress,
        QWidget *parent = nullptr);
    ~StatusWindow() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showCounters();

    StatusConditions &m_conditions;
    std::function<int()> m_selectedAddress;
    QLineEdit *m_values[9] = {};
    QLabel *m_identification = nullptr;
};
