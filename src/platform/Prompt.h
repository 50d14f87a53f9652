#pragma once

#include <QString>

enum class MessageIcon { None, Information, Exclamation, Critical };

// The modal dialogs the operations reach the operator through.
class Prompt
{
public:
    virtual ~Prompt() = default;
    // An empty title means the application title, "TEVO7".
    virtual void message(
        const QString &text, MessageIcon icon = MessageIcon::None, const QString &title = QString())
        = 0;
    // Returns the empty text on cancel.
    virtual QString input(const QString &prompt, const QString &title, const QString &proposed) = 0;
    // Filters use the "Description|pattern|Description|pattern" form; empty on cancel.
    virtual QString openFileName(const QString &title, const QString &filter) = 0;
    virtual QString saveFileName(const QString &title, const QString &filter) = 0;
    virtual void beep() = 0;
};

inline QString applicationTitle()
{
    return QStringLiteral("TEVO7");
}
