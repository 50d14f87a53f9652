#pragma once

#include "ToolFixture.h"
#include "Ui.h"
#include "app/MainWindow.h"
#include "app/Tevo7Application.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

// The upgrade benchmarks' start: the simulated board resets into its
// bootloader as a PIC18F8722 with the given flash time, bytes delayed as the
// wire would, the 128 KB fixture chosen and the upgrade window open. Returns
// its UPGRADE button, or null (said on stdout) when the window did not open.
inline QWidget *visibleControl(const char *name)
{
    QWidget *w = findControl(QString::fromLatin1(name));
    return w && w->isVisible() ? w : nullptr;
}

inline QPushButton *openPic18f8722Upgrade(ToolFixture &tool, int flashMs)
{
    tool.sim().setProgramAfterReset(sim::Board::Program::Bootloader);
    tool.sim().setBootModel(QStringLiteral("PIC18F8722"));
    tool.sim().setBootFlashMs(flashMs);
    tool.sim().call([](sim::Simulator &s) { s.setWireDelay(true); });
    tool.watcher().fileAnswers << QStringLiteral(TEVO7_UPGRADE_FIXTURES "/pic18f8722.hex");
    auto *start = tool.app().mainWindow().findChild<QPushButton *>(QStringLiteral("cmdUpgrade"));
    QTest::mouseClick(start, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (!(visibleControl("frm12Upg") && textOf(QStringLiteral("LblProc")) == "PIC18F8722")
        && waited.elapsed() < 5000)
        QTest::qWait(10);
    if (!visibleControl("frm12Upg")) {
        std::printf("the upgrade window did not open\n");
        return nullptr;
    }
    return visibleControl("frm12Upg")->findChild<QPushButton *>(QStringLiteral("cmdUpgrade"));
}
