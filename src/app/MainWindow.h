#pragma once

#include "AppState.h"
#include "MainWindowHost.h"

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

    MainWindowServices m_s;
    QList<QPointer<QWidget>> m_windows;

    QPushButton *m_cmdConnect = nullptr;
    QLabel *m_label17 = nullptr;
    QLabel *m_label20 = nullptr;
    QLabel *m_label21 = nullptr;
    QLineEdit *m_text1 = nullptr;
    QScrollBar *m_vscroll1 = nullptr;
    QTimer *m_timer1 = nullptr;
    QLabel *m_panels[4] = {};
    QHBoxLayout *m_columns = nullptr;
    QVBoxLayout *m_lastColumn = nullptr;
    QMenu *m_menus[4] = {};

    WindowPlacement m_placement;
    bool m_closeWhenIdle = false;
};
