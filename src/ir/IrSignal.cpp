#include "ir/IrSignal.h"

#include <cmath>

qint64 IrSignal::totalUs() const
{
    qint64 total = 0;
    for (int d : durations)
        total += d;
    return total;
}

namespace IrFrame {

namespace {

// Sample index of the edge at time t (us): the nearest, halves going up.
qint64 edgeSample(qint64 t)
{
    return (t + sampleUs / 2) / sampleUs;
}

} // namespace

qint64 bytesNeeded(const IrSignal &signal)
{
    return (edgeSample(signal.totalUs()) + 7) / 8;
}

IrResult<QByteArray> fromSignal(const IrSignal &signal)
{
    for (qsizetype i = 0; i < signal.durations.size(); ++i) {
        if (signal.durations[i] <= 0)
            return IrResult<QByteArray>::failure(
                QStringLiteral("Durata %1 non valida: %2 us (deve essere sopra 0)")
                    .arg(i + 1)
                    .arg(signal.durations[i]));
    }
    const qint64 bytes = bytesNeeded(signal);
    if (bytes > maxBytes)
        return IrResult<QByteArray>::failure(
            QStringLiteral("Segnale troppo lungo: %1 ms, %2 byte di frame; la scheda ne contiene "
                           "al massimo %3 (%4 ms)")
                .arg(QString::number(signal.totalUs() / 1000.0, 'f', 2))
                .arg(bytes)
                .arg(maxBytes)
                .arg(maxBytes * 8 * sampleUs / 1000));
    QByteArray frame(bytes, '\0');
    qint64 t = 0;
    for (qsizetype i = 0; i < signal.durations.size(); ++i) {
        const qint64 start = edgeSample(t);
        t += signal.durations[i];
        if (i % 2 != 0)
            continue;
        const qint64 end = edgeSample(t);
        for (qint64 s = start; s < end; ++s)
            frame[s / 8] = char(uchar(frame[s / 8]) | (0x80 >> (s % 8)));
    }
    return frame;
}

IrSignal toSignal(const QByteArray &frame, int carrierHz)
{
    IrSignal signal;
    signal.carrierHz = carrierHz;
    const qint64 samples = qint64(frame.size()) * 8;
    bool level = false;
    qint64 run = 0;
    bool started = false;
    for (qint64 s = 0; s < samples; ++s) {
        const bool bit = (uchar(frame[s / 8]) >> (7 - s % 8)) & 1;
        if (bit != level) {
            if (started)
                signal.durations.append(int(run * sampleUs));
            started = started || bit;
            level = bit;
            run = 0;
        }
        ++run;
    }
    if (started)
        signal.durations.append(int(run * sampleUs));
    return signal;
}

} // namespace IrFrame

namespace IrBoard {

IrResult<BoardCommand> fromSignal(const QString &name, const IrSignal &signal)
{
    for (QChar c : name) {
        if (c.unicode() > 0xFF)
            return IrResult<BoardCommand>::failure(
                QStringLiteral("Nome \"%1\": il carattere '%2' non è Latin-1").arg(name, c));
    }
    const int khz = int(std::lround(signal.carrierHz / 1000.0));
    if (khz < 1 || khz > 255)
        return IrResult<BoardCommand>::failure(
            QStringLiteral("Portante di %1 Hz fuori dal campo della scheda (1..255 kHz)")
                .arg(signal.carrierHz));
    if (signal.durations.isEmpty())
        return IrResult<BoardCommand>::failure(QStringLiteral("Segnale vuoto"));
    auto frame = IrFrame::fromSignal(signal);
    if (!frame)
        return IrResult<BoardCommand>::failure(frame.error());
    return BoardCommand{name.left(nameLength), khz, frame.value()};
}

BoardCommandSet fromSignals(const QList<QPair<QString, IrSignal>> &buttons)
{
    BoardCommandSet set;
    for (const auto &[name, signal] : buttons) {
        if (set.commands.size() == maxCommands) {
            set.notes.append(QStringLiteral("%1: lasciato fuori, oltre i %2 comandi della scheda")
                                 .arg(name)
                                 .arg(maxCommands));
            continue;
        }
        auto command = fromSignal(name, signal);
        if (!command) {
            set.notes.append(QStringLiteral("%1: lasciato fuori, %2").arg(name, command.error()));
            continue;
        }
        if (name.size() > nameLength)
            set.notes.append(QStringLiteral("%1: nome tagliato a \"%2\"").arg(name, command->name));
        set.commands.append(command.value());
    }
    return set;
}

} // namespace IrBoard
