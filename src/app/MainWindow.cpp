/*
 * Builds the main window from injected services: the connection group, the menus, a four-panel
 * status bar, and the columns that subsystems fill through addPanel and addPanelBelow.
 * LinkIndicators drives the display. Its changed signal repaints the labels, and
 * commandResultShown starts a 3-second single-shot timer that clears the command result on the
 * link. The board address lives in the scroll bar, which the link reads through the address
 * source; Text1 mirrors it and is parsed back on focus loss. Closing waits out any busy operation,
 * closes registered windows newest first, then saves placement, port and protocol state unless
 * minimized.
 */
#include "app/MainWindow.h"

#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "link/PortControl.h"
#include "platform/Busy.h"
#include "platform/Prompt.h"
#include "platform/SerialPort.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The indicator labels come and go while the operator works; a width of
// their own keeps the window from growing and the panels from moving then.
void fitWidthTo(QLabel *label, std::initializer_list<QString> texts)
{
    const QFontMetrics metrics(label->font());
    int width = 0;
    for (const QString &text : texts)
        width = qMax(width, metrics.horizontalAdvance(text));
    // Width of the widest text plus both margins and one average character of slack: texts 90 and
    // 120 px wide, margin 0 and a 7 px average give 127.
    label->setFixedWidth(width + 2 * label->margin() + metrics.averageCharWidth());
}

} // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("frm01Main"));
    setWindowTitle(QStringLiteral("Demo Trasmettitore IR"));

    auto *central = new QWidget(this);
    m_columns = new QHBoxLayout(central);
    m_columns->addWidget(buildConnectionGroup(), 0, Qt::AlignTop);
    setCentralWidget(central);

    buildMenus();
    buildStatusBar();

    m_commandResultTimer = new QTimer(this);
    m_commandResultTimer->setObjectName(QStringLiteral("Timer1"));
    m_commandResultTimer->setSingleShot(true);
    m_commandResultTimer->setInterval(3000);
    connect(m_commandResultTimer, &QTimer::timeout, this,
        [this] { m_services.link.clearCommandResult(); });
    // Each shown result restarts the timer, so the result clears 3 s after the latest one, not the
    // first.
    connect(&m_services.indicators, &LinkIndicators::commandResultShown, m_commandResultTimer,
        qOverload<>(&QTimer::start));
    connect(&m_services.indicators, &LinkIndicators::changed, this, &MainWindow::showIndicators);
    connect(&m_services.boardPort, &SerialPort::vanished, this,
        [this] { m_services.portControl.portVanished(); });
    // The link asks for the address when it needs it, so it reads the scroll bar's current value,
    // never Text1's unfinished text.
    m_services.link.setAddressSource([this] { return selectedAddress(); });
    showIndicators();
}

void MainWindow::addPanel(QWidget *panel, int stretch)
{
    auto *column = new QWidget(centralWidget());
    // m_lastColumn tracks the newest column so addPanelBelow stacks into it.
    m_lastColumn = new QVBoxLayout(column);
    m_lastColumn->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 lets a lone panel fill its column's height.
    m_lastColumn->addWidget(panel, 1);
    m_columns->addWidget(column, stretch);
}

void MainWindow::addPanelBelow(QWidget *panel)
{
    // With no column yet, the panel starts a new one with no stretch.
    if (!m_lastColumn) {
        addPanel(panel, 0);
        return;
    }
    // The column's panels stand together at its top.
    m_lastColumn->setStretch(0, 0);
    m_lastColumn->addWidget(panel);
    m_lastColumn->addStretch(1);
}

QMenu *MainWindow::menu(Menu which)
{
    QMenu *menu = m_menus[int(which)];
    // Tools shows once a subsystem has put an item there.
    menu->menuAction()->setVisible(true);
    return menu;
}

QWidget *MainWindow::buildConnectionGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Collegamento"));
    group->setObjectName(QStringLiteral("frmConnection"));
    auto *layout = new QVBoxLayout(group);

    m_connectButton = new QPushButton(QStringLiteral("COM"), group);
    m_connectButton->setObjectName(QStringLiteral("cmdConnect"));
    connect(m_connectButton, &QPushButton::clicked, this, [this] {
        // A click during a running operation is ignored rather than queued.
        if (m_services.busy.isBusy())
            return;
        // The toggle runs inside a BusyScope on the shared Busy, the same object MainLoop and
        // closeEvent check.
        BusyScope busy(m_services.busy);
        m_services.portControl.toggleConnect();
    });
    layout->addWidget(m_connectButton);

    m_linkState = new QLabel(group);
    m_linkState->setObjectName(QStringLiteral("Label17"));
    m_linkState->setStyleSheet(QStringLiteral("color: #c00000"));
    QFont bold = m_linkState->font();
    bold.setBold(true);
    m_linkState->setFont(bold);
    // Sized for the wider of the two link-state texts, so switching between them doesn't change
    // its width.
    fitWidthTo(m_linkState, {LinkText::noComm, LinkText::errCom});
    layout->addWidget(m_linkState);

    auto *addressLabel = new QLabel(QStringLiteral("INDIRIZZO TEVO7"), group);
    addressLabel->setObjectName(QStringLiteral("lblAddress"));
    layout->addWidget(addressLabel);

    auto *addressRow = new QHBoxLayout;
    m_addressText = new QLineEdit(QStringLiteral("1"), group);
    m_addressText->setObjectName(QStringLiteral("Text1"));
    m_addressText->setMaximumWidth(80);
    // This window's eventFilter watches Text1 for Return/Enter and focus loss.
    m_addressText->installEventFilter(this);
    addressLabel->setBuddy(m_addressText);
    m_addressScroll = new QScrollBar(Qt::Vertical, group);
    m_addressScroll->setObjectName(QStringLiteral("VScroll1"));
    // The scroll bar holds the address the link reads, 0 to 999.
    m_addressScroll->setRange(0, 999);
    m_addressScroll->setValue(1);
    // The up arrow raises the address, as on a spinner.
    m_addressScroll->setInvertedAppearance(true);
    m_addressScroll->setInvertedControls(false);
    // Strong focus lets Return in Text1 move focus here, which makes Text1 lose focus and commit
    // its edit.
    m_addressScroll->setFocusPolicy(Qt::StrongFocus);
    // Matched to the line edit so the arrows sit beside it at the same height.
    m_addressScroll->setFixedHeight(m_addressText->sizeHint().height());
    // Scrolling rewrites Text1 and discards any unfinished edit there.
    connect(m_addressScroll, &QScrollBar::valueChanged, this,
        [this](int v) { m_addressText->setText(QString::number(v)); });
    addressRow->addWidget(m_addressText);
    addressRow->addWidget(m_addressScroll);
    addressRow->addStretch();
    layout->addLayout(addressRow);

    auto *resultRow = new QHBoxLayout;
    m_commandResult = new QLabel(group);
    m_commandResult->setObjectName(QStringLiteral("Label20"));
    m_commandResult->setStyleSheet(QStringLiteral("color: #c00000"));
    m_commandFunction = new QLabel(group);
    m_commandFunction->setObjectName(QStringLiteral("Label21"));
    m_commandFunction->setStyleSheet(QStringLiteral("color: #c00000"));
    fitWidthTo(m_commandResult, {QStringLiteral("ERRORE COMANDO:"), QStringLiteral("OCCUPATO")});
    // A function code: at most three digits.
    fitWidthTo(m_commandFunction, {QStringLiteral("255")});
    resultRow->addWidget(m_commandResult);
    resultRow->addWidget(m_commandFunction);
    resultRow->addStretch();
    layout->addLayout(resultRow);
    layout->addStretch();
    return group;
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction *exit = file->addAction(QStringLiteral("&Esci"));
    exit->setObjectName(QStringLiteral("mnuFileExit"));
    // Exit goes through close, so it takes the same busy check and save as the window's close
    // button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *view = bar->addMenu(QStringLiteral("&Visualizza"));
    view->setObjectName(QStringLiteral("mnuView"));
    QAction *statusBarItem = view->addAction(QStringLiteral("&Barra di stato"));
    statusBarItem->setObjectName(QStringLiteral("mnuViewStatusBar"));
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);
    // triggered carries the new checked state, so the bar's visibility follows the item.
    connect(statusBarItem, &QAction::triggered, this,
        [this](bool checked) { statusBar()->setVisible(checked); });

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    // Hidden until menu(Menu::Tools) is first called.
    tools->menuAction()->setVisible(false);

    QMenu *help = bar->addMenu(QStringLiteral("&?"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    // Both help items show the same message, titled with the current window title.
    auto noHelp = [this] {
        m_services.prompt.message(
            QStringLiteral("Impossibile visualizzare il Sommario della Guida. "
                           "Nessun file della Guida associato al progetto."),
            MessageIcon::Information, windowTitle());
    };
    QAction *contents = help->addAction(QStringLiteral("&Sommario"));
    contents->setObjectName(QStringLiteral("mnuHelpContents"));
    connect(contents, &QAction::triggered, this, noHelp);
    QAction *search = help->addAction(QStringLiteral("&Cerca argomento..."));
    search->setObjectName(QStringLiteral("mnuHelpSearchForHelpOn"));
    connect(search, &QAction::triggered, this, noHelp);

    m_menus[int(Menu::File)] = file;
    m_menus[int(Menu::View)] = view;
    m_menus[int(Menu::Tools)] = tools;
    m_menus[int(Menu::Help)] = help;
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("sbStatusBar"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < StatusPanelCount; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("sbStatusBar_%1").arg(i + 1));
        m_statusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The status panel is wider and takes all the spare width; counters, date and time keep a
        // 90 px minimum.
        m_statusPanels[i]->setMinimumWidth(i == StatusPanel ? 320 : 90);
        bar->addPermanentWidget(m_statusPanels[i], i == StatusPanel ? 1 : 0);
    }
    // The panels show minutes: the clock wakes when the minute changes, not
    // every second, so an idle tool sleeps.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setSingleShot(true);
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::showDateTime);
    // This first call shows the time at once and arms the timer; each later call re-arms it from
    // its own timeout.
    showDateTime();
}

void MainWindow::showDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_statusPanels[DatePanel]->setText(now.toString(QStringLiteral("dd/MM/yyyy")));
    m_statusPanels[TimePanel]->setText(now.toString(QStringLiteral("HH:mm")));
    // Re-armed from the current time on each call, so a late wake doesn't drift: at 10:15:42.300
    // it waits 17700 ms.
    m_clockTimer->start(msUntilNextMinute(now.time()));
}

void MainWindow::showIndicators()
{
    const LinkIndicators &ind = m_services.indicators;
    m_statusPanels[StatusPanel]->setText(ind.status());
    m_statusPanels[CountersPanel]->setText(ind.counters());
    m_linkState->setText(ind.linkState());
    m_commandResult->setText(ind.commandResult());
    m_commandFunction->setText(ind.commandFunction());
    m_connectButton->setText(ind.connectCaption());
}

int MainWindow::selectedAddress() const
{
    return m_addressScroll->value();
}

void MainWindow::selectAddress(int address)
{
    // QScrollBar clamps to 0..999, so Text1 is set from the clamped value, not from address.
    m_addressScroll->setValue(address);
    // Also when the value was already there and Text1 holds an unfinished edit.
    m_addressText->setText(QString::number(m_addressScroll->value()));
}

void MainWindow::addressEdited()
{
    const std::optional<int> address = parseBoardAddress(m_addressText->text());
    if (address)
        m_addressScroll->setValue(*address);
    // Text1 is rewritten from the scroll bar in every case, so a rejected entry shows the current
    // address again. When setValue changed nothing, no valueChanged fires, so this line is needed.
    m_addressText->setText(QString::number(m_addressScroll->value()));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_addressText) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Return or Enter is consumed and moves focus to the scroll bar; the FocusOut that
            // follows commits the edit.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_addressScroll->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            addressEdited();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::updateTitle()
{
    setWindowTitle(mainWindowTitle(m_services.state));
}

qreal MainWindow::dotsPerInch() const
{
    // Without a screen the twips convert at 96 dpi.
    return screen() ? screen()->logicalDotsPerInch() : 96.0;
}

void MainWindow::loadMainWindowSettings()
{
    // The :: prefix calls the free function from AppState.h, not this member of the same name.
    const MainWindowSettings s = ::loadMainWindowSettings(m_services.settings);
    // m_placement remembers the loaded twips and placed pixels, so an unmoved window saves back
    // the same twips.
    move(m_placement.place(QPoint(s.left, s.top), dotsPerInch()));
    m_services.boardPort.setPortNumber(s.commPort);
    m_services.boardPort.setSettings(s.portSettings);
    // Replaces the AppState that the services struct references, so every holder of that reference
    // sees the loaded flags and codes.
    m_services.state = s.state;
}

void MainWindow::registerWindow(QWidget *window)
{
    // Drops windows already destroyed (null QPointers) and any earlier entry for this one, so a
    // re-registered window moves to the end as the newest.
    m_windows.removeAll(nullptr);
    m_windows.removeAll(window);
    m_windows.append(window);
}

void MainWindow::saveMainWindowSettings()
{
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        // Hidden ones too: closing is where a window stores its settings.
        if (m_windows[i])
            m_windows[i]->close();
    }
    m_windows.clear();
    // When minimized nothing is saved: not the position, the port settings or the protocol state.
    if (isMinimized())
        return;

    MainWindowSettings s;
    // pos() is the frame's top-left in pixels; twipsAt converts it at the screen's density.
    const QPoint twips = m_placement.twipsAt(pos(), dotsPerInch());
    s.left = twips.x();
    s.top = twips.y();
    s.commPort = m_services.boardPort.portNumber();
    s.portSettings = m_services.boardPort.settings();
    s.state = m_services.state;
    ::saveMainWindowSettings(m_services.settings, s);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_services.busy.isBusy()) {
        // The operation finishes first; the window closes as soon as it has.
        event->ignore();
        // Only one idle connection is made, however many times close is tried while busy.
        if (!m_closeWhenIdle) {
            m_closeWhenIdle = true;
            // The single-shot connection removes itself after the first idle signal.
            connect(
                &m_services.busy, &Busy::idle, this,
                [this] {
                    m_closeWhenIdle = false;
                    // From the event loop: the operation's handler is still unwinding.
                    QTimer::singleShot(0, this, &QWidget::close);
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    // Saving happens only on an accepted close; the busy path returns before it.
    saveMainWindowSettings();
    event->accept();
}
