#pragma once

#include "BoardLink.h"
#include "Crc16.h"
#include "LinkIndicators.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/RecordingPrompt.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <array>
#include <functional>

// A TEVO7 board at the far end of a FakeSerialPort: it parses every request,
// keeps a 128-command memory and answers as the board does. Its wire bytes are
// written out here on purpose, independent of the code under test.
class FakeBoard
{
public:
    struct Request
    {
        int address;
        int lengthByte;
        int function;
        QByteArray data;
        quint32 at; // clock time the request was written
    };
    struct Slot
    {
        QByteArray config; // 19 bytes, empty when nothing is stored
        QByteArray data; // whole 64-byte blocks as written
    };

    FakeBoard(FakeSerialPort &port, FakeClock &clock)
        : m_port(port)
        , m_clock(clock)
    {
        m_port.onWrite = [this](const QByteArray &frame) { receive(frame); };
    }

    // Stores a command as if written earlier; the frame is padded to blocks.
    void store(int index, const QByteArray &config, const QByteArray &frame)
    {
        Slot &slot = stored[index];
        slot.config = config;
        slot.data = frame;
        if (slot.data.size() % 64)
            slot.data.append(64 - slot.data.size() % 64, '\0');
    }
    int storedLength(int index) const
    {
        const QByteArray &c = stored[index].config;
        return c.size() == 19 ? quint8(c[17]) + 256 * quint8(c[18]) : 0;
    }

    QList<Request> requests;
    std::array<Slot, 129> stored;
    int freePercent = 42;
    int mode = 3;
    bool memoryFull = false;
    // Answers left before the board falls silent; -1 answers forever.
    int answersLeft = -1;
    // Read indices the board never answers.
    QSet<int> silentReadIndices;
    // Test frame blocks ("o" requests, 0 = header) the board refuses by silence.
    QSet<int> refusedTestBlocks;
    // Command data blocks ("t" write, block >= 1) whose acknowledgement is lost.
    QSet<int> lostDataAcks;

    QList<Request> requestsWith(int function, char letter = 0) const
    {
        QList<Request> out;
        for (const Request &r : requests) {
            if (r.function == function
                && (letter == 0 || (!r.data.isEmpty() && r.data[0] == letter)))
                out << r;
        }
        return out;
    }

private:
    void answer(const Request &r, bool read, const QByteArray &payload)
    {
        if (answersLeft == 0)
            return;
        if (answersLeft > 0)
            --answersLeft;
        QByteArray frame;
        frame.append(char(r.address >> 8));
        frame.append(char(r.address & 0xFF));
        frame.append(char((payload.size() + 6) | (read ? 0x80 : 0)));
        frame.append(char(r.function));
        frame.append(payload);
        m_port.feed(withCrc(frame));
    }

    static QByteArray bytes(std::initializer_list<int> values)
    {
        QByteArray out;
        for (int v : values)
            out.append(char(v));
        return out;
    }

    void receive(const QByteArray &frame)
    {
        if (frame.size() < 6 || !crc16Check(frame) || (quint8(frame[2]) & 0x7F) != frame.size())
            return;
        Request r{quint8(frame[0]) * 256 + quint8(frame[1]), quint8(frame[2]), quint8(frame[3]),
            frame.mid(4, frame.size() - 6), m_clock.ms()};
        requests << r;
        const bool read = r.lengthByte & 0x80;
        if (r.function == 0x18) {
            answer(r, false, QByteArray());
            return;
        }
        if (r.function != 0x01 || r.data.isEmpty())
            return;
        const char letter = r.data[0];
        const int index = r.data.size() > 1 ? quint8(r.data[1]) : 0;
        const int block = r.data.size() > 2 ? quint8(r.data[2]) : 0;
        if (read && letter == 'p') {
            answer(r, true, bytes({'p', freePercent}));
        } else if (read && letter == 't' && index == 0xFA) {
            answer(r, true, bytes({'t', 0xFA, mode}));
        } else if (read && letter == 't' && index >= 1 && index <= 128) {
            if (silentReadIndices.contains(index))
                return;
            const Slot &slot = stored[index];
            if (block == 0) {
                const QByteArray config
                    = slot.config.isEmpty() ? QByteArray(19, '\0') : slot.config;
                answer(r, true, bytes({'t', index, 0}) + config);
            } else {
                const int blocks = (storedLength(index) + 63) / 64;
                QByteArray data = slot.data.mid((block - 1) * 64, 64);
                data.append(64 - data.size(), '\0');
                answer(r, true, bytes({'t', index, block >= blocks ? 255 : block}) + data);
            }
        } else if (!read && letter == 't' && index >= 1 && index <= 128) {
            Slot &slot = stored[index];
            if (block == 0) {
                if (storedLength(index) != 0) {
                    answer(r, false, bytes({'t', index, 255}));
                } else if (memoryFull) {
                    answer(r, false, bytes({'t', index, 254}));
                } else {
                    slot.config = r.data.mid(3);
                    slot.data.clear();
                    answer(r, false, bytes({'t', index, 0}));
                }
            } else {
                if (slot.data.size() < block * 64)
                    slot.data.resize(block * 64, '\0');
                slot.data.replace((block - 1) * 64, 64, r.data.mid(3, 64));
                if (!lostDataAcks.contains(block))
                    answer(r, false, bytes({'t', index, block}));
            }
        } else if (!read && letter == 'u') {
            if (index == 255) {
                for (Slot &s : stored)
                    s = Slot{};
            } else if (index <= 128) {
                stored[index] = Slot{};
            }
            answer(r, false, bytes({'u', index}));
        } else if (!read && letter == 'o') {
            const int testBlock = r.data.size() > 1 ? quint8(r.data[1]) : 0;
            if (!refusedTestBlocks.contains(testBlock))
                answer(r, false, bytes({'o'}));
        } else if (!read && (letter == 'r' || letter == 's')) {
            answer(r, false, bytes({letter}));
        }
    }

    FakeSerialPort &m_port;
    FakeClock &m_clock;
};

// The board link over a fake port with a fake board on it, at address 1.
struct BoardRig
{
    FakeClock clock{1000};
    FakeSerialPort port{clock};
    RecordingPrompt prompt;
    LinkIndicators indicators;
    BoardLink link{port, clock, prompt, indicators};
    FakeBoard board{port, clock};

    BoardRig()
    {
        port.open();
        link.setAddressSource([] { return 1; });
    }
};
