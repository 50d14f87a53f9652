#include "station/ui/StationWindow.h"

#include "link/BoardLink.h"
#include "link/PortDirectory.h"
#include "link/PortReconnector.h"
#include "platform/Busy.h"
#include "platform/MainWindowHost.h"
#include "platform/Prompt.h"
#include "platform/QtBusy.h"
#include "platform/SerialPort.h"
#include "platform/SettingsStore.h"
#include "station/RecordStore.h"
#include "station/StationRun.h"
#include "station/StationSession.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget *grid(const char *name, const QStringList &headers, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the grid for the next control instead of walking its cells.
    t->setTabKeyNavigation(false);
    return t;
}

void setCell(QTableWidget *t, int row, int column, const QString &text)
{
    auto *item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        t->setItem(row, column, item);
    }
    item->setText(text);
}

QString verdictColor(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return QStringLiteral("#1e9e2f");
    case Verdict::Fail:
        return QStringLiteral("#d11f1f");
    case Verdict::Error:
        return QStringLiteral("#e07b00");
    case Verdict::Aborted:
    case Verdict::Skipped:
        break;
    }
    return QStringLiteral("#707070");
}

// Keeps the mnemonic's letter with the control it leads to.
QLabel *buddyLabel(const QString &caption, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(caption, parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

StationWindow::StationWindow(const StationWindowServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_services(services)
{
    setObjectName(QStringLiteral("frmStation"));
    setWindowTitle(QStringLiteral("Stazione di collaudo"));
    auto *layout = new QVBoxLayout(this);

    auto *recipeBox = new QGroupBox(QStringLiteral("Ricetta"), this);
    recipeBox->setObjectName(QStringLiteral("frmStationRecipe"));
    auto *recipeLayout = new QGridLayout(recipeBox);
    m_recipeField = new QLineEdit(recipeBox);
    m_recipeField->setObjectName(QStringLiteral("txtStationRecipe"));
    m_recipeField->setReadOnly(true);
    auto *pick = new QPushButton(QStringLiteral("&Ricetta..."), recipeBox);
    pick->setObjectName(QStringLiteral("cmdStationRecipe"));
    pick->setAutoDefault(true);
    m_recipeInfo = new QLabel(recipeBox);
    m_recipeInfo->setObjectName(QStringLiteral("lblStationRecipe"));
    m_recipeInfo->setWordWrap(true);
    m_recipeInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    recipeLayout->addWidget(m_recipeField, 0, 0);
    recipeLayout->addWidget(pick, 0, 1);
    recipeLayout->addWidget(m_recipeInfo, 1, 0, 1, 2);
    layout->addWidget(recipeBox);

    // Who tests: typed, or a badge read into it; every record names them.
    auto *operatorRow = new QHBoxLayout;
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("txtStationOperator"));
    m_operator->setText(m_services.settings.value(
        settingsGroup, operatorKey, StationSession::defaultOperatorName()));
    operatorRow->addWidget(buddyLabel(QStringLiteral("&Operatore"), m_operator, this));
    operatorRow->addWidget(m_operator, 1);
    layout->addLayout(operatorRow);

    auto *scanRow = new QHBoxLayout;
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("txtSerial"));
    QFont scanFont = m_serial->font();
    scanFont.setPointSizeF(scanFont.pointSizeF() * 1.5);
    m_serial->setFont(scanFont);
    m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
    m_cancel->setObjectName(QStringLiteral("cmdStationAbort"));
    m_cancel->setEnabled(false);
    // The one control that takes a click while the run goes on; Escape
    // presses it from anywhere in the program.
    m_cancel->setProperty(QtBusy::cancelControlProperty, true);
    // A scan during a run is answered ("IGNORATO"), not lost with the
    // other input a busy program drops.
    m_serial->setProperty(QtBusy::cancelControlProperty, true);
    scanRow->addWidget(buddyLabel(QStringLiteral("&Numero di serie"), m_serial, this));
    scanRow->addWidget(m_serial, 1);
    scanRow->addWidget(m_cancel);
    layout->addLayout(scanRow);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStationStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *verdictRow = new QHBoxLayout;
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("lblStationVerdict"));
    m_verdict->setAlignment(Qt::AlignCenter);
    QFont big = m_verdict->font();
    big.setPointSize(36);
    big.setBold(true);
    m_verdict->setFont(big);
    m_verdict->setMinimumSize(260, 80);
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("lblStationReason"));
    // Serial and reason readable from a metre away; a serial is never markup.
    m_reason->setTextFormat(Qt::PlainText);
    QFont reasonFont = m_reason->font();
    reasonFont.setPointSize(18);
    reasonFont.setBold(true);
    m_reason->setFont(reasonFont);
    m_reason->setWordWrap(true);
    m_reason->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ignored = new QLabel(this);
    m_ignored->setObjectName(QStringLiteral("lblStationIgnored"));
    m_ignored->setTextFormat(Qt::PlainText);
    m_ignored->setWordWrap(true);
    m_ignored->setFont(reasonFont);
    m_ignored->setStyleSheet(QStringLiteral("color: #e07b00"));
    verdictRow->addWidget(m_verdict);
    verdictRow->addWidget(m_reason, 1);
    verdictRow->addWidget(m_ignored);
    layout->addLayout(verdictRow);
    m_stored = new QLabel(this);
    m_stored->setObjectName(QStringLiteral("lblStationStored"));
    m_stored->setWordWrap(true);
    m_stored->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_stored);
    auto *shiftRow = new QHBoxLayout;
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("lblStationStep"));
    m_yield = new QLabel(this);
    m_yield->setObjectName(QStringLiteral("lblStationYield"));
    m_yield->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *operatorView = new QPushButton(QStringLiteral("&Vista operatore (F11)"), this);
    operatorView->setObjectName(QStringLiteral("cmdStationOperatorView"));
    operatorView->setAutoDefault(false);
    auto *f11 = new QAction(this);
    f11->setObjectName(QStringLiteral("actStationOperatorView"));
    f11->setShortcut(Qt::Key_F11);
    addAction(f11);
    connect(f11, &QAction::triggered, this, &StationWindow::toggleOperatorMode);
    connect(operatorView, &QPushButton::clicked, this, &StationWindow::toggleOperatorMode);
    shiftRow->addWidget(m_step, 1);
    shiftRow->addWidget(m_yield);
    shiftRow->addWidget(operatorView);
    layout->addLayout(shiftRow);

    m_steps = grid("grdStationSteps",
        {QStringLiteral("N°"), QStringLiteral("Passo"), QStringLiteral("Tentativo"),
            QStringLiteral("Esito"), QStringLiteral("Durata (ms)"), QStringLiteral("Messaggio")},
        this);
    m_stepProgress = new QProgressBar(this);
    m_stepProgress->setObjectName(QStringLiteral("pbStationStep"));
    m_stepProgress->setVisible(false);
    layout->addWidget(buddyLabel(QStringLiteral("&Passi"), m_steps, this));
    layout->addWidget(m_steps, 2);
    layout->addWidget(m_stepProgress);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("txtStationSearch"));
    m_search->setPlaceholderText(QStringLiteral("vuoto: gli ultimi 20 della stazione"));
    searchRow->addWidget(buddyLabel(QStringLiteral("&Cerca numero di serie"), m_search, this));
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);
    m_history = grid("grdStationHistory",
        {QStringLiteral("Ora"), QStringLiteral("Numero di serie"), QStringLiteral("Esito"),
            QStringLiteral("Ricetta"), QStringLiteral("Prima anomalia")},
        this);
    m_historyInfo = new QLabel(this);
    m_historyInfo->setObjectName(QStringLiteral("lblStationHistory"));
    layout->addWidget(buddyLabel(QStringLiteral("S&torico"), m_history, this));
    layout->addWidget(m_history, 2);
    layout->addWidget(m_historyInfo);

    m_benchOnly = {recipeBox, m_search, m_history, m_historyInfo};
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == m_search || label->buddy() == m_history)
            m_benchOnly << label;
    }
    showYield();
    setTabOrder(m_operator, m_serial);
    setTabOrder(m_serial, m_cancel);
    setTabOrder(m_cancel, m_steps);
    setTabOrder(m_steps, m_search);
    setTabOrder(m_search, m_history);
    setTabOrder(m_history, m_recipeField);
    setTabOrder(m_recipeField, pick);
    resize(900, 720);

    connect(pick, &QPushButton::clicked, this, &StationWindow::pickRecipe);
    connect(&m_services.boardPort, &SerialPort::vanished, this, [this] { m_portLost = true; });
    connect(m_cancel, &QPushButton::clicked, this, &StationWindow::abortRun);
    connect(m_serial, &QLineEdit::returnPressed, this, [this] { scan(m_serial->text()); });
    connect(m_search, &QLineEdit::returnPressed, this, &StationWindow::search);
    connect(&m_progress, &OperationProgress::shown, this, [this](const QString &, int maximum) {
        m_stepProgress->setRange(0, qMax(1, maximum));
        m_stepProgress->setValue(0);
        m_stepProgress->setVisible(true);
    });
    connect(&m_progress, &OperationProgress::changed, m_stepProgress, &QProgressBar::setValue);
    connect(&m_progress, &OperationProgress::closed, this,
        [this] { m_stepProgress->setVisible(false); });

    const QString remembered = m_services.settings.value(settingsGroup, recipeKey, QString());
    if (!remembered.isEmpty()) {
        m_recipeField->setText(remembered);
        const RecipeLoad load = RecipeReader::load(remembered);
        if (load) {
            m_recipe = load.recipe();
            m_recipePath = remembered;
            showRecipe(*m_recipe);
        } else {
            m_recipeInfo->setText(load.error().text());
            m_recipeInfo->setStyleSheet(QStringLiteral("color: #d11f1f"));
        }
    }
    m_serial->setFocus();
}

void StationWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshHistory();
    m_serial->setFocus();
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    // The run owns the board until its record is written.
    if (m_running) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void StationWindow::pickRecipe()
{
    const QString path = m_services.prompt.openFileName(
        QStringLiteral("Ricetta di collaudo"), QStringLiteral("Ricette (*.toml)|*.toml"));
    if (!path.isEmpty())
        chooseRecipe(path);
    m_serial->setFocus();
}

bool StationWindow::chooseRecipe(const QString &path)
{
    const RecipeLoad load = RecipeReader::load(path);
    if (!load) {
        // The recipe in use, if any, stays: a bad file never replaces it.
        const QString text = load.error().text();
        m_recipeInfo->setText(QStringLiteral("Ricetta rifiutata: %1").arg(text));
        m_recipeInfo->setStyleSheet(QStringLiteral("color: #d11f1f"));
        m_services.prompt.message(
            QStringLiteral("Ricetta non valida:\n%1").arg(text), MessageIcon::Exclamation);
        return false;
    }
    m_recipe = load.recipe();
    m_recipePath = path;
    m_recipeField->setText(path);
    m_services.settings.setValue(settingsGroup, recipeKey, path);
    showRecipe(*m_recipe);
    return true;
}

void StationWindow::showRecipe(const Recipe &recipe)
{
    // What the bench lacks shows as soon as the recipe is read; the scan
    // checks again.
    const QString problem = preflightProblem(recipe);
    QString text = QStringLiteral("%1: %2 passi").arg(recipe.name).arg(recipe.steps.size());
    if (!problem.isEmpty())
        text += QStringLiteral("\nNon avviabile ora: %1").arg(problem);
    m_recipeInfo->setText(text);
    m_recipeInfo->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("color: #e07b00"));
    showSteps(recipe);
}

QString StationWindow::preflightProblem(const Recipe &recipe) const
{
    if (!m_services.boardPort.isOpen())
        return m_portLost ? portLostText : portClosedText;
    const int irStep = recipe.firstStepOf(StepKind::VerifyIr);
    if (irStep > 0 && (!m_services.receiverPort || !m_services.receiverPort->isOpen()))
        return QStringLiteral("il passo %1 (verify-ir) richiede lo strumento: aprire RICEVITORE "
                              "COMANDO IR con la sua porta collegata")
            .arg(irStep);
    return QString();
}

QString StationWindow::recordedPort() const
{
    const int n = m_services.boardPort.portNumber();
    QString device = m_services.ports ? m_services.ports->storedDevice(n) : defaultDeviceForPort(n);
    // A bench that reads the record later needs the device, not a name
    // relative to where the program ran.
    device = device.contains(u'/') ? QFileInfo(device).absoluteFilePath()
                                   : QStringLiteral("/dev/") + device;
    return QStringLiteral("COM%1 (%2)").arg(n).arg(device);
}

void StationWindow::refuseScan(const QString &serial, const QString &reason)
{
    setVerdict(notStartedText, QStringLiteral("#e07b00"));
    m_reason->setText(serial.isEmpty() ? reason : QStringLiteral("%1\n%2").arg(serial, reason));
    m_stored->clear();
    m_status->setStyleSheet(QStringLiteral("color: #d11f1f"));
    m_status->setText(QStringLiteral("%1: %2").arg(notStartedText, reason));
    m_services.prompt.beep();
    readyForNextScan();
}

void StationWindow::readyForNextScan()
{
    m_serial->clear();
    activateWindow();
    m_serial->setFocus();
}

void StationWindow::setVerdict(const QString &text, const QString &color)
{
    m_verdict->setText(text);
    m_verdict->setStyleSheet(color.isEmpty()
            ? QString()
            : QStringLiteral("color: white; background-color: %1").arg(color));
}

void StationWindow::showSteps(const Recipe &recipe)
{
    m_steps->setRowCount(int(recipe.steps.size()));
    for (int i = 0; i < recipe.steps.size(); ++i) {
        const RecipeStep &step = recipe.steps[i];
        setCell(m_steps, i, 0, QString::number(i + 1));
        setCell(m_steps, i, 1, step.kindName);
        setCell(m_steps, i, 2, QStringLiteral("-/%1").arg(step.retries + 1));
        for (int c = 3; c < 6; ++c)
            setCell(m_steps, i, c, QString());
        // The rows are those of the last run: its verdict colours go too.
        m_steps->item(i, 3)->setForeground(palette().color(QPalette::Text));
    }
}

void StationWindow::scan(const QString &serial)
{
    if (m_running) {
        // The board on the bench keeps running; the scan is answered beside it.
        m_ignored->setText(QStringLiteral("%1: %2\n(collaudo di %3 in corso)")
                               .arg(ignoredText, serial.trimmed(), m_runningSerial));
        m_serial->clear();
        m_services.prompt.beep();
        return;
    }
    m_ignored->clear();
    Busy *busy = m_services.link.busy();
    if (busy && busy->isBusy()) {
        refuseScan(serial, QStringLiteral("un'altra operazione è in corso"));
        return;
    }
    const QString problem = serialNumberProblem(serial);
    if (!problem.isEmpty()) {
        refuseScan(serial,
            serial.isEmpty() ? QStringLiteral("numero di serie mancante: leggere il codice della "
                                              "scheda")
                             : QStringLiteral("numero di serie rifiutato (%1)").arg(problem));
        return;
    }
    const QString operatorName = m_operator->text().trimmed();
    if (operatorName.isEmpty()) {
        refuseScan(serial,
            QStringLiteral("operatore mancante: scrivere il nome o leggere il badge in "
                           "Operatore (Alt+O)"));
        return;
    }
    if (m_recipePath.isEmpty()) {
        refuseScan(serial, QStringLiteral("nessuna ricetta scelta: premere Ricetta... (Alt+R)"));
        return;
    }
    // Read again: the record names the files as they are now, and a recipe
    // spoiled since it was chosen never reaches the board.
    const RecipeLoad load = RecipeReader::load(m_recipePath);
    if (!load) {
        m_recipeInfo->setText(QStringLiteral("Ricetta rifiutata: %1").arg(load.error().text()));
        m_recipeInfo->setStyleSheet(QStringLiteral("color: #d11f1f"));
        refuseScan(serial, QStringLiteral("ricetta non valida (%1)").arg(load.error().text()));
        return;
    }
    m_recipe = load.recipe();
    // The adapter pulled and plugged back: the port opens where it is now,
    // as the main window's reconnector would, without waiting for its look.
    if (m_services.boardPort.isOpen())
        m_portLost = false;
    else if (m_portLost && m_services.boardReconnector
        && m_services.boardReconnector->reconnectNow())
        m_portLost = false;
    // A recipe that reads again leaves no earlier refusal in view.
    showRecipe(*m_recipe);
    const QString notReady = preflightProblem(*m_recipe);
    if (!notReady.isEmpty()) {
        refuseScan(serial, notReady);
        return;
    }
    QString error;
    const std::optional<DatabaseUrl> database
        = StationSession::configuredDatabase(m_services.settings, &error);
    if (!database) {
        refuseScan(serial,
            QStringLiteral("database dei collaudi non valido nelle impostazioni: %1").arg(error));
        return;
    }
    m_services.settings.setValue(settingsGroup, operatorKey, operatorName);

    m_running = true;
    m_runningSerial = serial;
    m_abortRequested = false;
    m_serial->clear();
    m_status->setStyleSheet(QString());
    m_status->setText(QStringLiteral("Collaudo di %1 in corso...").arg(serial));
    setVerdict(QStringLiteral("IN CORSO"), QString());
    m_reason->setText(serial);
    m_stored->clear();
    showSteps(*m_recipe);
    m_cancel->setEnabled(true);

    const StationIdentity who{
        serial, StationSession::defaultStationId(), operatorName, recordedPort()};
    StationRecord record;
    {
        BusyScope scope(busy);
        if (busy)
            busy->pumpNow();
        // The run's verdict tells a silent board; no box per exchange.
        m_services.link.setTimeoutBoxes(false);
        const auto boxesBack = qScopeGuard([this] { m_services.link.setTimeoutBoxes(true); });
        StationRun run(*m_recipe, m_services.link, m_services.boardPort, m_progress);
        run.setBoardAddress(m_services.host.selectedAddress());
        run.setReceiverPort(m_services.receiverPort);
        run.setAbortCheck([this] { return m_abortRequested; });
        connect(&run, &StationRun::stepStarted, this, &StationWindow::stepStarted);
        connect(&run, &StationRun::stepFinished, this, &StationWindow::stepFinished);
        record = run.run(who);
    }
    // The run addressed the board itself (set-address moves it); the main
    // window's selector speaks for the link again.
    MainWindowHost *host = &m_services.host;
    m_services.link.setAddressSource([host] { return host->selectedAddress(); });
    m_cancel->setEnabled(false);

    const QString reportDir = StationSession::defaultReportDir(*database);
    RecordSpool spool;
    const RecordDelivery delivery = StationSession::keepRecord(record, *database, reportDir, spool);
    showRecord(record, delivery, database->text(), reportDir);
    countForShift(record);
    m_step->clear();
    m_running = false;
    m_search->clear();
    refreshHistory();
    readyForNextScan();
}

void StationWindow::countForShift(const StationRecord &record)
{
    auto it = m_shift.find(record.serial);
    if (it == m_shift.end()) {
        m_shift.insert(record.serial, {record.outcome, record.outcome});
    } else {
        it->second = record.outcome;
        ++m_retests;
    }
    showYield();
}

void StationWindow::showYield()
{
    int passed = 0;
    int firstPass = 0;
    for (const auto &[first, last] : std::as_const(m_shift)) {
        firstPass += first == Verdict::Pass ? 1 : 0;
        passed += last == Verdict::Pass ? 1 : 0;
    }
    const qsizetype tested = m_shift.size();
    // First-pass yield: boards that passed at their first run this shift.
    m_yield->setText(QStringLiteral("Turno: %1 schede, %2 PASS, FPY %3 %, %4 ripetute")
                         .arg(tested)
                         .arg(passed)
                         .arg(tested > 0 ? QString::number(100.0 * firstPass / tested, 'f', 0)
                                         : QStringLiteral("-"))
                         .arg(m_retests));
}

void StationWindow::toggleOperatorMode()
{
    m_operatorMode = !m_operatorMode;
    for (QWidget *w : std::as_const(m_benchOnly))
        w->setVisible(!m_operatorMode);
    // Readable from a metre away: the verdict, the serial and first failure,
    // the step under way and the shift's counts; the bench's fonts come back.
    const QList<std::pair<QWidget *, int>> large{{m_verdict, 96}, {m_reason, 36}, {m_ignored, 32},
        {m_step, 28}, {m_yield, 24}, {m_serial, 28}};
    for (const auto &[widget, points] : large) {
        if (m_operatorMode) {
            m_benchFonts.insert(widget, widget->font());
            QFont f = widget->font();
            f.setPointSize(points);
            widget->setFont(f);
        } else {
            widget->setFont(m_benchFonts.value(widget, widget->font()));
        }
    }
    if (m_operatorMode)
        showFullScreen();
    else
        showNormal();
    m_serial->setFocus();
}

void StationWindow::abortRun()
{
    if (!m_running)
        return;
    m_abortRequested = true;
    // A step with a progress of its own (load, upgrade) stops before its
    // next exchange.
    m_progress.requestCancel();
    m_status->setText(QStringLiteral("Annullamento richiesto: il collaudo si ferma al prossimo "
                                     "scambio"));
}

void StationWindow::stepStarted(int number, const QString &kind, int attempt)
{
    m_step->setText(
        QStringLiteral("Passo %1/%2: %3%4")
            .arg(number)
            .arg(m_recipe->steps.size())
            .arg(kind, attempt > 1 ? QStringLiteral(" (tentativo %1)").arg(attempt) : QString()));
    const int row = number - 1;
    if (row < 0 || row >= m_steps->rowCount())
        return;
    setCell(m_steps, row, 1, kind);
    setCell(m_steps, row, 2,
        QStringLiteral("%1/%2").arg(attempt).arg(m_recipe->steps[row].retries + 1));
    setCell(m_steps, row, 3, QStringLiteral("IN CORSO"));
    m_steps->scrollToItem(m_steps->item(row, 0));
    if (Busy *busy = m_services.link.busy())
        busy->pumpNow();
}

void StationWindow::stepFinished(const StepRecord &step)
{
    const int row = step.number - 1;
    if (row < 0 || row >= m_steps->rowCount())
        return;
    setCell(m_steps, row, 2,
        QStringLiteral("%1/%2").arg(step.retries + 1).arg(m_recipe->steps[row].retries + 1));
    setCell(m_steps, row, 3, verdictName(step.verdict));
    setCell(m_steps, row, 4, QString::number(step.durationMs));
    setCell(m_steps, row, 5, step.message);
    m_steps->item(row, 3)->setForeground(QColor(verdictColor(step.verdict)));
    if (Busy *busy = m_services.link.busy())
        busy->pumpNow();
}

void StationWindow::showRecord(const StationRecord &record, const RecordDelivery &delivery,
    const QString &database, const QString &reportDir)
{
    // Steps the run never reached show as skipped; the first step that did
    // not pass is in view.
    int firstBad = -1;
    for (const StepRecord &s : record.steps) {
        const int row = s.number - 1;
        if (row < 0 || row >= m_steps->rowCount())
            continue;
        if (s.verdict == Verdict::Skipped) {
            setCell(m_steps, row, 3, verdictName(s.verdict));
            m_steps->item(row, 3)->setForeground(QColor(verdictColor(s.verdict)));
        } else if (s.verdict != Verdict::Pass && firstBad < 0)
            firstBad = row;
    }
    if (firstBad >= 0)
        m_steps->scrollToItem(m_steps->item(firstBad, 0));
    else
        m_steps->scrollToTop();
    setVerdict(verdictName(record.outcome), verdictColor(record.outcome));
    m_reason->setText(record.failure.isEmpty()
            ? record.serial
            : QStringLiteral("%1\n%2").arg(record.serial, record.failure));

    QString where;
    if (delivery.inDatabase) {
        where = QStringLiteral("Registrato nel database %1").arg(database);
        if (delivery.flushed > 0)
            where += QStringLiteral(" (con %1 record in attesa)").arg(delivery.flushed);
    } else if (!delivery.spoolPath.isEmpty() && delivery.databaseRefused) {
        // Waiting alone will not get it in: someone must put the database right.
        where = QStringLiteral("Database %1 rifiuta il record (%2): in attesa in %3 finché il "
                               "database non è corretto, poi \"tevo7ctl station spool flush\"")
                    .arg(database, delivery.databaseError, delivery.spoolPath);
    } else if (!delivery.spoolPath.isEmpty()) {
        where = QStringLiteral("Database %1 non raggiungibile (%2): record in attesa in %3, "
                               "sarà scritto al prossimo collaudo")
                    .arg(database, delivery.databaseError, delivery.spoolPath);
    } else {
        where = QStringLiteral("Record NON registrato nel database %1: %2")
                    .arg(database, delivery.databaseError);
    }
    if (delivery.filesError.isEmpty())
        where += QStringLiteral("; file in %1").arg(reportDir);
    else
        where += QStringLiteral("; file non scritti: %1").arg(delivery.filesError);
    m_stored->setStyleSheet(
        delivery.inDatabase ? QString() : QStringLiteral("color: #d11f1f; font-weight: bold"));
    m_stored->setText(where);
    m_status->setStyleSheet(QString());
    m_status->setText(QStringLiteral("Pronto per la prossima scheda"));
}

void StationWindow::search()
{
    refreshHistory();
    // The next barcode is a board to test, whatever was searched before.
    m_serial->setFocus();
}

void StationWindow::refreshHistory()
{
    QString error;
    const std::optional<DatabaseUrl> database
        = StationSession::configuredDatabase(m_services.settings, &error);
    if (!database) {
        m_historyInfo->setText(QStringLiteral("Storico non disponibile: %1").arg(error));
        return;
    }
    HistoryQuery query;
    const QString serial = m_search->text().trimmed();
    if (serial.isEmpty()) {
        query.station = StationSession::defaultStationId();
        query.limit = historyRows;
    } else {
        // A board's whole story, whichever station of the line saw it.
        query.serial = serial;
    }
    RecordStore store(*database);
    std::optional<QList<StationRecord>> records;
    if (store.open(&error))
        records = store.history(query, &error);
    if (!records) {
        m_history->setRowCount(0);
        m_historyInfo->setText(
            QStringLiteral("Storico non disponibile (%1): %2").arg(database->text(), error));
        return;
    }
    showHistory(*records);
    m_historyInfo->setText(serial.isEmpty() ? QStringLiteral("Ultimi %1 collaudi della stazione %2")
                                                  .arg(records->size())
                                                  .arg(query.station)
                                            : QStringLiteral("%1 collaudi del numero di serie %2")
                                                  .arg(records->size())
                                                  .arg(serial));
}

void StationWindow::showHistory(const QList<StationRecord> &records)
{
    m_history->setRowCount(int(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        const StationRecord &r = records[i];
        setCell(
            m_history, i, 0, r.start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        setCell(m_history, i, 1, r.serial);
        setCell(m_history, i, 2, verdictName(r.outcome));
        setCell(m_history, i, 3, r.recipeName);
        setCell(m_history, i, 4, r.failure);
        m_history->item(i, 2)->setForeground(QColor(verdictColor(r.outcome)));
        m_history->item(i, 0)->setToolTip(r.station);
    }
}
