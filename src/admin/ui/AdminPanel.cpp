/*
 * Builds the board administration panel in the main window and runs its four buttons against
 * BoardAdministration. Questions and warnings go to the operator through Prompt, and results go to
 * the status bar through LinkIndicators. The address and mode edits hold the busy rule for the
 * whole exchange, from the question to the board's answer; the reset and the production test do
 * not take it here. askAddress is a free function, so other callers can ask for an address the
 * same way.
 */
#include "admin/ui/AdminPanel.h"

#include "admin/BoardAdministration.h"
#include "commands/CommandCodec.h"
#include "link/LinkIndicators.h"
#include "platform/Busy.h"
#include "platform/MainWindowHost.h"
#include "platform/Prompt.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

// Returns nullopt both for a cancel and for a refused entry, and only a refusal shows the warning,
// so callers need not tell the two apart.
std::optional<int> askAddress(
    Prompt &prompt, const QString &text, const QString &title, const QString &proposed)
{
    const QString entry = prompt.input(text, title, proposed);
    // Cancelled or left empty: the operator changed his mind.
    if (entry.isEmpty())
        return std::nullopt;
    const std::optional<int> address = BoardAdministration::parseAddress(entry);
    if (!address) {
        prompt.message(BoardAdministration::addressWarningText(), MessageIcon::Exclamation,
            CommandCodec::warningTitle);
    }
    return address;
}

AdminPanel::AdminPanel(
    BoardAdministration &administration, const AdminWindowServices &services, QWidget *parent)
    : QWidget(parent)
    , m_administration(administration)
    , m_services(services)
{
    setObjectName(QStringLiteral("adminPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QGroupBox(QStringLiteral("AMMINISTRAZIONE TEVO7"), this);
    group->setObjectName(QStringLiteral("frmAdmin"));
    auto *buttons = new QVBoxLayout(group);
    // Each button is wired to its member function on this panel; the lambda's captures by
    // reference are only used while the constructor runs.
    auto add = [&](const char *name, const QString &caption, void (AdminPanel::*operation)()) {
        auto *b = new QPushButton(caption, group);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(true); // Enter presses the focused button
        connect(b, &QPushButton::clicked, this, operation);
        buttons->addWidget(b);
    };
    add("cmdSetAddr", QStringLiteral("Set Address"), &AdminPanel::setBoardAddress);
    add("cmdReset", QStringLiteral("Reset TEVO7"), &AdminPanel::resetBoard);
    add("cmdMode", QStringLiteral("Mode Configuration"), &AdminPanel::configureBoardMode);
    add("cmdProductionTest", QStringLiteral("Production Test"), &AdminPanel::runProductionTest);
    buttons->addStretch();
    layout->addWidget(group);
}

void AdminPanel::setBoardAddress()
{
    // Taken before the question, so no other operation starts while the input box is open.
    BusyScope busy(m_administration.busy());
    const std::optional<int> address
        = askAddress(m_services.prompt, QStringLiteral("Configurazione board address"),
            QStringLiteral("INDIRIZZO TEVO7"), QStringLiteral("17"));
    if (!address)
        return;
    const Outcome<Done> done = m_administration.setBoardAddress(*address);
    if (!done) {
        // The failure's own message, whatever its cause, goes to the status bar, and the selector
        // keeps the old address.
        m_services.indicators.setStatus(done.stopped().message);
        return;
    }
    // From now on the board is reached at its new address only.
    m_services.host.selectAddress(*address);
    m_services.indicators.setStatus(BoardAdministration::addressTakenText(*address));
}

void AdminPanel::resetBoard()
{
    // Nothing answers a reset: there is nothing to show.
    m_administration.resetBoard();
}

void AdminPanel::configureBoardMode()
{
    BusyScope busy(m_administration.busy());
    // A read that failed was already reported by the link (time-out box,
    // command-error labels).
    const Outcome<int> current = m_administration.readBoardMode();
    if (!current)
        return;
    // Asks again after each refused entry, proposing the mode just read each time; only a valid
    // mode, an empty entry or a cancel ends the loop.
    for (;;) {
        const QString entry = m_services.prompt.input(BoardAdministration::modePrompt(),
            QStringLiteral("Mode Configuration"), QString::number(*current));
        if (entry.isEmpty())
            return;
        if (const std::optional<int> mode = BoardAdministration::parseMode(entry)) {
            // The write's outcome is not examined here.
            m_administration.writeBoardMode(*mode);
            return;
        }
        m_services.prompt.message(BoardAdministration::modeOutOfRangeText());
    }
}

void AdminPanel::runProductionTest()
{
    const Outcome<Done> done = m_administration.runProductionTest(m_services.progress);
    // Only a cancel by the operator is reported here; other failures leave the status bar as it
    // was.
    if (!done && done.stopped().cause == StopCause::Cancelled)
        m_services.indicators.setStatus(done.stopped().message);
}
