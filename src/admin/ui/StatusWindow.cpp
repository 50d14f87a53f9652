/*
 * Builds the status conditions window and runs its counter edits and factory configuration itself.
 * It asks the operator through Prompt and leaves the board exchanges to StatusConditions. It keeps
 * no readings: the value boxes and the identification label follow the countersChanged and
 * identificationChanged signals, so a read started from anywhere updates the window. The edit and
 * the factory configuration both hold the busy rule from the question through the read that
 * follows. Each ends with readStatusConditions once its write got through, so the rows show what
 * the board now holds.
 */
#include "admin/ui/StatusWindow.h"

#include "admin/StatusConditions.h"
#include "platform/Busy.h"
#include "platform/Prompt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The caption labels of the nine rows, in row order.
const char *const captionNames[StatusConditions::counterCount] = {
    "Label1", "Label2", "Label14", "Label16", "Label18", "Label3", "Label4", "Label5", "Label20"};

// Every button here is autodefault, so Enter presses the focused one; the row buttons get their
// real object names after creation.
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(true);
    return b;
}
} // namespace

StatusWindow::StatusWindow(StatusConditions &conditions, Prompt &prompt, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_conditions(conditions)
    , m_prompt(prompt)
{
    setObjectName(QStringLiteral("frm02Cond"));
    setWindowTitle(QStringLiteral("Informazioni sulle condizioni di stato"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // Row i shows counter i, with number i+1 and captionNames[i]: row 0 is "1", "Label1",
    // "Text1_0" and "Command1_0".
    for (int i = 0; i < StatusConditions::counterCount; ++i) {
        auto *number = new QLabel(QString::number(i + 1), this);
        number->setObjectName(QStringLiteral("lblRow_%1").arg(i));
        QFont bold = number->font();
        bold.setBold(true);
        number->setFont(bold);
        auto *caption = new QLabel(StatusConditions::counterCaption(i), this);
        caption->setObjectName(QString::fromLatin1(captionNames[i]));
        m_values[i] = new QLineEdit(this);
        m_values[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        m_values[i]->setMaximumWidth(90);
        // What is typed here would go nowhere: values change through "Modifica...".
        m_values[i]->setReadOnly(true);
        caption->setBuddy(m_values[i]);
        auto *edit = button("", QStringLiteral("Modifica..."), this);
        edit->setObjectName(QStringLiteral("Command1_%1").arg(i));
        // i is captured by value, so each "Modifica..." edits its own row.
        connect(edit, &QPushButton::clicked, this, [this, i] { editStatusCondition(i); });
        grid->addWidget(number, i, 0);
        grid->addWidget(caption, i, 1);
        grid->addWidget(m_values[i], i, 2);
        grid->addWidget(edit, i, 3);
    }
    layout->addLayout(grid);

    auto *firmwareRow = new QHBoxLayout;
    auto *label11 = new QLabel(QStringLiteral("Ver. Firmware:"), this);
    label11->setObjectName(QStringLiteral("Label11"));
    // Starts from the last read's text, "0.0" if nothing was read, until identificationChanged
    // replaces it.
    m_identification = new QLabel(m_conditions.identification(), this);
    m_identification->setObjectName(QStringLiteral("Label12"));
    firmwareRow->addWidget(label11);
    firmwareRow->addWidget(m_identification, 1);
    layout->addLayout(firmwareRow);

    auto *buttons = new QHBoxLayout;
    auto *exit = button("Command2", QStringLiteral("Esci"), this);
    auto *factory = button("Command3", QStringLiteral("Configurazione  di fabbrica"), this);
    auto *reset = button("Command4", QStringLiteral("Software Reset"), this);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(factory, &QPushButton::clicked, this, &StatusWindow::restoreFactoryConfiguration);
    connect(reset, &QPushButton::clicked, this, [this] { m_conditions.softwareReset(); });
    buttons->addWidget(exit);
    buttons->addWidget(factory);
    buttons->addWidget(reset);
    layout->addLayout(buttons);

    // Counters come as a whole list, so each change refreshes all nine boxes.
    connect(&m_conditions, &StatusConditions::countersChanged, this, &StatusWindow::showCounters);
    connect(&m_conditions, &StatusConditions::identificationChanged, m_identification,
        &QLabel::setText);
}

void StatusWindow::editStatusCondition(int index)
{
    // Held over the question as well, so no other operation can start while the input box waits.
    BusyScope busy(m_conditions.busy());
    const QString entry = m_prompt.input(QStringLiteral("Inserire nuovo valore"),
        QStringLiteral("MODIFICA CONDIZIONE ") + QString::number(index + 1), QString());
    // Cancelled or left empty: nothing is written and nothing is shown.
    if (entry.isEmpty())
        return;
    // Only the form of the number is checked here; the range is left to writeCounter, so "abc"
    // gets notNumericText while "70000" passes here and is refused there with its own message.
    const std::optional<qint64> value = StatusConditions::parseCounterEntry(entry);
    if (!value) {
        m_prompt.message(StatusConditions::notNumericText());
        return;
    }
    const Outcome<Done> written = m_conditions.writeCounter(index, *value);
    // Only an input refusal stops before the read; a write that failed any other way still reads
    // the counters again below.
    if (!written && written.stopped().cause == StopCause::InvalidInput) {
        // A refusal without a message ends without a box.
        if (!written.stopped().message.isEmpty())
            m_prompt.message(written.stopped().message);
        return;
    }
    // Read again whatever the write's answer: the rows show what the board holds.
    m_conditions.readStatusConditions();
}

void StatusWindow::restoreFactoryConfiguration()
{
    BusyScope busy(m_conditions.busy());
    // Without an acknowledgement nothing is shown here and the counters are not read again.
    if (!m_conditions.restoreFactoryConfiguration())
        return;
    m_prompt.message(StatusConditions::factoryConfigurationText());
    // The factory configuration changed the counters the window shows.
    m_conditions.readStatusConditions();
}

void StatusWindow::showCounters()
{
    // A list shorter than nine leaves the missing rows empty, because QStringList::value returns
    // an empty string past its end.
    const QStringList counters = m_conditions.counters();
    for (int i = 0; i < StatusConditions::counterCount; ++i)
        m_values[i]->setText(counters.value(i));
}
