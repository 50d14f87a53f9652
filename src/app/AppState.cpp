/*
 * Gathers the main window's small rules: the end character from its typed code, the title from the
 * chosen protocol, the settings kept as text under one group, board address parsing, the wait
 * until the next minute, and window placement in twips. Loading gives a default for each missing
 * key and sets the port back to 1 outside 1..32767. WindowPlacement remembers the twips it loaded
 * and the pixels it placed them at. A window that was not moved then saves the exact twips it was
 * given, not a value rounded twice.
 */
#include "app/AppState.h"

#include "commands/CommandCodec.h"
#include "platform/SettingsStore.h"

int AppState::endCharacter() const
{
    bool ok = false;
    // The code is trimmed first, so " 10" gives 10, while "300", "abc" or an empty code all give
    // 13.
    const int code = endCode.trimmed().toInt(&ok);
    return ok && code >= 0 && code <= 255 ? code : 13;
}

QString mainWindowTitle(const AppState &state)
{
    QString suffix = QStringLiteral("(protocollo BINARIO)");
    // ASCII is checked first, so with both flags set the title names ASCII.
    if (state.asciiProtocol)
        suffix = QStringLiteral("(protocollo ASCII MEWTOCOL)");
    else if (state.modbusProtocol)
        suffix = QStringLiteral("(protocollo MODBUS)");
    return QStringLiteral("Demo Trasmettitore IR ") + suffix;
}

MainWindowSettings loadMainWindowSettings(SettingsStore &store)
{
    const QString &g = SettingsKey::group;
    MainWindowSettings s;
    s.left = store.intValue(g, QStringLiteral("MainLeft"), 1000);
    s.top = store.intValue(g, QStringLiteral("MainTop"), 1000);
    s.commPort = store.intValue(g, QStringLiteral("CommPort1"), 1);
    // A stored port outside 1..32767, such as 0, becomes 1.
    if (s.commPort < 1 || s.commPort > 32767)
        s.commPort = 1;
    s.portSettings = store.value(g, QStringLiteral("Settings1"), QStringLiteral("57600,n,8,1"));
    s.state.startCode = store.value(g, QStringLiteral("Startcode"), QStringLiteral("%"));
    s.state.endCode = store.value(g, QStringLiteral("Endcode"), QStringLiteral("13"));
    s.state.checksumSetting = store.value(g, QStringLiteral("Checksum"), QString());
    s.state.asciiProtocol = store.boolValue(g, QStringLiteral("Protocollo ASCII"), false);
    s.state.modbusProtocol = store.boolValue(g, QStringLiteral("Protocollo MODBUS"), false);
    return s;
}

void saveMainWindowSettings(SettingsStore &store, const MainWindowSettings &s)
{
    const QString &g = SettingsKey::group;
    store.setValue(g, QStringLiteral("MainLeft"), QString::number(s.left));
    store.setValue(g, QStringLiteral("MainTop"), QString::number(s.top));
    store.setValue(g, QStringLiteral("CommPort1"), QString::number(s.commPort));
    store.setValue(g, QStringLiteral("Settings1"), s.portSettings);
    store.setValue(g, QStringLiteral("Startcode"), s.state.startCode);
    store.setValue(g, QStringLiteral("Endcode"), s.state.endCode);
    store.setValue(g, QStringLiteral("Checksum"), s.state.checksumSetting);
    store.setValue(g, QStringLiteral("Protocollo ASCII"), boolText(s.state.asciiProtocol));
    store.setValue(g, QStringLiteral("Protocollo MODBUS"), boolText(s.state.modbusProtocol));
}

std::optional<int> parseBoardAddress(const QString &text)
{
    bool ok = false;
    const double v = CommandCodec::parseTypedNumber(text, &ok);
    // The range is checked on the parsed value before nearestWhole, so any value above 999 is
    // refused even if it would come to 999.
    if (!ok || v < 0 || v > 999)
        return std::nullopt;
    return int(CommandCodec::nearestWhole(v));
}

int msUntilNextMinute(const QTime &time)
{
    // At 12:00:45.250 this gives 60000 - 45250 = 14750 ms; at an exact minute it gives a full
    // 60000, never 0.
    return 60000 - (time.second() * 1000 + time.msec());
}

int WindowPlacement::pixelsFromTwips(int twips, qreal dotsPerInch)
{
    // At 1440 twips to the inch and 96 dpi, 15 twips are one pixel, so 1440 twips give 96 pixels.
    return qRound(twips * dotsPerInch / 1440.0);
}

int WindowPlacement::twipsFromPixels(int pixels, qreal dotsPerInch)
{
    return qRound(pixels * 1440.0 / dotsPerInch);
}

QPoint WindowPlacement::place(QPoint twips, qreal dotsPerInch)
{
    // Both values are kept for twipsAt, so place has to be called before twipsAt gives back the
    // loaded twips.
    m_loadedTwips = twips;
    m_placedPixels
        = QPoint(pixelsFromTwips(twips.x(), dotsPerInch), pixelsFromTwips(twips.y(), dotsPerInch));
    return m_placedPixels;
}

QPoint WindowPlacement::twipsAt(QPoint pixels, qreal dotsPerInch) const
{
    // Each axis is handled on its own: a window moved only sideways keeps its loaded top in twips,
    // while its left is converted from pixels.
    return QPoint(pixels.x() == m_placedPixels.x() ? m_loadedTwips.x()
                                                   : twipsFromPixels(pixels.x(), dotsPerInch),
        pixels.y() == m_placedPixels.y() ? m_loadedTwips.y()
                                         : twipsFromPixels(pixels.y(), dotsPerInch));
}
