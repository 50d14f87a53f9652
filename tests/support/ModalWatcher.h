#pragma once

#include "platform/Prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

// Answers the real modal dialogs the tool opens: records every message box
// (text, icon, title) and presses OK, types queued answers into input boxes
// (an empty queue cancels), and picks queued file names in file dialogs.
class ModalWatcher : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString text;
        MessageIcon icon;
        QString title;
    };

    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::look);
        m_timer.start(5);
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Seen &s : messages)
            out << s.text;
        return out;
    }
    // For measurements of the idle tool: the watcher's own timer would count.
    void stop() { m_timer.stop(); }
    void clear()
    {
        messages.clear();
        inputs.clear();
    }

    QList<Seen> messages;
    QStringList inputs; // prompts of the input boxes seen
    QStringList inputAnswers;
    QStringList fileAnswers;
    QStringList fileTitles;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            MessageIcon icon = MessageIcon::None;
            switch (box->icon()) {
            case QMessageBox::Information:
                icon = MessageIcon::Information;
                break;
            case QMessageBox::Warning:
                icon = MessageIcon::Exclamation;
                break;
            case QMessageBox::Critical:
                icon = MessageIcon::Critical;
                break;
            default:
                break;
            }
            messages << Seen{box->text(), icon, box->windowTitle()};
            box->done(QMessageBox::Ok);
        } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            inputs << input->labelText() + QLatin1Char('|') + input->windowTitle()
                    + QLatin1Char('|') + input->textValue();
            if (inputAnswers.isEmpty()) {
                input->reject();
            } else {
                input->setTextValue(inputAnswers.takeFirst());
                input->accept();
            }
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            fileTitles << files->windowTitle();
            if (fileAnswers.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(fileAnswers.takeFirst());
                static_cast<QDialog *>(files)->accept();
            }
        }
    }

    QTimer m_timer;
};
