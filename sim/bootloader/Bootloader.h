#pragma once

#include "board/Board.h"
#include "bootloader/PicModel.h"
#include "line/Device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sim {

// The board's PIC18 bootloader, which answers function 0xC2 while the board
// runs it (after a software reset into it), at 57600 baud. The first data
// byte of a request is its sub-command, repeated in byte 5 of the answer; the
// answer keeps the request's read flag:
//   1 version:   answer 01 major minor
//   2 processor: answer 02, device id word low byte (bits 0-4 the revision),
//                high byte
//   3 start, image bytes 0x801 and 0x800: answer 03 and the two bytes back
//   4 block, address low, middle, high, 64 bytes: the block is flashed and
//     read back; answer 04 and a result, 0 = written and verified, after the
//     flash time
// A request it cannot read (another function or sub-command, data of the
// wrong size) goes unanswered.
//
// The program memory has the whole part's size and starts erased (0xFF);
// the first 2 KB hold the bootloader itself and are never written. It keeps
// its contents across resets and program changes, as flash does; a new model
// is a new, erased part.
//
// Faults on demand: a block address whose flashing does not take (the memory
// keeps what it had and the block answers 1), every time until cleared; a block address
// at which the bootloader hangs: that block and every request after it go
// unanswered until the fault is cleared or the board restarts; a block
// address whose answer, an intact frame, stops after the sub-command, without
// the result byte, every time until cleared.
class Bootloader : public Device
{
public:
    static constexpr quint8 VersionRead = 1;
    static constexpr quint8 ProcessorRead = 2;
    static constexpr quint8 Start = 3;
    static constexpr quint8 BlockWrite = 4;
    static constexpr int BlockSize = 64;
    // The bootloader's own code lies below.
    static constexpr quint32 FirstWritable = 0x800;
    static constexpr int DefaultFlashMs = 4;
    static constexpr int MaxFlashMs = 10000;
    static constexpr int DefaultRevision = 7;
    static constexpr quint16 RevisionMask = 0x1F;

    // Byte 6 of a block answer.
    enum class BlockResult : quint8 {
        Verified = 0,
        VerifyFailed = 1, // what was read back is not what was sent
        Protected = 2, // below 0x800: the bootloader's own code
        Misaligned = 3, // not a multiple of 64
        OutsideMemory = 4, // past the part's program memory
    };

    struct Version
    {
        quint8 major = 1;
        quint8 minor = 5;

        bool operator==(const Version &) const = default;
    };

    // Follows `board`: told when it starts or leaves the bootloader.
    explicit Bootloader(Board &board);
    ~Bootloader() override;
    Bootloader(const Bootloader &) = delete;
    Bootloader &operator=(const Bootloader &) = delete;

    QString name() const override { return QStringLiteral("bootloader"); }
    std::optional<QByteArray> handleRequest(const QByteArray &request) override;
    // "read version", "write block 0x000800"...
    QString describeRequest(const QByteArray &request) const override;
    // boot ... (BootloaderCommands.cpp)
    void declareCommands(ConsoleCommands &commands) override;

    Version version() const { return m_version; }
    void setVersion(const Version &version) { m_version = version; }

    // The part: null when the device id is one no model has.
    const PicModel *model() const { return PicModel::withId(deviceId()); }
    // "PIC18F4520", or "unknown" for an id no model has.
    QString modelName() const;
    // A new part of `model`, erased; the revision stays.
    void setModel(const PicModel &model);
    // The device id word as answered, revision bits included. The id of a
    // model makes it that model (erased); another id keeps the memory as it is.
    quint16 deviceIdWord() const { return m_idWord; }
    void setDeviceIdWord(quint16 word);
    quint16 deviceId() const { return quint16(m_idWord & ~RevisionMask); }
    int revision() const { return m_idWord & RevisionMask; }
    void setRevision(int revision);

    // How long flashing and verifying a block takes: its answer comes that
    // much later.
    int flashMs() const { return m_flashMs; }
    void setFlashMs(int ms) { m_flashMs = qBound(0, ms, MaxFlashMs); }

    std::optional<quint32> failAt() const { return m_failAt; }
    void setFailAt(std::optional<quint32> address) { m_failAt = address; }
    std::optional<quint32> silentAt() const { return m_silentAt; }
    // Clearing it also wakes a bootloader that hangs.
    void setSilentAt(std::optional<quint32> address);
    std::optional<quint32> shortAt() const { return m_shortAt; }
    void setShortAt(std::optional<quint32> address) { m_shortAt = address; }
    // Hanging since the block at silentAt(): nothing is answered.
    bool isHung() const { return m_hung; }

    const QByteArray &memory() const { return m_memory; }
    void erase();
    // The memory as an Intel HEX file.
    QByteArray intelHex() const;
    // The two image bytes of the last start, as sent: 0x801 first, then 0x800.
    std::optional<QByteArray> startBytes() const { return m_startBytes; }
    // The address of every block request, in the order received, whatever
    // its result.
    const QList<quint32> &blockWrites() const { return m_blockWrites; }
    void clearBlockWrites() { m_blockWrites.clear(); }

    // Back to the board's application.
    void leave();

    // "0x000800"
    static QString addressText(quint32 address);
    static QString resultText(BlockResult result);

private:
    void programStarted(Board::Program before, Board::Program now);
    QByteArray answer(const QByteArray &request, const QByteArray &payload) const;
    std::optional<QByteArray> writeBlock(const QByteArray &request, const QByteArray &data);
    BlockResult flash(quint32 address, const QByteArray &bytes);
    // "bootloader 1.05, PIC18F4520 (device id 0x1080) rev 7, 32768 bytes"
    QString describe() const;

    Board &m_board;
    Version m_version;
    quint16 m_idWord = quint16(PicModel::standard().deviceId | DefaultRevision);
    int m_flashMs = DefaultFlashMs;
    std::optional<quint32> m_failAt;
    std::optional<quint32> m_silentAt;
    std::optional<quint32> m_shortAt;
    bool m_hung = false;
    QByteArray m_memory;
    std::optional<QByteArray> m_startBytes;
    QList<quint32> m_blockWrites;
};

} // namespace sim
