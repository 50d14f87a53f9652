// A real TEVO7 on a real serial line. Skipped unless TEVO7_HW_BOARD names the
// device (for example /dev/ttyUSB0); TEVO7_HW_SETTINGS (default
// "57600,n,8,1") and TEVO7_HW_ADDRESS (default 1) describe the board.
// Read-only: it stores nothing on the board.
#include "TestMain.h"
#include "admin/BoardAdministration.h"
#include "commands/CommandMemory.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/QtClock.h"
#include "platform/QtSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QTest>

class TestHardwareBoard : public QObject
{
    Q_OBJECT
private slots:
    void answersModeAndFreeMemory()
    {
        const QString device = qEnvironmentVariable("TEVO7_HW_BOARD");
        if (device.isEmpty())
            QSKIP("no board named (set TEVO7_HW_BOARD)");
        const QString settings = qEnvironmentVariable("TEVO7_HW_SETTINGS", "57600,n,8,1");
        const int address = qEnvironmentVariableIntValue("TEVO7_HW_ADDRESS");

        QtSerialPort port([device](int) { return device; });
        port.setSettings(settings);
        QVERIFY2(port.open(), qPrintable(port.errorString()));
        QtClock clock;
        RecordingPrompt prompt;
        LinkIndicators indicators;
        BoardLink link(port, clock, indicators);
        link.setAddressSource([address] { return address > 0 ? address : 1; });
        CommandMemory memory(link);
        BoardAdministration administration(link);

        const Outcome<int> mode = administration.readBoardMode();
        QVERIFY2(mode.ok(), "no answer to the mode read");
        QVERIFY(*mode >= 1 && *mode <= 6);
        QCOMPARE(administration.boardMode(), *mode);

        const Outcome<int> free = memory.freeMemory();
        QVERIFY(free);
        QVERIFY(*free >= 0 && *free <= 100);
        QVERIFY(prompt.messages.isEmpty());
    }
};

TEVO7_TEST_GUILESS_MAIN(TestHardwareBoard)
#include "tst_hw_board.moc"
