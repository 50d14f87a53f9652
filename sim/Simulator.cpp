/*
 * Owns the board and receiver lines and a device port for each, and funnels their event and
 * traffic text into its own two signals, which also feed a capped log. start() creates the
 * directory and opens both ports, closing the board port again if the receiver's fails. vanish and
 * reappear close and reopen one port behind the same link path. The board's transmissions go to
 * loopBack, which has the instrument overhear them after the board's answer.
 */
#include "Simulator.h"

#include "console/ConsoleCommands.h"

#include <QDir>

namespace sim {

Simulator::Simulator(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_boardPort(m_boardLine, this)
    , m_receiverPort(m_receiverLine, this)
{
    // Lines report through plain callbacks and ports through Qt signals, and both reach the same
    // event and traffic signals.
    for (SerialLine *line :
        {static_cast<SerialLine *>(&m_boardLine), static_cast<SerialLine *>(&m_receiverLine)}) {
        line->setEventSink([this](const QString &text) { emit event(text); });
        line->setTrafficSink([this](const QString &text) { emit traffic(text); });
    }
    for (DevicePort *port : {&m_boardPort, &m_receiverPort}) {
        connect(port, &DevicePort::event, this, &Simulator::event);
        connect(port, &DevicePort::traffic, this, &Simulator::traffic);
    }
    // Both signals feed the log, so it interleaves events and traffic in the order they were
    // emitted.
    connect(this, &Simulator::event, this, &Simulator::addToLog);
    connect(this, &Simulator::traffic, this, &Simulator::addToLog);
    board().setTransmitted([this](const Transmission &t) { loopBack(t); });
}

Simulator::~Simulator()
{
    stop();
}

QString Simulator::boardLinkPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("board"));
}

QString Simulator::receiverLinkPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("receiver"));
}

bool Simulator::start(QString *error)
{
    // Stopping first makes start() work as a restart, closing any port already open.
    stop();
    if (!QDir().mkpath(m_directory)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_directory);
        return false;
    }
    if (!m_boardPort.open(boardLinkPath(), error))
        return false;
    // The board port is closed again, so a failed start leaves neither port open and m_running
    // false.
    if (!m_receiverPort.open(receiverLinkPath(), error)) {
        m_boardPort.close();
        return false;
    }
    // Reapplied to both terminals after opening, so a setting chosen while stopped takes effect.
    setWireDelay(m_wireDelay);
    m_running = true;
    return true;
}

void Simulator::stop()
{
    m_boardPort.close();
    m_receiverPort.close();
    m_running = false;
}

void Simulator::setWireDelay(bool on)
{
    m_wireDelay = on;
    m_boardPort.terminal().setWireDelay(on);
    m_receiverPort.terminal().setWireDelay(on);
}

FramedLine &Simulator::line(Line which)
{
    if (which == Line::Board)
        return m_boardLine;
    return m_receiverLine;
}

QString Simulator::linkPath(Line which) const
{
    return which == Line::Board ? boardLinkPath() : receiverLinkPath();
}

QString Simulator::linkText(Line which) const
{
    const DevicePort &p = port(which);
    return QStringLiteral("%1: %2 -> %3")
        .arg(p.line().name(), linkPath(which),
            p.isOpen() ? p.terminal().devicePath() : QStringLiteral("(unplugged)"));
}

void Simulator::vanish(Line which)
{
    port(which).unplug();
}

bool Simulator::isPresent(Line which) const
{
    return port(which).isOpen();
}

// Fails while stopped. An already open port counts as success, with no reopening and no event.
bool Simulator::reappear(Line which, QString *error)
{
    if (!m_running) {
        if (error)
            *error = QStringLiteral("the simulator is not running");
        return false;
    }
    DevicePort &p = port(which);
    if (p.isOpen())
        return true;
    if (!p.open(linkPath(which), error))
        return false;
    // The assembler is reset so bytes left half-received before the unplug cannot join the new
    // session's bytes.
    line(which).assembler().reset();
    emit event(QStringLiteral("%1 plugged in: %2 -> %3")
                   .arg(p.line().name(), linkPath(which), p.terminal().devicePath()));
    return true;
}

void Simulator::loopBack(const Transmission &t)
{
    Qmr4 &qmr4 = instrument();
    if (!qmr4.loopback())
        return;
    QList<std::pair<QByteArray, int>> heard;
    // A test frame carries its own bytes and carrier. Otherwise each listed memory index is looked
    // up: with indices 1 and 4 and only slot 4 filled, one frame is heard.
    if (t.kind == Transmission::Kind::TestFrame) {
        heard.append({t.frame, t.carrierKHz});
    } else {
        // An empty slot sends nothing the instrument could hear.
        for (int index : t.indices)
            if (const IrRecord *r = board().memory().record(index))
                heard.append({r->frame(), r->carrierKHz()});
    }
    if (heard.isEmpty())
        return;
    // The emitter sends once the board has answered.
    m_boardLine.whenSent([&qmr4, heard] {
        for (const auto &[frame, carrierKHz] : heard)
            qmr4.overhear(frame, carrierKHz);
    });
}

void Simulator::declareCommands(ConsoleCommands &commands)
{
    using C = ConsoleCommands;
    // Status lines come in this order: the link lines, each line's own, then wire delay and
    // faults.
    commands.addStatus([this] {
        return QStringList{linkText(Line::Board), linkText(Line::Receiver)};
    });
    m_boardLine.declareCommands(commands);
    m_receiverLine.declareCommands(commands);
    commands.addStatus([this] {
        return QStringList{QStringLiteral("wire delay %1, faults: %2")
                               .arg(C::onOffText(m_wireDelay), faults().describe())};
    });

    commands.add({QStringLiteral("plug")},
        {{QStringLiteral("plug [receiver]"),
            QStringLiteral("plug the vanished board (or receiver) in again behind its link")}},
        [this](const QStringList &args) {
            // No argument or "board" picks the board, and "receiver" picks the receiver. Anything
            // else, or more than one argument, gets the usage line.
            const bool receiver = args.size() == 1 && args[0].toLower() == m_receiverLine.name();
            const bool board
                = args.isEmpty() || (args.size() == 1 && args[0].toLower() == m_boardLine.name());
            if (!receiver && !board)
                return QStringLiteral("usage: plug [board|receiver]");
            const Line which = receiver ? Line::Receiver : Line::Board;
            QString error;
            if (!reappear(which, &error))
                return QStringLiteral("cannot plug the %1 in: %2")
                    .arg(port(which).line().name(), error);
            return linkText(which);
        });
    commands.add({QStringLiteral("wire")},
        {{QStringLiteral("wire on|off"),
            QStringLiteral("let bytes take the time the line needs at its speed")}},
        [this](const QStringList &args) {
            // A word that onOff rejects gets the usage line. No arguments just report the setting.
            if (args.size() == 1 && C::onOff(args[0]))
                setWireDelay(*C::onOff(args[0]));
            else if (!args.isEmpty())
                return QStringLiteral("usage: wire on|off");
            return QStringLiteral("wire delay %1").arg(C::onOffText(m_wireDelay));
        });
    commands.add({QStringLiteral("send")},
        {{QStringLiteral("send board|receiver HEX..."),
             QStringLiteral("bytes to the tool that no request asked for;")},
            {{}, QStringLiteral("+MS before bytes waits MS ms: send receiver 850364 +20 0300")}},
        [this](const QStringList &args) { return send(args); });
}

QString Simulator::send(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: send board|receiver HEX... [+MS HEX...]");
    if (args.isEmpty())
        return usage;
    const QString name = args[0].toLower();
    // The first argument is matched against the lines' names and the rest is parsed by wireOutput.
    // Either failure returns the same usage line.
    DevicePort *port = name == m_boardLine.name() ? &m_boardPort
        : name == m_receiverLine.name()           ? &m_receiverPort
                                                  : nullptr;
    const std::optional<WireOutput> output = ConsoleCommands::wireOutput(args.mid(1));
    if (!port || !output)
        return usage;
    if (!port->isOpen())
        return QStringLiteral("%1 is unplugged: nothing sent").arg(name);
    port->line().sendUnprompted(*output);
    // The byte count is taken from the output's pieces joined together.
    return QStringLiteral("%1: %2 byte(s) sent unprompted").arg(name).arg(joined(*output).size());
}

void Simulator::addToLog(const QString &text)
{
    // Past LogLimit the single oldest line is dropped, so at most LogLimit lines are kept.
    m_log.append(text);
    if (m_log.size() > LogLimit)
        m_log.removeFirst();
}

} // namespace sim
