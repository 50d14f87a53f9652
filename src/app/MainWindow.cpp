#include "MainWindow.h"

#include "BoardLink.h"
#include "Busy.h"
#include "LinkIndicators.h"
#include "PortControl.h"
#include "Prompt.h"
#include "SerialPort.h"
#include "SettingsStore.h"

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
    label->setFixedWidth(width + 2 * label->margin() + metrics.averageCharWidth());
}

} // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_s(services)
{
    setObjectName(QStringLiteral("frm01Main"));
    setWindowTitle(QStringLiteral("Demo Trasmettitore IR"));

    auto *central = new QWidget(this);
    m_columns = new QHBoxLayout(central);
    m_columns->addWidget(buildConnectionGroup(), 0, Qt::AlignTop);
    setCentralWidget(central);

    buildMenus();
    buildStatusBar();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(3000);
    connect(m_timer1, &QTimer::timeout, this, [this] { m_s.link.clearCommandResult(); });
    connect(&m_s.indicators, &LinkIndicators::commandResultShown, m_timer1,
        qOverload<>(&QTimer::start));
    connect(&m_s.indicators, &LinkIndicators::changed, this, &MainWindow::showIndicators);
    connect(
        &m_s.boardPort, &SerialPort::vanished, this, [this] { m_s.portControl.portVanished(); });
    m_s.link.setAddressSource([this] { return selectedAddress(); });
    showIndicators();
}

void MainWindow::addPanel(QWidget *panel, int stretch)
{
    auto *column = new QWidget(centralWidget());
    m_lastColumn = new QVBoxLayout(column);
    m_lastColumn->setContentsMargins(0, 0, 0, 0);
    m_lastColumn->addWidget(panel, 1);
    m_columns->addWidget(column, stretch);
}

void MainWindow::addPanelBelow(QWidget *panel)
{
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

    m_cmdConnect = new QPushButton(QStringLiteral("COM"), group);
    m_cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    connect(m_cmdConnect, &QPushButton::clicked, this, [this] {
        if (m_s.busy.isBusy())
            return;
        BusyScope busy(m_s.busy);
        m_s.portControl.toggleConnect();
    });
    layout->addWidget(m_cmdConnect);

    m_label17 = new QLabel(group);
    m_label17->setObjectName(QStringLiteral("Label17"));
    m_label17->setStyleSheet(QStringLiteral("color: #c00000"));
    QFont bold = m_label17->font();
    bold.setBold(true);
    m_label17->setFont(bold);
    fitWidthTo(m_label17, {LinkText::noComm, LinkText::errCom});
    layout->addWidget(m_label17);

    auto *addressLabel = new QLabel(QStringLiteral("INDIRIZZO TEVO7"), group);
    addressLabel->setObjectName(QStringLiteral("lblAddress"));
    layout->addWidget(addressLabel);

    auto *addressRow = new QHBoxLayout;
    m_text1 = new QLineEdit(QStringLiteral("1"), group);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setMaximumWidth(80);
    m_text1->installEventFilter(this);
    addressLabel->setBuddy(m_text1);
    m_vscroll1 = new QScrollBar(Qt::Vertical, group);
    m_vscroll1->setObjectName(QStringLiteral("VScroll1"));
    m_vscroll1->setRange(0, 999);
    m_vscroll1->setValue(1);
    // The up arrow raises the address, as on a spinner.
    m_vscroll1->setInvertedAppearance(true);
    m_vscroll1->setInvertedControls(false);
    m_vscroll1->setFocusPolicy(Qt::StrongFocus);
    m_vscroll1->setFixedHeight(m_text1->sizeHint().height());
    connect(m_vscroll1, &QScrollBar::valueChanged, this,
        [this](int v) { m_text1->setText(QString::number(v)); });
    addressRow->addWidget(m_text1);
    addressRow->addWidget(m_vscroll1);
    addressRow->addStretch();
    layout->addLayout(addressRow);

    auto *resultRow = new QHBoxLayout;
    m_label20 = new QLabel(group);
    m_label20->setObjectName(QStringLiteral("Label20"));
    m_label20->setStyleSheet(QStringLiteral("color: #c00000"));
    m_label21 = new QLabel(group);
    m_label21->setObjectName(QStringLiteral("Label21"));
    m_label21->setStyleSheet(QStringLiteral("color: #c00000"));
    fitWidthTo(m_label20, {QStringLiteral("ERRORE COMANDO:"), QStringLiteral("OCCUPATO")});
    // A function code: at most three digits.
    fitWidthTo(m_label21, {QStringLiteral("255")});
    resultRow->addWidget(m_label20);
    resultRow->addWidget(m_label21);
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
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *view = bar->addMenu(QStringLiteral("&Visualizza"));
    view->setObjectName(QStringLiteral("mnuView"));
    QAction *statusBarItem = view->addAction(QStringLiteral("&Barra di stato"));
    statusBarItem->setObjectName(QStringLiteral("mnuViewStatusBar"));
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);
    connect(statusBarItem, &QAction::triggered, this,
        [this](bool checked) { statusBar()->setVisible(checked); });

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->menuAction()->setVisible(false);

    QMenu *help = bar->addMenu(QStringLiteral("&?"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    auto noHelp = [this] {
        m_s.prompt.message(QStringLiteral("Impossibile visualizzare il Sommario della Guida. "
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
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("sbStatusBar_%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setMinimumWidth(i == 0 ? 320 : 90);
        bar->addPermanentWidget(m_panels[i], i == 0 ? 1 : 0);
    }
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &MainWindow::showDateTime);
    clock->start(1000);
    showDateTime();
}

void MainWindow::showDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_panels[2]->setText(now.toString(QStringLiteral("dd/MM/yyyy")));
    m_panels[3]->setText(now.toString(QStringLiteral("HH:mm")));
}

void MainWindow::showIndicators()
{
    const LinkIndicators &ind = m_s.indicators;
    m_panels[0]->setText(ind.status());
    m_panels[1]->setText(ind.counters());
    m_label17->setText(ind.linkState());
    m_label20->setText(ind.commandResult());
    m_label21->setText(ind.commandFunction());
    m_cmdConnect->setText(ind.connectCaption());
}

int MainWindow::selectedAddress() const
{
    return m_vscroll1->value();
}

void MainWindow::selectAddress(int address)
{
    m_vscroll1->setValue(address);
    // Also when the value was already there and Text1 holds an unfinished edit.
    m_text1->setText(QString::number(m_vscroll1->value()));
}

void MainWindow::addressEdited()
{
    const std::optional<int> address = parseBoardAddress(m_text1->text());
    if (address)
        m_vscroll1->setValue(*address);
    m_text1->setText(QString::number(m_vscroll1->value()));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text1) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_vscroll1->setFocus();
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
    setWindowTitle(mainWindowTitle(m_s.state));
}

qreal MainWindow::dotsPerInch() const
{
    return screen() ? screen()->logicalDotsPerInch() : 96.0;
}

void MainWindow::loadMainWindowSettings()
{
    const MainWindowSettings s = ::loadMainWindowSettings(m_s.settings);
    move(m_placement.place(QPoint(s.left, s.top), dotsPerInch()));
    m_s.boardPort.setPortNumber(s.commPort);
    m_s.boardPort.setSettings(s.portSettings);
    m_s.state = s.state;
}

void MainWindow::registerWindow(QWidget *window)
{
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
    if (isMinimized())
        return;

    MainWindowSettings s;
    const QPoint twips = m_placement.twipsAt(pos(), dotsPerInch());
    s.left = twips.x();
    s.top = twips.y();
    s.commPort = m_s.boardPort.portNumber();
    s.portSettings = m_s.boardPort.settings();
    s.state = m_s.state;
    ::saveMainWindowSettings(m_s.settings, s);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_s.busy.isBusy()) {
        // The operation finishes first; the window closes as soon as it has.
        event->ignore();
        if (!m_closeWhenIdle) {
            m_closeWhenIdle = true;
            connect(
                &m_s.busy, &Busy::idle, this,
                [this] {
                    m_closeWhenIdle = false;
                    // From the event loop: the operation's handler is still unwinding.
                    QTimer::singleShot(0, this, &QWidget::close);
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    saveMainWindowSettings();
    event->accept();
}
