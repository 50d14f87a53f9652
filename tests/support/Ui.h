#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

// Finds controls by objectName anywhere in the program's windows.
inline QWidget *findControl(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name)
            return top;
        if (auto *w = top->findChild<QWidget *>(name))
            return w;
    }
    return nullptr;
}

template <typename T> T *control(const QString &name)
{
    return qobject_cast<T *>(findControl(name));
}

// The text a control shows, whatever kind of control it is.
inline QString textOfWidget(QWidget *w, const QString &name)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->toPlainText();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return w ? w->windowTitle() : QStringLiteral("<no control %1>").arg(name);
}

inline QString textOf(const QString &name)
{
    return textOfWidget(findControl(name), name);
}

inline void setTextOfWidget(QWidget *w, const QString &name, const QString &text)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->setPlainText(text);
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setPlainText(text);
    else
        QTest::qFail(
            qPrintable(QStringLiteral("no text control %1").arg(name)), __FILE__, __LINE__);
}

inline void setTextOf(const QString &name, const QString &text)
{
    setTextOfWidget(findControl(name), name, text);
}

// A real mouse click, so disabled or hidden controls behave as for the operator.
inline bool clickControl(const QString &name)
{
    auto *b = qobject_cast<QAbstractButton *>(findControl(name));
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// A menu item (or any action) of the program's windows, by objectName.
inline QAction *menuAction(const char *name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *a = top->findChild<QAction *>(QString::fromLatin1(name)))
            return a;
    }
    return nullptr;
}

// Runs `inside` once the modal dialog `name` is up, from the event loop, while
// `open` (which shows it) runs.
inline void withDialog(const char *name, const std::function<void(QWidget *)> &inside,
    const std::function<void()> &open)
{
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = findControl(QString::fromLatin1(name));
        if (ran || !dialog || !dialog->isVisible() || QApplication::activeModalWidget() != dialog)
            return;
        ran = true;
        inside(dialog);
    });
    poll.start(20);
    open();
    QVERIFY2(ran, name);
}
