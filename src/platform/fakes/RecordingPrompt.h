#pragma once

#include "platform/Prompt.h"

#include <QList>
#include <QStringList>
#include <functional>

// Records every message box and answers input boxes and file dialogs from
// queues (an empty queue answers as Cancel would).
class RecordingPrompt : public Prompt
{
public:
    struct Message
    {
        QString text;
        MessageIcon icon;
        QString title;
    };

    void message(const QString &text, MessageIcon icon, const QString &title) override
    {
        messages << Message{text, icon, title.isEmpty() ? applicationTitle() : title};
        if (onMessage)
            onMessage();
    }
    QString input(const QString &prompt, const QString &title, const QString &proposed) override
    {
        inputs << QStringList{prompt, title, proposed};
        return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    }
    QString openFileName(const QString &title, const QString &filter) override
    {
        fileDialogs << QStringList{QStringLiteral("open"), title, filter};
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    QString saveFileName(const QString &title, const QString &filter) override
    {
        fileDialogs << QStringList{QStringLiteral("save"), title, filter};
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    void beep() override { ++beeps; }

    QStringList texts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }

    QList<Message> messages;
    QList<QStringList> inputs;
    QList<QStringList> fileDialogs;
    QStringList inputAnswers;
    QStringList fileAnswers;
    int beeps = 0;
    std::function<void()> onMessage;
};
