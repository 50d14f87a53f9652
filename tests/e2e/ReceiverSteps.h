#pragma once

// The receiver workbench's window as the end-to-end tests reach it: opened
// from the main window, its controls found in it by name.

#include "ToolFixture.h"
#include "Ui.h"
#include "app/Tevo7Application.h"
#include "platform/SerialPort.h"
#include "receiver/SignalTraceView.h"
#include "receiver/ui/ReceiverWindow.h"
#include "receiver/ui/ReceiverWorkbench.h"
#include "receiver/ui/SignalPanel.h"
#include "receiver/ui/SignalPicture.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QTest>

#include <cmath>

// 50 bytes of F0: 20 ms of four samples of carrier, four without, so there
// is an edge every 0.2 ms, rising at every whole 0.4 ms.
inline const QByteArray squareWave(50, char(0xF0));

inline ReceiverWindow *receiverWindow(ToolFixture &tool)
{
    return tool.app().receiverWorkbench().window();
}

// Controls of the same name stand in the main window too: these look in
// the receiver window only.
template <typename T = QWidget> T *rx(ToolFixture &tool, const char *name)
{
    QWidget *w = receiverWindow(tool);
    return w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

inline QString rxText(ToolFixture &tool, const char *name)
{
    return textOfWidget(rx(tool, name), QString::fromLatin1(name));
}

inline void setRxText(ToolFixture &tool, const char *name, const QString &text)
{
    setTextOfWidget(rx(tool, name), QString::fromLatin1(name), text);
}

inline void clickRx(ToolFixture &tool, const char *name)
{
    auto *b = rx<QAbstractButton>(tool, name);
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// READ IR COMMAND: the workbench shows, its port open.
inline void openWorkbench(ToolFixture &tool)
{
    QVERIFY(clickControl(QStringLiteral("cmdRxIr")));
    QTRY_VERIFY(receiverWindow(tool) && receiverWindow(tool)->isVisible());
    QVERIFY(tool.app().receiverPort().isOpen());
}

inline SignalPanel *panel(ToolFixture &tool)
{
    return receiverWindow(tool) ? receiverWindow(tool)->findChild<SignalPanel *>() : nullptr;
}

inline SignalPicture *picture(ToolFixture &tool)
{
    return receiverWindow(tool) ? receiverWindow(tool)->findChild<SignalPicture *>() : nullptr;
}

inline bool sameWindow(const TraceWindow &a, const TraceWindow &b)
{
    return std::abs(a.x1Ms - b.x1Ms) < 1e-9 && std::abs(a.x2Ms - b.x2Ms) < 1e-9
        && std::abs(a.extentMs - b.extentMs) < 1e-9;
}

inline QString describe(const TraceWindow &w)
{
    return QStringLiteral("%1..%2 of %3").arg(w.x1Ms).arg(w.x2Ms).arg(w.extentMs);
}
