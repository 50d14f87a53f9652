#include "platform/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

QWidget *dialogParent()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

// A dialog asks for the operator's hand: the normal pointer, even when it
// opens in the middle of an operation that shows the busy one.
class NormalPointer
{
public:
    NormalPointer()
        : m_set(QApplication::overrideCursor() != nullptr)
    {
        if (m_set)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalPointer()
    {
        if (m_set)
            QApplication::restoreOverrideCursor();
    }
    NormalPointer(const NormalPointer &) = delete;
    NormalPointer &operator=(const NormalPointer &) = delete;

private:
    bool m_set;
};

// Some messages break their lines with a lone carriage return; a label breaks
// lines only at a line feed. CR LF stays as it is.
QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool loneReturn
            = text.at(i) == u'\r' && (i + 1 == text.size() || text.at(i + 1) != u'\n');
        shown += loneReturn ? QChar(u'\n') : text.at(i);
    }
    return shown;
}

QString runFileDialog(const QString &title, const QString &filter, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(dialogParent(), title);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Saving over an existing file replaces it without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(
        mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(qtFileFilter(filter));
    NormalPointer pointer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString qtFileFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString pattern = parts[i + 1];
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        const int paren = description.indexOf(QLatin1Char('('));
        if (paren >= 0)
            description = description.left(paren).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(description, pattern);
    }
    return filters.join(QStringLiteral(";;"));
}

void QtPrompt::message(const QString &text, MessageIcon icon, const QString &title)
{
    QMessageBox box(dialogParent());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    box.setText(shownText(text));
    switch (icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    NormalPointer pointer;
    box.exec();
}

QString QtPrompt::input(const QString &prompt, const QString &title, const QString &proposed)
{
    QInputDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("inputBox"));
    dialog.setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    dialog.setLabelText(shownText(prompt));
    dialog.setTextValue(proposed);
    NormalPointer pointer;
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

QString QtPrompt::openFileName(const QString &title, const QString &filter)
{
    return runFileDialog(title, filter, QFileDialog::AcceptOpen);
}

QString QtPrompt::saveFileName(const QString &title, const QString &filter)
{
    return runFileDialog(title, filter, QFileDialog::AcceptSave);
}

void QtPrompt::beep()
{
    QApplication::beep();
}
