#include "QtBusy.h"

#include <QApplication>
#include <QEvent>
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

bool QtBusy::admitted(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget)
        return false;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(cancelControlProperty).toBool())
            return true;
    }
    // A message box or input box the operation opened answers the operator.
    QWidget *modal = QApplication::activeModalWidget();
    return modal && widget->window() == modal;
}

bool QtBusy::eventFilter(QObject *watched, QEvent *event)
{
    if (!isBusy())
        return false;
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
