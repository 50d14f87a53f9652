// Refreshes the pictures in docs/: the main window after reading a command, and
// the list window after READ ALL, against the simulator with its demo commands.
//   make_screenshots DOCS_DIR
#include "IrWaveform.h"
#include "ToolFixture.h"
#include "Ui.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir docs(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));

    ToolFixture tool;
    if (!tool.start())
        return 1;
    for (const auto &[index, record] : sim::IrWaveform::demoCommands())
        tool.sim().store(index, record);

    clickControl(QStringLiteral("cmdUpdate"));
    clickControl(QStringLiteral("cmdRd"));
    setTextOf(QStringLiteral("txtRdIndex"), QStringLiteral("1"));
    clickControl(QStringLiteral("cmdReadCmd"));
    QWidget *main = findControl(QStringLiteral("frm01Main"));
    main->activateWindow();
    const bool mainSaved = main->grab().save(docs.filePath(QStringLiteral("read-command.png")));

    clickControl(QStringLiteral("cmdReadAllCmd"));
    QTest::qWait(200);
    QWidget *list = findControl(QStringLiteral("frm05ViewAllCmdIr"));
    const bool listSaved
        = list && list->grab().save(docs.filePath(QStringLiteral("command-list.png")));
    std::printf("read-command.png %s, command-list.png %s\n", mainSaved ? "saved" : "NOT saved",
        listSaved ? "saved" : "NOT saved");
    return mainSaved && listSaved ? 0 : 1;
}
