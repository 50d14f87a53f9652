#pragma once

#include "link/BoardLink.h"

#include <QPoint>
#include <QString>
#include <QTime>
#include <optional>

class SettingsStore;

// The application's own state: the protocol flags and the persisted codes.
struct AppState
{
    bool asciiProtocol = false;
    bool modbusProtocol = false;
    QString startCode = QStringLiteral("%");
    QString endCode = QStringLiteral("13");
    QString checksumSetting;

    LinkProtocol protocol() const
    {
        if (asciiProtocol)
            return LinkProtocol::Ascii;
        return modbusProtocol ? LinkProtocol::Modbus : LinkProtocol::Binary;
    }
    // The end code as a character code; 13 when the stored text is no code.
    int endCharacter() const;
};

// "Demo Trasmettitore IR " and the protocol suffix.
QString mainWindowTitle(const AppState &state);

// What the main window keeps in group "Settings".
struct MainWindowSettings
{
    int left = 1000; // twips
    int top = 1000;
    int commPort = 1;
    QString portSettings = QStringLiteral("57600,n,8,1");
    AppState state;
};

MainWindowSettings loadMainWindowSettings(SettingsStore &store);
// Writes the nine keys in their order.
void saveMainWindowSettings(SettingsStore &store, const MainWindowSettings &settings);

// The board address typed into Text1: a number from 0 to 999, taken to its
// nearest whole number; nothing for any other text.
std::optional<int> parseBoardAddress(const QString &text);

// From this time of day to the next whole minute: 1 to 60000 ms.
int msUntilNextMinute(const QTime &time);

// The main window's position is stored in twips (1/1440 inch). A window the
// operator did not move writes back exactly the twips it was placed from, so
// rounding to pixels never creeps the stored position.
class WindowPlacement
{
public:
    // Where a window stored at these twips goes on a screen of this density.
    QPoint place(QPoint twips, qreal dotsPerInch);
    // The twips to store for the window now at these pixels.
    QPoint twipsAt(QPoint pixels, qreal dotsPerInch) const;

    static int pixelsFromTwips(int twips, qreal dotsPerInch);
    static int twipsFromPixels(int pixels, qreal dotsPerInch);

private:
    QPoint m_loadedTwips;
    QPoint m_placedPixels;
};

namespace SettingsKey {
inline const QString group = QStringLiteral("Settings");
inline const QString portsGroup = QStringLiteral("Ports");
} // namespace SettingsKey
