/*
 * Builds the status conditions window: nine rows, each with a bold number, the counter caption, a
 * read-only value box and a "Modifica..." button, then the firmware row and the Esci, factory
 * configuration and software reset buttons. The window keeps no readings of its own. It shows what
 * StatusConditions reports through countersChanged and identificationChanged, and it hands each
 * button press to StatusConditions. While open it tells StatusConditions that it is shown: from
 * showEvent, until a hide the program itself asked for or the window's destruction.
 */
#include "StatusWindow.h"

#include "StatusConditions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The caption labels of the nine rows, in row order.
const char *const captionNames[StatusConditions::counterCount] = {
    "Label1", "Label2", "Label14", "Label16", "Label18", "Label3", "Label4", "Label5", "Label20"};

// Every button here is autodefault, so Enter presses the one that has focus; callers that pass an
// empty name set the object name again afterwards.
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(true);
    return b;
}
} // namespace

StatusWindow::StatusWindow(
    StatusConditions &conditions, std::function<int()> selectedAddress, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_conditions(conditions)
    , m_selectedAddress(std::move(selectedAddress))
{
    setObjectName(QStringLiteral("frm02Cond"));
    setWindowTitle(QStringLiteral("Informazioni sulle condizioni di stato"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // Row i holds counter i, and captionNames and counterCaption use the same index: row 0 shows
    // number 1, caption label "Label1" and value box "Text1_0".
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
        // The buddy lets a mnemonic in the caption move focus to the row's value box.
        caption->setBuddy(m_values[i]);
        auto *edit = button("", QStringLiteral("Modifica..."), this);
        edit->setObjectName(QStringLiteral("Command1_%1").arg(i));
        // The address is asked for at the click, not at construction, so an edit goes to whatever
        // board the main window has selected then; i is captured by value, so each button keeps
        // its own row.
        connect(edit, &QPushButton::clicked, this,
            [this, i] { m_conditions.editStatusCondition(m_selectedAddress(), i); });
        grid->addWidget(number, i, 0);
        grid->addWidget(caption, i, 1);
        grid->addWidget(m_values[i], i, 2);
        grid->addWidget(edit, i, 3);
    }
    layout->addLayout(grid);

    auto *firmwareRow = new QHBoxLayout;
    auto *label11 = new QLabel(QStringLiteral("Ver. Firmware:"), this);
    label11->setObjectName(QStringLiteral("Label11"));
    // Starts from what the last read left, "0.0" if nothing was read yet, until
    // identificationChanged brings a new text.
    m_identification = new QLabel(m_conditions.identification(), this);
    m_identification->setObjectName(QStringLiteral("Label12"));
    firmwareRow->addWidget(label11);
    firmwareRow->addWidget(m_identification, 1);
    layout->addLayout(firmwareRow);

    auto *buttons = new QHBoxLayout;
    auto *exit = button("Command2", QStringLiteral("Esci"), this);
    auto *factory = button("Command3", QStringLiteral("Configurazione  di fabbrica"), this);
    auto *reset = button("Command4", QStringLiteral("Software Reset"), this);
    // Closing goes through hideEvent as a hide the program asked for, so it also ends the window's
    // being shown.
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(factory, &QPushButton::clicked, this,
        [this] { m_conditions.restoreFactoryConfiguration(); });
    connect(reset, &QPushButton::clicked, this, [this] { m_conditions.softwareReset(); });
    buttons->addWidget(exit);
    buttons->addWidget(factory);
    buttons->addWidget(reset);
    layout->addLayout(buttons);

    // Counters arrive as a whole list, so each change refreshes all nine boxes; the identification
    // text goes straight into the label.
    connect(&m_conditions, &StatusConditions::countersChanged, this, &StatusWindow::showCounters);
    connect(&m_conditions, &StatusConditions::identificationChanged, m_identification,
        &QLabel::setText);
}

StatusWindow::~StatusWindow()
{
    // The window's end also ends its being shown, whichever way it came about.
    m_conditions.setWindowShown(false);
}

void StatusWindow::showEvent(QShowEvent *event)
{
    // Each show marks the window as shown again: the first one, and each one after a hide.
    m_conditions.setWindowShown(true);
    QWidget::showEvent(event);
}

void StatusWindow::hideEvent(QHideEvent *event)
{
    // Minimised (a hide from the window system) it is still open and its
    // counters answers are still its own; only closing ends that.
    if (!event->spontaneous())
        m_conditions.setWindowShown(false);
    QWidget::hideEvent(event);
}

void StatusWindow::showCounters()
{
    // A list shorter than nine, as after clearReadings, leaves the missing rows empty, because
    // QStringList::value returns an empty string past the end.
    const QStringList counters = m_conditions.counters();
    for (int i = 0; i < StatusConditions::counterCount; ++i)
        m_values[i]->setText(counters.value(i));
}
