#pragma once

#include "app/AppState.h"
#include "platform/PortEnumerator.h"

#include <QDialog>
#include <QString>

class QAbstractButton;
class QComboBox;
class QRadioButton;
class QTabBar;
class SettingsStore;

// What the options dialog selects when it opens: the port button of the port
// number (-1 when it is outside COM1..COM7), the speed button whose text equals
// the port's settings (-1 when none does), and the protocol button (0 Binario,
// 1 ASCII, 2 ModBus).
struct OptionsSelection
{
    int portIndex = -1;
    int speedIndex = -1;
    int protocolIndex = 0;
};
OptionsSelection optionsSelectionFor(
    int portNumber, const QString &settings, const AppState &state);

// frm03Options "Opzioni Programma": port, speed and, for the board port, the
// protocol and the board's own baud rate (Apply). Beside each port button it
// shows the device that COM number stands for, which the operator can change
// (from the ports the system lists, or typed); OK stores the choice in "Ports".
class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Target { BoardPort, ReceiverPort };

    // `ports` lists the system's ports; without it, the system is asked.
    OptionsDialog(Target target, int portNumber, const QString &portSettings, const AppState &state,
        SettingsStore &settings, QWidget *parent = nullptr);
    OptionsDialog(Target target, int portNumber, const QString &portSettings, const AppState &state,
        SettingsStore &settings, PortEnumerator &ports, QWidget *parent = nullptr);

    // Index 0..6 of the selected button of each group, -1 when none is selected.
    int selectedPortIndex() const;
    int selectedSpeedIndex() const;
    int selectedProtocolIndex() const;

    // The device typed or picked for COM n (1..7).
    QString deviceFor(int portNumber) const;
    // Writes the devices that changed to "Ports"; a port picked from the
    // system's list goes with its adapter's identity, a typed one without.
    void storeDevices();

signals:
    // "&Applica": the board's own speed, speed index as selected (-1: none).
    void applyRequested(int speedIndex);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    static int checkedIndex(const QList<QRadioButton *> &buttons);
    void selectTab(int index);

    SettingsStore &m_settings;
    QTabBar *m_tabs = nullptr;
    QList<QWidget *> m_panels;
    QList<QRadioButton *> m_ports;
    QList<QRadioButton *> m_speeds;
    QList<QRadioButton *> m_protocols;
    QList<QComboBox *> m_devices;
    QStringList m_storedDevices;
    PortEnumerator &m_portList;
    QList<ListedPort> m_listed;
    // For each COM number, the listed port last picked (-1: none).
    QList<int> m_picked;
};
