/*
 * Declares the main window and the bundle of services it works through. MainWindowServices holds
 * references only, so every service and the AppState must outlive the window; the window copies
 * the struct but shares the objects. MainWindow implements MainWindowHost so subsystems can add
 * panels, menu items and their own windows without knowing its layout. Besides the widgets, it
 * keeps several pieces of state. Registered windows are held as QPointers, so destroyed ones read
 * as null. It also keeps the two layouts that panels are added to, the menus by Menu value, and
 * the placement memory used between load and save. A flag stops repeated close attempts while busy
 * from queuing more than one deferred close.
 */
#pragma once

#include "app/AppState.h"
#include "platform/MainWindowHost.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class QHBoxLayout;
class QVBoxLayout;
class QAction;
class SettingsStore;
class SerialPort;
class BoardLink;
class BoardPortControl;
class LinkIndicators;
class Busy;
class Prompt;

struct MainWindowServices
{
    SettingsStore &settings;
    SerialPort &boardPort;
    BoardLink &link;
    BoardPortControl &portControl;
    LinkIndicators &indicators;
    Busy &busy;
    Prompt &prompt;
    AppState &state;
};

// frm01Main: the hub. Connection and board address, the command panels, the
// status bar with the link indicators, the menu bar.
class MainWindow : public QMainWindow, public MainWindowHost
{
    Q_OBJECT
public:
    explicit MainWindow(MainWindowServices services, QWidget *parent = nullptr);

    void loadMainWindowSettings();
    void updateTitle();
    int selectedAddress() const override;
    void selectAddress(int address) override;

    // MainWindowHost: what the subsystems add.
    void addPanel(QWidget *panel, int stretch) override;
    void addPanelBelow(QWidget *panel) override;
    QMenu *menu(Menu which) override;
    // Other windows of the program; closed newest first when this one closes.
    void registerWindow(QWidget *window) override;
    QWidget *hostWidget() override { return this; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QWidget *buildConnectionGroup();
    void buildStatusBar();
    void showIndicators();
    void showDateTime();
    void addressEdited();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void saveMainWindowSettings();
    qreal dotsPerInch() const;

    MainWindowServices m_services;
    QList<QPointer<QWidget>> m_windows;

    QPushButton *m_connectButton = nullptr;
    QLabel *m_linkState = nullptr;
    QLabel *m_commandResult = nullptr;
    QLabel *m_commandFunction = nullptr;
    QLineEdit *m_addressText = nullptr;
    QScrollBar *m_addressScroll = nullptr;
    QTimer *m_commandResultTimer = nullptr;
    // sbStatusBar_1 .. sbStatusBar_4, in this order.
    enum { StatusPanel, CountersPanel, DatePanel, TimePanel, StatusPanelCount };
    QLabel *m_statusPanels[StatusPanelCount] = {};
    QTimer *m_clockTimer = nullptr;
    QHBoxLayout *m_columns = nullptr;
    QVBoxLayout *m_lastColumn = nullptr;
    QMenu *m_menus[4] = {};

    WindowPlacement m_placement;
    bool m_closeWhenIdle = false;
};
