#pragma once

#include "BoardLink.h"

#include <QString>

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

namespace SettingsKey {
inline const QString group = QStringLiteral("Settings");
inline const QString portsGroup = QStringLiteral("Ports");
} // namespace SettingsKey
