#include "platform/WindowFront.h"

#include <QWidget>

void showInFront(QWidget *window)
{
    if (!window)
        return;
    // show() and raise() leave an iconified window where it is.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
