#include "commands/ui/CommandMemoryPanel.h"

#include "commands/CommandCodec.h"
#include "commands/CommandMemory.h"
#include "commands/ui/CommandActions.h"
#include "commands/ui/CommandListWindow.h"
#include "commands/ui/GenerateCodeDialog.h"
#include "commands/ui/ProgressWindow.h"
#include "ir/IrFormats.h"
#include "platform/WindowFront.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

QLineEdit *field(const char *name, QWidget *parent, bool readOnly = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

QPlainTextEdit *frameField(const char *name, QWidget *parent)
{
    auto *e = new QPlainTextEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    e->setWordWrapMode(QTextOption::WrapAnywhere);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setTabChangesFocus(true);
    e->setMinimumHeight(90);
    return e;
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(true); // Enter presses the focused button
    return b;
}

void addRow(QFormLayout *form, const QString &caption, QWidget *field)
{
    auto *label = new QLabel(caption);
    label->setBuddy(field);
    form->addRow(label, field);
}

} // namespace

CommandMemoryPanel::CommandMemoryPanel(CommandActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("commandMemoryPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *switches = new QHBoxLayout;
    auto *cmdWr = button("cmdWr", QStringLiteral("Write Command"), this);
    auto *cmdRd = button("cmdRd", QStringLiteral("Read Command"), this);
    connect(cmdWr, &QPushButton::clicked, this, &CommandMemoryPanel::showWriteSide);
    connect(cmdRd, &QPushButton::clicked, this, &CommandMemoryPanel::showReadSide);
    switches->addWidget(cmdWr);
    switches->addWidget(cmdRd);
    switches->addStretch();
    layout->addLayout(switches);

    // Both panels lie in one cell: one place, one shown at a time once the
    // operator picks; the write panel lies on top at start.
    auto *place = new QGridLayout;
    m_readPanel = buildReadSide();
    m_writePanel = buildWriteSide();
    place->addWidget(m_readPanel, 0, 0);
    place->addWidget(m_writePanel, 0, 0);
    m_writePanel->raise();
    layout->addLayout(place, 1);

    auto *memoryRow = new QHBoxLayout;
    auto *cmdDelete = button("cmdDelete", QStringLiteral("Delete Command"), this);
    connect(cmdDelete, &QPushButton::clicked, this, [this] { m_actions.deleteCommand(); });
    auto *cmdUpdate = button("cmdUpdate", QStringLiteral("UPDATE"), this);
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { m_actions.readMemoryFree(); });
    auto *lblMem = new QLabel(QStringLiteral("MEMORIA DISPONIBILE"), this);
    lblMem->setObjectName(QStringLiteral("lblMem"));
    m_memFree = new QLabel(this);
    m_memFree->setObjectName(QStringLiteral("lblMemFree"));
    m_memFree->setMinimumWidth(50);
    m_memFree->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    connect(&m_actions, &CommandActions::memoryFreeChanged, m_memFree, &QLabel::setText);
    memoryRow->addWidget(cmdDelete);
    memoryRow->addStretch();
    memoryRow->addWidget(lblMem);
    memoryRow->addWidget(m_memFree);
    memoryRow->addWidget(cmdUpdate);
    layout->addLayout(memoryRow);

    auto *filesRow = new QHBoxLayout;
    auto *cmdExport = button("cmdExport", QStringLiteral("Export All Commands"), this);
    auto *cmdImport = button("cmdImport", QStringLiteral("Import All Commands"), this);
    connect(cmdExport, &QPushButton::clicked, this, [this] { m_actions.exportAllCommands(); });
    connect(cmdImport, &QPushButton::clicked, this, [this] { m_actions.importAllCommands(); });
    filesRow->addWidget(cmdExport);
    filesRow->addWidget(cmdImport);
    filesRow->addStretch();
    layout->addLayout(filesRow);

    connect(
        &m_actions, &CommandActions::readTextsChanged, this, &CommandMemoryPanel::showReadFields);
    connect(&m_actions, &CommandActions::showListWindowRequested, this,
        &CommandMemoryPanel::showListWindow);
    connect(&m_actions, &CommandActions::writeFieldsChanged, this,
        [this](const QString &length, const QString &frame) {
            m_write.len->setText(length);
            if (m_write.frame->toPlainText() != frame)
                m_write.frame->setPlainText(frame);
        });
    connect(&m_actions, &CommandActions::testFieldsChanged, this,
        [this](const QString &length, const QString &frame) {
            m_write.len->setText(length);
            if (m_write.frame->toPlainText() != frame)
                m_write.frame->setPlainText(frame);
        });
    OperationProgress &progress = m_actions.progress();
    connect(&progress, &OperationProgress::shown, this, &CommandMemoryPanel::progressShown);
    connect(&progress, &OperationProgress::changed, this, [this](int value) {
        if (m_progress)
            m_progress->setValue(value);
    });
    connect(&progress, &OperationProgress::closed, this, &CommandMemoryPanel::progressClosed);
}

// Named txtWr... or txtRd..., as the side says.
CommandMemoryPanel::RecordFields CommandMemoryPanel::addRecordFields(
    QGroupBox *panel, QVBoxLayout *layout, const char *side)
{
    auto named = [side](const char *what) {
        return QStringLiteral("txt%1%2").arg(QLatin1String(side), QLatin1String(what));
    };
    auto *form = new QFormLayout;
    RecordFields f;
    f.index = field(qPrintable(named("Index")), panel);
    f.name = field(qPrintable(named("Name")), panel);
    f.name->setMaxLength(15);
    f.repeat = field(qPrintable(named("Repeat")), panel);
    f.freq = field(qPrintable(named("Freq")), panel);
    f.len = field(qPrintable(named("Len")), panel, true);
    addRow(form, QStringLiteral("INDICE COMANDO (1-128)"), f.index);
    addRow(form, QStringLiteral("NOME COMANDO (max 15 chars)"), f.name);
    addRow(form, QStringLiteral("REPEAT COMMAND (mS)"), f.repeat);
    addRow(form, QStringLiteral("PORTANTE (KHz)"), f.freq);
    addRow(form, QStringLiteral("LUNGHEZZA FRAME"), f.len);
    layout->addLayout(form);
    f.frameLabel = new QLabel(
        QStringLiteral("DATA FRAME  (formato HEX. 2 cifre x dato es/ 00, B5, 09, ...)"), panel);
    f.frameLabel->setObjectName(QStringLiteral("lbl%1Frame").arg(QLatin1String(side)));
    f.frame = frameField(qPrintable(named("Frame")), panel);
    f.frameLabel->setBuddy(f.frame);
    return f;
}

QGroupBox *CommandMemoryPanel::buildWriteSide()
{
    auto *panel = new QGroupBox(QStringLiteral(" SCRITTURA COMANDO "), this);
    panel->setObjectName(QStringLiteral("frmWriteCmd"));
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel);
    m_write = addRecordFields(panel, layout, "Wr");
    layout->addWidget(m_write.frameLabel);
    layout->addWidget(m_write.frame, 1);

    auto *buttons = new QHBoxLayout;
    auto *write = button("cmdWriteCmd", QStringLiteral("WRITE"), panel);
    auto *single = button("cmdImportSingleCmd", QStringLiteral("IMPORTA SINGOLO COMANDO"), panel);
    auto *test = button("cmdTest", QStringLiteral("TEST COMMAND"), panel);
    connect(write, &QPushButton::clicked, this, &CommandMemoryPanel::writeCommand);
    connect(single, &QPushButton::clicked, this, &CommandMemoryPanel::importSingleCommand);
    connect(test, &QPushButton::clicked, this, &CommandMemoryPanel::testCommand);
    // Codes from a protocol's address and command, beside the files.
    auto *generate = button("cmdGenerate", QStringLiteral("Genera..."), panel);
    connect(generate, &QPushButton::clicked, this, &CommandMemoryPanel::generateCode);
    buttons->addWidget(write);
    buttons->addWidget(test);
    buttons->addStretch();
    auto *importCode = button("cmdImportCode", QStringLiteral("Importa codice..."), panel);
    connect(importCode, &QPushButton::clicked, this, &CommandMemoryPanel::importCode);
    buttons->addWidget(generate);
    buttons->addWidget(importCode);
    buttons->addWidget(single);
    layout->addLayout(buttons);
    return panel;
}

QGroupBox *CommandMemoryPanel::buildReadSide()
{
    auto *panel = new QGroupBox(QStringLiteral("LETTURA COMANDO "), this);
    panel->setObjectName(QStringLiteral("frmReadCmd"));
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel);
    m_read = addRecordFields(panel, layout, "Rd");
    auto *frameRow = new QHBoxLayout;
    auto *lengthLabel = new QLabel(QStringLiteral("LENGTH DATA"), panel);
    lengthLabel->setObjectName(QStringLiteral("lblLengthData"));
    m_lenDataFrame = new QLabel(panel);
    m_lenDataFrame->setObjectName(QStringLiteral("lblLenDataFrame"));
    m_lenDataFrame->setMinimumWidth(50);
    m_lenDataFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frameRow->addWidget(m_read.frameLabel);
    frameRow->addStretch();
    frameRow->addWidget(lengthLabel);
    frameRow->addWidget(m_lenDataFrame);
    layout->addLayout(frameRow);
    layout->addWidget(m_read.frame, 1);

    auto *buttons = new QHBoxLayout;
    auto *read = button("cmdReadCmd", QStringLiteral("READ"), panel);
    auto *readAll = button("cmdReadAllCmd", QStringLiteral("READ ALL"), panel);
    connect(
        read, &QPushButton::clicked, this, [this] { m_actions.readCommand(m_read.index->text()); });
    connect(readAll, &QPushButton::clicked, this, [this] { m_actions.readAllCommands(); });
    buttons->addWidget(read);
    buttons->addWidget(readAll);
    buttons->addStretch();
    // The protocol the frame read carries, beside the read buttons.
    m_readDecoded = new QLabel(panel);
    m_readDecoded->setObjectName(QStringLiteral("lblRdDecoded"));
    m_readDecoded->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(m_readDecoded);
    layout->addLayout(buttons);
    return panel;
}

void CommandMemoryPanel::showWriteSide()
{
    m_readPanel->hide();
    m_writePanel->show();
    m_writePanel->raise();
    m_write.index->setFocus();
}

void CommandMemoryPanel::showReadSide()
{
    m_writePanel->hide();
    m_readPanel->show();
    m_readPanel->raise();
    m_read.index->setFocus();
}

void CommandMemoryPanel::writeCommand()
{
    CommandFields fields{m_write.index->text(), m_write.name->text(), m_write.repeat->text(),
        m_write.freq->text(), m_write.len->text(), m_write.frame->toPlainText()};
    m_actions.writeCommand(fields);
    m_write.len->setText(fields.length);
    if (m_write.frame->toPlainText() != fields.frame)
        m_write.frame->setPlainText(fields.frame);
}

void CommandMemoryPanel::writeAsIndex(const QString &index)
{
    m_write.index->setText(index);
    writeCommand();
}

CommandFields CommandMemoryPanel::writeFields() const
{
    return CommandFields{m_write.index->text(), m_write.name->text(), m_write.repeat->text(),
        m_write.freq->text(), m_write.len->text(), m_write.frame->toPlainText()};
}

void CommandMemoryPanel::testCommand()
{
    QString frame = m_write.frame->toPlainText();
    QString length = m_write.len->text();
    m_actions.testCommand(m_write.freq->text(), frame, length);
    m_write.len->setText(length);
    if (m_write.frame->toPlainText() != frame)
        m_write.frame->setPlainText(frame);
}

void CommandMemoryPanel::generateCode()
{
    GenerateCodeDialog dialog(window());
    if (dialog.exec() != QDialog::Accepted || !dialog.command())
        return;
    const BoardCommand &command = *dialog.command();
    m_write.freq->setText(QString::number(command.carrierKHz));
    m_write.len->setText(QString::number(command.frame.size()));
    m_write.frame->setPlainText(CommandCodec::bytesToHexText(command.frame));
}

void CommandMemoryPanel::importCode()
{
    const QString fileName = m_actions.askCodeFileName();
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_actions.codeRefused(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // The outside formats are ASCII or UTF-8; anything else is read as the
    // board's own Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    const std::optional<IrFormat> format = IrFormats::detect(text);
    if (!format) {
        m_actions.codeRefused(
            QStringLiteral("%1: non è un codice Pronto, mode2, raw, LIRC o Flipper")
                .arg(QFileInfo(fileName).fileName()));
        return;
    }
    const IrResult<QList<IrButton>> read = IrFormats::read(text, format);
    if (!read || read->isEmpty()) {
        m_actions.codeRefused(read
                ? QStringLiteral("%1: nessun segnale").arg(QFileInfo(fileName).fileName())
                : read.error());
        return;
    }
    IrButton picked = read->first();
    if (read->size() > 1) {
        QStringList names;
        for (const IrButton &b : *read)
            names << b.first;
        bool ok = false;
        const QString name = QInputDialog::getItem(window(), QStringLiteral("Importa codice"),
            QStringLiteral("Pulsante da importare:"), names, 0, false, &ok);
        if (!ok)
            return;
        picked = read->at(qMax(0, names.indexOf(name)));
    }
    // Pronto and raw timings carry no name: the file's gives one.
    if (*format == IrFormat::Pronto || *format == IrFormat::Raw || *format == IrFormat::Mode2)
        picked.first = QFileInfo(fileName).completeBaseName();
    const IrResult<BoardCommand> command = IrBoard::fromSignal(picked.first, picked.second);
    if (!command) {
        m_actions.codeRefused(command.error());
        return;
    }
    m_write.name->setText(command->name);
    m_write.freq->setText(QString::number(command->carrierKHz));
    m_write.len->setText(QString::number(command->frame.size()));
    m_write.frame->setPlainText(CommandCodec::bytesToHexText(command->frame));
}

void CommandMemoryPanel::importSingleCommand()
{
    const std::optional<SingleCommandFile> file = m_actions.importSingleCommand();
    if (!file)
        return;
    if (file->name)
        m_write.name->setText(*file->name);
    if (file->repeat)
        m_write.repeat->setText(*file->repeat);
    if (file->carrier)
        m_write.freq->setText(*file->carrier);
    if (file->length)
        m_write.len->setText(*file->length);
    m_write.frame->setPlainText(file->frame);
}

void CommandMemoryPanel::showReadFields()
{
    const ReadFieldTexts &r = m_actions.readTexts();
    m_read.name->setText(r.name);
    m_read.repeat->setText(r.repeat);
    m_read.freq->setText(r.carrier);
    m_read.len->setText(r.length);
    if (m_read.frame->toPlainText() != r.frame)
        m_read.frame->setPlainText(r.frame);
    m_lenDataFrame->setText(r.lenDataFrame);
    m_readDecoded->setText(r.decoded);
}

void CommandMemoryPanel::showListWindow()
{
    if (!m_listWindow) {
        m_listWindow = new CommandListWindow(m_actions, window());
        m_listWindow->setAttribute(Qt::WA_DeleteOnClose);
        emit windowOpened(m_listWindow);
    }
    showInFront(m_listWindow);
    m_actions.setListWindowVisible(true);
}

void CommandMemoryPanel::progressShown(const QString &caption, int maximum)
{
    if (!m_progress) {
        // One window for every operation, hidden in between: a window closed
        // and deleted later could otherwise be shown again by the next one.
        m_progress = new ProgressWindow(window());
        connect(m_progress, &ProgressWindow::cancelRequested, &m_actions.progress(),
            &OperationProgress::requestCancel);
        emit windowOpened(m_progress);
    }
    m_progress->start(caption, maximum);
    m_progress->show();
}

void CommandMemoryPanel::progressClosed()
{
    if (m_progress)
        m_progress->close();
}
