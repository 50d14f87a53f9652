#pragma once

#include "platform/Prompt.h"

// Prompt through Qt's message box, input dialog and file dialogs.
class QtPrompt : public Prompt
{
public:
    void message(const QString &text, MessageIcon icon, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &proposed) override;
    QString openFileName(const QString &title, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &filter) override;
    void beep() override;
};

// "Tutti i file (*.*)|*.*" → "Tutti i file (*)": description|pattern pairs to
// Qt's form. "*.*" means every file, with or without a dot in its name.
QString qtFileFilter(const QString &pairs);
