#pragma once

#include "link/BoardLink.h"
#include "platform/Prompt.h"

#include <QObject>

// What the windowed program makes of the link's reports: the time-out box
// and the beep of a refused or busy answer, shown through the rig's prompt.
inline void reportLinkThrough(BoardLink &link, Prompt &prompt)
{
    QObject::connect(&link, &BoardLink::timeoutReported,
        [&prompt] { prompt.message(QStringLiteral("Errore di timeout seriale")); });
    QObject::connect(&link, &BoardLink::beepRequested, [&prompt] { prompt.beep(); });
}
