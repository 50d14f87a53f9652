#include "platform/QtBusy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

QtBusy::QtBusy(QObject *parent)
    : Busy(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
    connect(this, &Busy::busyChanged, this, &QtBusy::setBusyPointer);
}

QtBusy::~QtBusy()
{
    setBusyPointer(false);
}

void QtBusy::processEvents()
{
    // Input is taken from the system too, and dropped by the filter: left
    // queued, it would run as soon as the operation ends.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBusy::finishing()
{
    // What arrived during the last wait is dropped now, still busy.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBusy::setBusyPointer(bool on)
{
    if (on == m_pointerSet || !qApp)
        return;
    m_pointerSet = on;
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool QtBusy::inOpenDialog(QWidget *widget) const
{
    // A message box or input box the operation opened answers the operator.
    QWidget *modal = QApplication::activeModalWidget();
    return modal && widget->window() == modal;
}

bool QtBusy::admitted(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget)
        return false;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(cancelControlProperty).toBool())
            return true;
    }
    return inOpenDialog(widget);
}

QAbstractButton *QtBusy::cancelButton(QWidget *window)
{
    QAbstractButton *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (auto *button : top->findChildren<QAbstractButton *>()) {
            if (!button->property(cancelControlProperty).toBool() || !button->isVisible()
                || !button->isEnabled())
                continue;
            if (button->window() == window)
                return button;
            if (!found)
                found = button;
        }
    }
    return found;
}

bool QtBusy::eventFilter(QObject *watched, QEvent *event)
{
    if (!isBusy())
        return false;
    // Escape is the cancel key wherever it is typed: the window with the
    // cancel button need not be the active one, and a shortcut would be
    // dropped below like any other. In a dialog, Escape answers the dialog.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        auto *widget = static_cast<QWidget *>(watched);
        if (inOpenDialog(widget))
            return false;
        if (QAbstractButton *cancel = cancelButton(widget->window()))
            cancel->click();
        return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        if (watched->isWidgetType())
            return !admitted(watched);
        // Window-level input goes on to a widget, which is judged there; a
        // shortcut that reaches a menu action directly is dropped.
        return event->type() == QEvent::Shortcut;
    default:
        return false;
    }
}
