#pragma once

#include "LinkReports.h"
#include "SimulatedBoardPort.h"
#include "link/BoardLink.h"
#include "link/LinkIndicators.h"
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeSerialPort.h"
#include "platform/fakes/RecordingPrompt.h"

#include <QByteArray>
#include <QList>
#include <functional>

// The board link over a fake port, with the simulator's board at address 1
// behind it. What the tool asked is read back from the line's exchange log,
// each request with the clock time it reached the board.
struct BoardRig
{
    struct Request
    {
        int lengthByte = 0;
        int function = 0;
        // The bytes between the function and the CRC.
        QByteArray data;
        // As put on the line; empty when nothing went back.
        QByteArray answer;
        quint32 at = 0;
    };

    FakeClock clock{1000};
    FakeSerialPort port{clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, indicators};
    SimulatedBoardPort boardPort{port, clock};

    // Requests whose answer is lost on its way back: the board carries them
    // out and the tool hears nothing.
    std::function<bool(const Request &)> answerLost;

    BoardRig()
    {
        reportLinkThrough(link, prompt);
        port.onWrite = [this, toBoard = port.onWrite](const QByteArray &bytes) {
            const qsizetype before = boardPort.exchanges().size();
            if (answerLost && answerLost(parse(bytes, {}, clock.ms())))
                boardPort.line().receive(bytes, qint64(quint32(clock.ms() - m_lineOrigin)));
            else
                toBoard(bytes);
            for (qsizetype i = before; i < boardPort.exchanges().size(); ++i)
                m_arrivals << clock.ms();
        };
        port.open();
        link.setAddressSource([] { return 1; });
    }

    // Runs `pressed` as the tool sends its `n`th request from now on, before
    // the board answers it: the operator's Annulla while that exchange is
    // under way.
    void whileRequest(int n, std::function<void()> pressed)
    {
        port.onWrite = [count = 0, n, pressed = std::move(pressed), toBoard = port.onWrite](
                           const QByteArray &bytes) mutable {
            toBoard(bytes);
            if (++count == n)
                pressed();
        };
    }

    sim::Board &board() { return boardPort.board(); }
    sim::CommandStore &commandStore() { return boardPort.board().memory(); }
    sim::Faults &faults() { return boardPort.faults(); }

    // Stores a command as if written earlier: the config frame as given, the
    // frame from the start of its first block.
    [[nodiscard]] bool store(int index, const QByteArray &config, const QByteArray &frame)
    {
        sim::IrRecord record = sim::IrRecord::fromConfig(config);
        record.data.replace(0, frame.size(), frame);
        return commandStore().store(index, record) == sim::CommandStore::Result::Stored;
    }
    QByteArray storedConfig(int index)
    {
        const sim::IrRecord *record = commandStore().record(index);
        return record ? record->config : QByteArray();
    }
    // Whole 64-byte blocks.
    QByteArray storedData(int index)
    {
        const sim::IrRecord *record = commandStore().record(index);
        return record ? record->data : QByteArray();
    }
    int storedLength(int index)
    {
        const sim::IrRecord *record = commandStore().record(index);
        return record ? record->length() : 0;
    }

    QList<Request> requests() const
    {
        QList<Request> out;
        const QList<sim::Exchange> &log = boardPort.exchanges();
        for (qsizetype i = 0; i < log.size(); ++i)
            out << parse(log[i].request, log[i].answer, m_arrivals.value(i));
        return out;
    }
    // letter 0: any data.
    QList<Request> requestsWith(int function, char letter = 0) const
    {
        QList<Request> out;
        for (const Request &r : requests()) {
            if (r.function == function && (letter == 0 || r.data.startsWith(letter)))
                out << r;
        }
        return out;
    }
    void clearRequests()
    {
        boardPort.line().clearExchanges();
        m_arrivals.clear();
    }

private:
    static Request parse(const QByteArray &frame, const QByteArray &answer, quint32 at)
    {
        Request r;
        if (frame.size() < 6)
            return r;
        r.lengthByte = quint8(frame.at(2));
        r.function = quint8(frame.at(3));
        r.data = frame.mid(4, frame.size() - 6);
        r.answer = answer;
        r.at = at;
        return r;
    }

    // The line counts its milliseconds from the clock's time when it was made.
    quint32 m_lineOrigin = clock.ms();
    QList<quint32> m_arrivals;
};
