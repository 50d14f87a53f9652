#pragma once

#include <QWidget>

class Prompt;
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
    StatusWindow(StatusConditions &conditions, Prompt &prompt, QWidget *parent = nullptr);

    // "Modifica..." of row `index` (0..8): asks for the value, a whole number
    // 0..65535, writes it and reads everything again.
    void editStatusCondition(int index);
    // "Configurazione  di fabbrica": once the board acknowledged, says so and
    // reads the counters again.
    void restoreFactoryConfiguration();

private:
    void showCounters();

    StatusConditions &m_conditions;
    Prompt &m_prompt;
    QLineEdit *m_values[9] = {};
    QLabel *m_identification = nullptr;
};
