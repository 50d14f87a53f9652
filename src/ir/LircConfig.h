#pragma once

#include "ir/IrResult.h"
#include "ir/IrSignal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One remote of a lircd.conf: its timings and its buttons' codes (parametric
// remotes), or its buttons' durations (raw_codes remotes).
struct LircRemote
{
    enum Encoding { SpaceEnc, ShiftEnc, Rc6, Raw };

    QString name;
    Encoding encoding = SpaceEnc;
    bool constLength = false, reverse = false;
    int bits = 0;
    int frequency = 38000;
    int headerPulse = 0, headerSpace = 0;
    int onePulse = 0, oneSpace = 0, zeroPulse = 0, zeroSpace = 0;
    int plead = 0, ptrail = 0;
    int prePulse = 0, preSpace = 0, postPulse = 0, postSpace = 0;
    int preDataBits = 0, postDataBits = 0;
    quint64 preData = 0, postData = 0;
    int gap = 0;
    int repeatPulse = 0, repeatSpace = 0;
    int minRepeat = 0;
    quint64 toggleMask = 0, rc6Mask = 0;
    int line = 0; // where "begin remote" stands
    QString fault; // why this tool cannot send it: it is left out

    struct Button
    {
        QString name;
        quint64 code = 0; // parametric
        QList<int> durations; // raw_codes
        int line = 0;
    };
    QList<Button> buttons;
};

namespace LircConfig {

// Every remote of a lircd.conf. A word the format does not know, a value that
// is not a number, a flag this tool cannot send, a missing "end remote"...
// mark that remote's fault with the line that says it; text outside any
// remote refuses the whole file.
IrResult<QList<LircRemote>> parse(const QString &text);

// The signal LIRC sends for one short press of a button: one frame and its
// gap (for CONST_LENGTH what is left of the gap), as irsimsend sends it; the
// board repeats it for as long as it is held. LIRC sets the toggle bits on
// every other press, the first press set, and clears them on the others:
// `toggled` says which press this is.
IrResult<IrSignal> buttonSignal(
    const LircRemote &remote, const LircRemote::Button &button, bool toggled = true);

// Every button of every remote, one signal each, named as in the file, as
// REMOTE/BUTTON when it holds several remotes; a remote or button that cannot
// be sent is left out and named in `notes`. `remoteName` gets the name of a
// file's one remote.
IrResult<QList<QPair<QString, IrSignal>>> buttons(
    const QString &text, QStringList *notes = nullptr, QString *remoteName = nullptr);

// Raw_codes remotes: each button's durations without its trailing space,
// which becomes the remote's gap. Buttons all named REMOTE/BUTTON go back to
// their remotes; otherwise one remote named `remoteName` holds them.
QString writeRaw(const QString &remoteName, const QList<QPair<QString, IrSignal>> &buttons);

} // namespace LircConfig
