#pragma once

// Steps and checks shared by the end-to-end tests of the command memory: what
// reached the simulated board, faults set as a request arrives, field fillers
// and the message boxes seen, as the operator would read them.
#include "Bytes.h"
#include "ToolFixture.h"
#include "Ui.h"

#include <QFile>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(sim::Fault)

namespace commandsteps {

using sim::Fault;
using sim::FaultScope;
using sim::IrRecord;

// Message boxes as "title [icon] text", so a failing comparison reads plainly.
inline QStringList messagesSeen(ToolFixture &tool)
{
    QStringList out;
    for (const ModalWatcher::Seen &m : tool.watcher().messages) {
        QString icon;
        switch (m.icon) {
        case MessageIcon::None:
            icon = QStringLiteral("plain");
            break;
        case MessageIcon::Information:
            icon = QStringLiteral("information");
            break;
        case MessageIcon::Exclamation:
            icon = QStringLiteral("exclamation");
            break;
        case MessageIcon::Critical:
            icon = QStringLiteral("critical");
            break;
        }
        out << QStringLiteral("%1 [%2] %3").arg(m.title, icon, m.text);
    }
    return out;
}

inline QString warning(const QString &text)
{
    return QStringLiteral("Message Warning [exclamation] ") + text;
}

inline QString error(const QString &text)
{
    return QStringLiteral("Error [critical] ") + text;
}

inline QString notice(const QString &text)
{
    return QStringLiteral("TEVO7 [plain] ") + text;
}

inline const QString timeoutNotice = notice(QStringLiteral("Errore di timeout seriale"));

// What reached the board since the last forgetTraffic(). The simulator keeps
// only frames whose CRC held, so comparing a request without its last two
// bytes still checks a correct CRC was there.
inline QList<QByteArray> requests(ToolFixture &tool)
{
    QList<QByteArray> out;
    for (const sim::Exchange &e : tool.sim().exchanges())
        out << e.request;
    return out;
}

inline QList<QByteArray> withoutCrc(const QList<QByteArray> &frames)
{
    QList<QByteArray> out;
    for (const QByteArray &f : frames)
        out << f.chopped(2);
    return out;
}

inline void forgetTraffic(ToolFixture &tool)
{
    tool.sim().call([](sim::Simulator &s) {
        s.boardLine().clearExchanges();
        s.board().clearTransmissions();
    });
}

inline QList<int> storedIndices(ToolFixture &tool)
{
    return tool.sim().call([](sim::Simulator &s) { return s.board().memory().usedIndices(); });
}

// Spoils the answer to the first request the board describes as `what`
// ("test block 2", "read command 100 block 0"): the fault is set on the
// simulator's thread as the request arrives, before the board answers it.
inline void faultOnRequest(ToolFixture &tool, const QString &what, Fault fault, FaultScope scope)
{
    tool.sim().call([what, fault, scope](sim::Simulator &s) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&s, &sim::Simulator::traffic, &s,
            [&s, what, fault, scope, connection](const QString &line) {
                if (line.startsWith(QStringLiteral("board <- "))
                    && line.endsWith(QStringLiteral("(%1)").arg(what))) {
                    s.faults().set(fault, scope);
                    QObject::disconnect(*connection);
                }
            });
    });
}

inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((seed + i * 37) & 0xFF));
    return bytes;
}

inline QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// A 64-byte block: the bytes, then zeros.
inline QByteArray block(const QByteArray &bytes)
{
    return bytes + QByteArray(64 - bytes.size(), '\0');
}

inline bool progressWindowShown()
{
    QWidget *w = findControl(QStringLiteral("frm06ProgressBar"));
    return w && w->isVisible();
}

inline void showReadPanel()
{
    QVERIFY(clickControl("cmdRd"));
    QVERIFY(findControl("frmReadCmd")->isVisible());
}

inline void readIndex(const QString &index)
{
    showReadPanel();
    setTextOf("txtRdIndex", index);
    QVERIFY(clickControl("cmdReadCmd"));
}

inline void writeFields(const QString &index, const QString &name, const QString &repeat,
    const QString &carrier, const QString &frame)
{
    QVERIFY(clickControl("cmdWr"));
    setTextOf("txtWrIndex", index);
    setTextOf("txtWrName", name);
    setTextOf("txtWrRepeat", repeat);
    setTextOf("txtWrFreq", carrier);
    setTextOf("txtWrFrame", frame);
}

inline QString writeFile(ToolFixture &tool, const QString &name, const QByteArray &content)
{
    const QString path = tool.path(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

// Command 5 of the file examples: "TV ON", no repeat, 38 kHz, a 10-byte frame.
inline const QByteArray tvOnFrame = hexBytes("00 B5 09 11 22 33 44 55 66 F7");
inline const char tvOnConfig[] = "5456204F4E00000000000000000000" // name, 15 bytes
                                 "00" // repeat
                                 "26" // 38 kHz
                                 "0A00"; // length 10

inline void setRegisters(const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i)
        setTextOf(QStringLiteral("txtValReg_%1").arg(i), texts.at(i));
}

inline QStringList registerTexts()
{
    QStringList texts;
    for (int i = 0; i < 8; ++i)
        texts << textOf(QStringLiteral("txtValReg_%1").arg(i));
    return texts;
}

// Radio buttons take a click only on their indicator or text.
inline void clickRadio(const char *name)
{
    auto *b = control<QAbstractButton>(QString::fromLatin1(name));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    QVERIFY(b->isChecked());
}

} // namespace commandsteps
