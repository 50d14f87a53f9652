#include "monitor/TrafficDecoder.h"

#include "crc16/Crc16.h"
#include "protocol/AnswerBytes.h"
#include "protocol/Bootloader.h"
#include "protocol/CaptureDecoder.h"
#include "protocol/ConfigFrame.h"
#include "protocol/Envelope.h"
#include "protocol/Functions.h"
#include "protocol/Identification.h"
#include "protocol/Instrument.h"
#include "protocol/MemoryArea.h"

#include <QDateTime>

namespace {

namespace BootSub = BootCommand;

constexpr int countersLengthByte = StatusCounters::answerLengthByte;
constexpr int counterWriteIndexLimit = StatusCounters::count;
constexpr int lastBlockMark = MemoryArea::LastBlock;
constexpr int indexInUse = WriteResult::IndexInUse;
constexpr int memoryFull = WriteResult::MemoryFull;
constexpr int deleteAll = MemoryArea::DeleteAll;
constexpr int shortestFrame = FrameSize::Shortest;

// "0x0A", "0x000800".
QString hexNumber(int value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(digits, u'0').toUpper();
}

QString hexByte(int value)
{
    return hexNumber(value & 0xFF, 2);
}

// A frame read by its positions, counted from 1 as the link counts them.
struct Frame
{
    explicit Frame(const QByteArray &bytes)
        : all(bytes)
        , a(bytes)
    { }
    int function() const { return frameByte(all, 4); }
    bool isRead() const { return a.isRead(); }
    int dataSize() const { return int(qMax<qsizetype>(0, all.size() - 6)); }
    // Data byte i, counted from 0 after the function.
    int data(int i) const { return a.at(5 + i); }
    QByteArray dataBytes() const { return all.mid(4, dataSize()); }

    QByteArray all;
    AnswerBytes a;
};

QString letterText(int letter)
{
    return letter >= 0x20 && letter < 0x7F ? QStringLiteral("'%1'").arg(QChar(letter))
                                           : hexByte(letter);
}

QString configText(const QByteArray &config)
{
    const ConfigFrame c = ConfigFrame::parse(config);
    if (c.length == 0)
        return QStringLiteral(", vuoto");
    return QStringLiteral(", nome \"%1\", %2 kHz, %3 byte")
        .arg(c.name)
        .arg(c.carrierKHz)
        .arg(c.length);
}

QString writeResult(int status)
{
    switch (status) {
    case indexInUse:
        return QStringLiteral("esito: indice già occupato");
    case memoryFull:
        return QStringLiteral("esito: memoria insufficiente");
    default:
        return QStringLiteral("esito OK");
    }
}

QString memoryRequest(const Frame &f)
{
    const int letter = f.data(0);
    const QString l = letterText(letter) + u' ';
    if (f.isRead()) {
        if (f.dataSize() == 0)
            return QStringLiteral("lettura contatori di stato");
        if (letter == MemoryArea::Command && f.data(1) == MemoryArea::ModeIndex)
            return l + QStringLiteral("lettura modo operativo");
        if (letter == MemoryArea::Command)
            return l
                + QStringLiteral("lettura comando, indice %1, blocco %2")
                      .arg(f.data(1))
                      .arg(f.data(2));
        if (letter == MemoryArea::FreeMemory)
            return l + QStringLiteral("lettura memoria libera");
        return l + QStringLiteral("lettura");
    }
    switch (letter) {
    case MemoryArea::Command:
        if (f.data(1) == MemoryArea::ModeIndex)
            return l + QStringLiteral("scrittura modo operativo %1").arg(f.data(2));
        if (f.data(2) == 0)
            return l + QStringLiteral("scrittura intestazione, indice %1, blocco 0").arg(f.data(1))
                + configText(f.dataBytes().mid(3, ConfigFrame::size));
        return l
            + QStringLiteral("scrittura comando, indice %1, blocco %2")
                  .arg(f.data(1))
                  .arg(f.data(2));
    case MemoryArea::Delete:
        return l
            + (f.data(1) == deleteAll
                    ? QStringLiteral("cancellazione di tutti i comandi")
                    : QStringLiteral("cancellazione comando, indice %1").arg(f.data(1)));
    case MemoryArea::CommandMask:
        return l + QStringLiteral("trasmissione da maschera");
    case MemoryArea::SendOne:
        return l + QStringLiteral("trasmissione comando, indice %1").arg(f.data(1));
    case MemoryArea::TestFrame:
        return l + QStringLiteral("frame di prova, blocco %1").arg(f.data(1));
    default:
        break;
    }
    if (letter < counterWriteIndexLimit && f.dataSize() == 3)
        return QStringLiteral("scrittura contatore %1 = %2")
            .arg(letter)
            .arg(f.data(1) + 256 * f.data(2));
    return l + QStringLiteral("scrittura");
}

// The counters answer and a command's header answer have the same length:
// the request tells them apart; without it, a header has its letter and block 0.
bool isCountersAnswer(const Frame &f, const QByteArray &request)
{
    if (f.a.lengthByte() != countersLengthByte)
        return false;
    if (request.size() >= shortestFrame)
        return frameByte(request, 4) == Function::Memory && request.size() == shortestFrame;
    return !(f.data(0) == MemoryArea::Command && f.data(2) == 0);
}

QString memoryAnswer(const Frame &f, const QByteArray &request)
{
    const int letter = f.data(0);
    const QString l = letterText(letter) + u' ';
    if (f.isRead()) {
        if (isCountersAnswer(f, request)) {
            QStringList values;
            for (int i = 0; i < StatusCounters::count; ++i)
                values << QString::number(f.data(2 * i) + 256 * f.data(2 * i + 1));
            return QStringLiteral("contatori di stato: ") + values.join(QStringLiteral(", "));
        }
        if (letter == MemoryArea::Command && f.data(1) == MemoryArea::ModeIndex)
            return l + QStringLiteral("modo operativo %1").arg(f.data(2));
        if (letter == MemoryArea::Command && f.data(2) == 0)
            return l + QStringLiteral("intestazione, indice %1, blocco 0").arg(f.data(1))
                + configText(f.dataBytes().mid(3, ConfigFrame::size));
        if (letter == MemoryArea::Command)
            return l
                + QStringLiteral("dati comando, indice %1, blocco %2%3")
                      .arg(f.data(1))
                      .arg(f.data(2))
                      .arg(f.data(2) == lastBlockMark ? QStringLiteral(" (ultimo)") : QString());
        if (letter == MemoryArea::FreeMemory)
            return l + QStringLiteral("memoria libera %1%").arg(f.data(1));
        return l + QStringLiteral("risposta a lettura");
    }
    switch (letter) {
    case MemoryArea::Command:
        if (f.data(1) == MemoryArea::ModeIndex)
            return l + QStringLiteral("modo operativo %1 memorizzato").arg(f.data(2));
        return l + QStringLiteral("scrittura comando, indice %1, ").arg(f.data(1))
            + writeResult(f.data(2));
    case MemoryArea::Delete:
        return l
            + (f.data(1) == deleteAll
                    ? QStringLiteral("cancellati tutti i comandi")
                    : QStringLiteral("cancellato comando, indice %1").arg(f.data(1)));
    case MemoryArea::CommandMask:
        return l + QStringLiteral("trasmissione da maschera eseguita");
    case MemoryArea::SendOne:
        return l + QStringLiteral("trasmissione eseguita, indice %1").arg(f.data(1));
    case MemoryArea::TestFrame:
        return l + QStringLiteral("frame di prova, blocco %1 ricevuto").arg(f.data(1));
    default:
        break;
    }
    if (letter < counterWriteIndexLimit && f.dataSize() == 3)
        return QStringLiteral("contatore %1 = %2 memorizzato")
            .arg(letter)
            .arg(f.data(1) + 256 * f.data(2));
    return l + QStringLiteral("risposta a scrittura");
}

QString bootloaderText(const Frame &f, bool sent)
{
    const int sub = f.data(0);
    QString text = QStringLiteral("bootloader, sotto-comando %1: ").arg(sub);
    switch (sub) {
    case BootSub::Version:
        return text
            + (sent ? QStringLiteral("lettura versione")
                    : QStringLiteral("versione ") + bootloaderVersionText(f.data(1), f.data(2)));
    case BootSub::Processor: {
        if (sent)
            return text + QStringLiteral("lettura processore");
        const ProcessorAnswer processor = ProcessorAnswer::parse(f.data(1), f.data(2));
        return text
            + QStringLiteral("processore %1, revisione %2")
                  .arg(processor.name())
                  .arg(processor.revision);
    }
    case BootSub::Start:
        return text
            + (sent ? QStringLiteral("avvio aggiornamento") : QStringLiteral("avvio confermato"));
    case BootSub::Block:
        if (sent)
            return text + QStringLiteral("scrittura blocco, indirizzo ")
                + hexNumber(f.data(1) + (f.data(2) << 8) + (f.data(3) << 16), 6);
        return text
            + (f.data(1) == BootCommand::blockVerified
                    ? QStringLiteral("blocco verificato, esito OK")
                    : QStringLiteral("verifica fallita, esito %1").arg(f.data(1)));
    default:
        return text + (sent ? QStringLiteral("richiesta") : QStringLiteral("risposta"));
    }
}

QString boardFrameText(const Frame &f, bool sent, const QByteArray &request)
{
    const int function = f.function();
    const QString fn = hexByte(function) + u' ';
    switch (function) {
    case Function::Memory:
        return fn + (sent ? memoryRequest(f) : memoryAnswer(f, request));
    case Function::CommandError:
        return fn
            + (sent ? QStringLiteral("funzione 0x00")
                    : QStringLiteral("ERRORE COMANDO: richiesta rifiutata"));
    case Function::Busy:
        return fn + (sent ? QStringLiteral("funzione 0xFF") : QStringLiteral("OCCUPATO"));
    case Function::SoftwareReset:
        return fn + QStringLiteral("reset software");
    case Function::StatusConditions:
        if (sent)
            return fn
                + (f.isRead() ? QStringLiteral("lettura identificazione")
                              : QStringLiteral("ripristino configurazione di fabbrica"));
        return fn
            + (f.isRead() && f.all.size() >= 8
                    ? QStringLiteral("identificazione: ") + identificationText(f.all)
                    : QStringLiteral("configurazione di fabbrica ripristinata"));
    case Function::WriteEnable:
        return fn
            + (sent ? QStringLiteral("abilitazione scrittura")
                    : QStringLiteral("abilitazione scrittura confermata"));
    case Function::BaudRate:
        return fn
            + (sent ? QStringLiteral("velocità della scheda, codice %1").arg(f.data(0))
                    : QStringLiteral("velocità confermata, codice %1").arg(f.data(0)));
    case Function::BusAddress:
        return fn
            + (sent ? QStringLiteral("nuovo indirizzo bus %1").arg(f.data(1) + 256 * f.data(2))
                    : QStringLiteral("indirizzo bus confermato"));
    case Function::Bootloader:
        return fn + bootloaderText(f, sent);
    case Function::PlcMode: {
        const QString mode = f.data(1) ? QStringLiteral("RUN") : QStringLiteral("STOP");
        return fn
            + (sent ? QStringLiteral("modo PLC %1").arg(mode)
                    : QStringLiteral("modo PLC %1 confermato").arg(mode));
    }
    default:
        return QStringLiteral("funzione ") + hexByte(function);
    }
}

QString receiverFrameText(const Frame &f, bool sent)
{
    const int function = f.function();
    if (function != Instrument::registerFunction || f.data(0) != Instrument::timeoutRegister)
        return QStringLiteral("funzione ") + hexByte(function);
    const QString reg = QStringLiteral("registro time-out (%1)").arg(hexByte(f.data(0)));
    const int value = f.data(1);
    const QString valueText = QStringLiteral(" = %1 (%2 ms)").arg(value).arg(value * 10);
    QString text = hexByte(function) + u' ';
    if (sent)
        text += f.isRead() ? QStringLiteral("lettura ") + reg
                           : QStringLiteral("scrittura ") + reg + valueText;
    else
        text += f.isRead() ? reg + valueText : reg + QStringLiteral(" memorizzato");
    return text;
}

FrameReading withCrc(QString text, bool good, const QString &where = QString())
{
    FrameReading r{std::move(text), good ? CrcVerdict::Good : CrcVerdict::Bad, {}};
    r.crcText = good ? QStringLiteral("CRC OK") : QStringLiteral("CRC ERRATO") + where;
    return r;
}

// Sent, the board frame in an envelope carries 00 00 where its CRC goes (the
// PLC fills it in); received, its own CRC, which is what the link checks.
QByteArray innerFrame(const QByteArray &envelope)
{
    return Envelope::content(envelope);
}

bool isEnvelope(const QByteArray &b)
{
    return Envelope::isWhole(b);
}

FrameReading readEnvelope(const QByteArray &b, bool sent, const QByteArray &request)
{
    const QByteArray inner = innerFrame(b);
    const int plc = frameByte(b, 1) * 256 + frameByte(b, 2);
    const QString text = QStringLiteral("busta gateway PLC %1 » ").arg(plc)
        + boardFrameText(Frame(inner), sent, isEnvelope(request) ? innerFrame(request) : request);
    const bool outer = crc16Check(b);
    if (!outer)
        return withCrc(text, false, QStringLiteral(" (busta)"));
    if (!sent && !crc16Check(inner))
        return withCrc(text, false, QStringLiteral(" (frame interno)"));
    return withCrc(text, true);
}

FrameReading readCapture(const QByteArray &packet)
{
    const std::optional<DecodedCapture> c = decodeCapture(packet);
    if (!c)
        return {QStringLiteral("pacchetto di cattura non valido, %1 byte").arg(packet.size()),
            CrcVerdict::None, {}};
    const qsizetype runs = packet.size() - 6 - c->noiseBytes;
    const QString noise = c->noiseBytes > 0
        ? QStringLiteral(" dopo %1 byte di rumore").arg(c->noiseBytes)
        : QString();
    return {QStringLiteral("pacchetto di cattura, %1 byte (%2 run%3), %4 kHz, frame di %5 byte")
                .arg(packet.size())
                .arg(runs)
                .arg(noise)
                .arg(c->carrierKHz)
                .arg(c->frameLength()),
        CrcVerdict::None, {}};
}

} // namespace

FrameReading readEntry(const TrafficEntry &entry, const QByteArray &request)
{
    const QByteArray &b = entry.bytes;
    const bool sent = entry.direction == TrafficEntry::Direction::Sent;
    switch (entry.shape) {
    case TrafficEntry::Shape::Fragment:
        return {QStringLiteral("incompleto o rumore, %1 byte").arg(b.size()), CrcVerdict::None, {}};
    case TrafficEntry::Shape::CapturePacket:
        return readCapture(b);
    case TrafficEntry::Shape::Frame:
        break;
    }
    if (b.size() < shortestFrame)
        return withCrc(QStringLiteral("frame troppo corto, %1 byte").arg(b.size()), false);
    if (entry.port == TrafficPort::Board && isEnvelope(b))
        return readEnvelope(b, sent, request);
    const Frame f(b);
    return withCrc(entry.port == TrafficPort::Board ? boardFrameText(f, sent, request)
                                                    : receiverFrameText(f, sent),
        crc16Check(b));
}

FormattedFrame formatEntry(const TrafficEntry &entry, const QByteArray &request)
{
    FrameReading r = readEntry(entry, request);
    const bool problem = r.crc == CrcVerdict::Bad || entry.shape == TrafficEntry::Shape::Fragment;
    return FormattedFrame{timeText(entry.msecs), portText(entry.port),
        directionText(entry.direction), bytesText(entry.bytes), std::move(r.text),
        std::move(r.crcText), problem, dateText(entry.msecs)};
}

QString bytesText(const QByteArray &bytes, qsizetype limit)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype shown = limit >= 0 ? qMin(limit, bytes.size()) : bytes.size();
    QString text(shown > 0 ? shown * 3 - 1 : 0, u' ');
    QChar *out = text.data();
    for (qsizetype i = 0; i < shown; ++i) {
        const quint8 b = quint8(bytes.at(i));
        out[3 * i] = QLatin1Char(digits[b >> 4]);
        out[3 * i + 1] = QLatin1Char(digits[b & 0x0F]);
    }
    if (shown < bytes.size())
        text += QStringLiteral(" …");
    return text;
}

QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString dateText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).date().toString(Qt::ISODate);
}

QString portText(TrafficPort port)
{
    return port == TrafficPort::Board ? QStringLiteral("Scheda") : QStringLiteral("Ricevitore");
}

QString directionText(TrafficEntry::Direction direction)
{
    return direction == TrafficEntry::Direction::Sent ? QStringLiteral("TX") : QStringLiteral("RX");
}
