#pragma once

#include "board/BoardRequest.h"
#include "board/CommandStore.h"
#include "board/Transmission.h"
#include "line/Device.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace sim {

// The TEVO7 board: bus address, line speed, write enable, the command memory,
// transmissions, operating mode, status counters, identification.
//
// Write enable (function 0x18) arms exactly one write that changes what the
// board stores: a command header, a delete, the mode, a counter, the factory
// configuration, the baud rate or the bus address. That write uses it up,
// whether it succeeds or not; without it such a write is refused with function
// 0x00. An accepted command header keeps the record open, so the data blocks of
// that index that follow are taken without a new write enable; the record
// stays open until the next write enable, any other storing write or a reset.
// Transmissions, tests and reads need no write enable and leave it alone, and
// so does a request the board cannot read at all: it is refused.
//
// The board runs its application or, after a software reset made to enter
// it, its bootloader; while the bootloader runs, the line hands the board's
// requests to the bootloader instead.
class Board : public Device
{
public:
    static constexpr quint16 DefaultAddress = 1;
    static constexpr quint16 MaxAddress = 999;
    static constexpr qint32 DefaultSpeed = 57600;
    static constexpr int DefaultMode = 3;
    static constexpr int CounterCount = 9;
    static constexpr int PowerOnCounter = 0;
    static constexpr int SoftwareResetCounter = 2;
    // CRC1: frames for the board whose CRC failed.
    static constexpr int CrcFailedCounter = 7;
    // CRC2: frames for the board that ended before the length their length
    // byte announced (the line fell silent, or the next frame began).
    static constexpr int CutShortCounter = 8;
    // The bootloader talks at this speed whatever the application's.
    static constexpr qint32 BootloaderSpeed = 57600;

    enum class Program { Application, Bootloader };

    Board();

    QString name() const override { return QStringLiteral("board"); }
    // The answer of the application to a request with an intact CRC addressed
    // to this board, or nothing when the board stays silent.
    std::optional<QByteArray> handleRequest(const QByteArray &request) override;
    // "read command 5 block 0", "write enable"...
    QString describeRequest(const QByteArray &request) const override;
    // What the application does with a request it has read.
    std::optional<QByteArray> carryOut(const BoardRequest &request);
    // Its memory, settings, counters and program (BoardCommands.cpp).
    void declareCommands(ConsoleCommands &commands) override;

    quint16 address() const { return m_address; }
    void setAddress(quint16 address) { m_address = address; }
    // The board's think time: how long after a request has reached it its
    // answer starts to leave (0, the default: at once; a real TEVO7 takes a
    // millisecond or more).
    static constexpr int MaxThinkMs = 10000;
    int thinkMs() const { return m_thinkMs; }
    void setThinkMs(int ms) { m_thinkMs = qBound(0, ms, MaxThinkMs); }
    // The speed the board listens and answers at.
    qint32 speed() const { return m_speed; }
    // Also drops a change still waiting for its answer to leave.
    void setSpeed(qint32 baud);
    // The speed a baud rate request asked for, while its acknowledgement is
    // still leaving at the old one.
    std::optional<qint32> pendingSpeed() const { return m_pendingSpeed; }
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    quint16 counter(int index) const;
    void setCounter(int index, quint16 value);
    // What the board's receiver saw of a damaged frame addressed to it.
    void crcFailed();
    void frameCutShort();
    bool writeEnabled() const { return m_writeEnabled; }
    // The index whose data blocks are being taken after its header, 0 if none.
    int openRecord() const { return m_openRecord; }

    CommandStore &memory() { return m_memory; }
    const CommandStore &memory() const { return m_memory; }

    const QList<Transmission> &transmissions() const { return m_transmissions; }
    // Told of each transmission as the board takes it on, while its answer is
    // still being made.
    using Transmitted = std::function<void(const Transmission &)>;
    void setTransmitted(Transmitted onTransmit) { m_transmitted = std::move(onTransmit); }
    void clearTransmissions() { m_transmissions.clear(); }
    // The deletes the board carried out, in order: an index, or 255 for all.
    const QList<int> &deletions() const { return m_deletions; }
    void clearDeletions() { m_deletions.clear(); }
    // "deleted command 5", "deleted all commands"
    static QString deletionText(int index);

    // What the identification read answers: the version, then a text.
    struct Firmware
    {
        quint8 major = 1;
        quint8 minor = 4;
        QByteArray identification = "TEVO7 SIM";

        bool operator==(const Firmware &) const = default;
    };
    // The version and the text travel in one answer frame: a longer text is
    // cut to fit.
    static constexpr int MaxIdentification = frame::MaxSize - frame::MinSize - 2;
    void setFirmware(const Firmware &firmware);
    const Firmware &firmware() const { return m_firmware; }

    // What a restart does: write enable and open record and test are lost,
    // and the program after reset starts.
    void softwareReset();
    // Counters back to zero (power-on included) and the default mode; commands,
    // address, speed and identification stay.
    void factoryConfiguration();

    // The program the board runs, and the one a software reset starts: the
    // bootloader when an upgrade is to follow.
    Program program() const { return m_program; }
    // Starts `program` as a restart would, even the one already running.
    void setProgram(Program program);
    // Told whenever a program starts: the one that ran, the one that runs.
    using ProgramStarted = std::function<void(Program before, Program now)>;
    void setProgramStarted(ProgramStarted onStart) { m_programStarted = std::move(onStart); }
    Program programAfterReset() const { return m_programAfterReset; }
    void setProgramAfterReset(Program program) { m_programAfterReset = program; }
    static QString programName(Program program);
    // "3 speeds, cool only"; empty for a mode the board does not have.
    static QString modeName(int mode);

    // The line speed of a baud rate code of function 0x1E, or nothing.
    static std::optional<qint32> speedForCode(int code);

private:
    struct PendingTest
    {
        int carrierKHz = 0;
        int length = 0;
        QByteArray data;
        QSet<int> blocks;
    };

    QByteArray answer(bool read, quint8 function, const QByteArray &payload) const;
    // The answer of a board that will not take a request.
    QByteArray refusal() const;
    bool takeWriteEnable(const QString &what);

    std::optional<QByteArray> readRecord(int index, int block);
    std::optional<QByteArray> writeHeader(int index, const QByteArray &config);
    std::optional<QByteArray> writeBlock(int index, int block, const QByteArray &bytes);
    std::optional<QByteArray> deleteRecord(int index);
    std::optional<QByteArray> transmitMask(const QByteArray &mask);
    std::optional<QByteArray> transmitOne(int index);
    std::optional<QByteArray> testHeader(int carrierKHz, int length);
    std::optional<QByteArray> testBlock(int block, const QByteArray &bytes);
    void sendTestWhenComplete();
    std::optional<QByteArray> writeMode(int mode);
    std::optional<QByteArray> writeCounter(int index, quint16 value);
    QByteArray counters() const;
    std::optional<QByteArray> factoryConfigurationRequest();
    std::optional<QByteArray> baudRate(int code);
    std::optional<QByteArray> busAddress(int address);
    std::optional<QByteArray> notUnderstood(const BoardRequest &request);
    void transmitted(const Transmission &t, const QString &remark = {});

    quint16 m_address = DefaultAddress;
    int m_thinkMs = 0;
    qint32 m_speed = DefaultSpeed;
    std::optional<qint32> m_pendingSpeed;
    int m_mode = DefaultMode;
    std::array<quint16, CounterCount> m_counters{};
    bool m_writeEnabled = false;
    int m_openRecord = 0;
    std::optional<PendingTest> m_test;
    CommandStore m_memory;
    QList<Transmission> m_transmissions;
    QList<int> m_deletions;
    Firmware m_firmware;
    Program m_program = Program::Application;
    Program m_programAfterReset = Program::Application;
    ProgramStarted m_programStarted;
    Transmitted m_transmitted;
};

} // namespace sim
