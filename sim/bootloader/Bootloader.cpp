/*
 * Answers function 0xC2 requests in place of the application and keeps a program memory filled
 * with 0xFF when erased. The constructor registers a callback with the board so the bootloader
 * hears of entering and leaving; the destructor removes it. handleRequest() checks the sub-command
 * and data size, and writeBlock() applies the configured faults before flash() checks the address,
 * writes and verifies. The device id word holds the model and revision together, and changing the
 * model replaces the memory with a new, erased one.
 */
#include "bootloader/Bootloader.h"

#include "board/BoardRequest.h"
#include "bootloader/IntelHex.h"
#include "line/Wire.h"

namespace sim {

namespace {

constexpr char Erased = char(0xFF);
// Sub-command 4: sub-command, three address bytes, the block.
constexpr int BlockRequestSize = 4 + Bootloader::BlockSize;

quint32 blockAddress(const QByteArray &data)
{
    // Three bytes after the sub-command, low first: 00 08 00 gives 0x000800.
    return quint32(frame::byteAt(data, 1)) | quint32(frame::byteAt(data, 2)) << 8
        | quint32(frame::byteAt(data, 3)) << 16;
}

} // namespace

Bootloader::Bootloader(Board &board)
    : m_board(board)
    , m_memory(PicModel::standard().memoryBytes, Erased)
{
    m_board.setProgramStarted(
        [this](Board::Program before, Board::Program now) { programStarted(before, now); });
}

Bootloader::~Bootloader()
{
    // Removed so the board holds no callback into a destroyed bootloader.
    m_board.setProgramStarted(nullptr);
}

QString Bootloader::addressText(quint32 address)
{
    // Six uppercase digits: 0x800 gives "0x000800".
    return QStringLiteral("0x")
        + QString::number(address, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

QString Bootloader::resultText(BlockResult result)
{
    switch (result) {
    case BlockResult::Verified:
        return QStringLiteral("written and verified");
    case BlockResult::VerifyFailed:
        return QStringLiteral("verification failed");
    case BlockResult::Protected:
        return QStringLiteral("not written: below 0x800, the bootloader's own code");
    case BlockResult::Misaligned:
        return QStringLiteral("not written: not a multiple of 64");
    case BlockResult::OutsideMemory:
        return QStringLiteral("not written: past the program memory");
    }
    return {};
}

QString Bootloader::modelName() const
{
    const PicModel *m = model();
    return m ? m->name : QStringLiteral("unknown");
}

void Bootloader::setModel(const PicModel &model)
{
    // The revision bits of the old word are kept.
    m_idWord = quint16(model.deviceId | revision());
    m_memory = QByteArray(model.memoryBytes, Erased);
}

void Bootloader::setDeviceIdWord(quint16 word)
{
    const PicModel *now = PicModel::withId(quint16(word & ~RevisionMask));
    // Computed before m_idWord changes, since model() reads it. An unknown id, or the same model
    // with another revision, keeps the memory.
    const bool newPart = now && now != model();
    m_idWord = word;
    if (newPart)
        m_memory = QByteArray(now->memoryBytes, Erased);
}

void Bootloader::setRevision(int revision)
{
    // Only the low five bits are kept: revision 33 becomes 1.
    m_idWord = quint16(deviceId() | (revision & RevisionMask));
}

void Bootloader::setSilentAt(std::optional<quint32> address)
{
    m_silentAt = address;
    // Setting a new address leaves a current hang in place; only clearing wakes it.
    if (!address)
        m_hung = false;
}

void Bootloader::erase()
{
    m_memory.fill(Erased);
}

QByteArray Bootloader::intelHex() const
{
    return intelhex::write(m_memory);
}

void Bootloader::leave()
{
    m_board.setProgram(Board::Program::Application);
}

QString Bootloader::describe() const
{
    return QStringLiteral("bootloader %1.%2, %3 (device id 0x%4) rev %5, %6 bytes")
        .arg(m_version.major)
        .arg(m_version.minor, 2, 10, QLatin1Char('0'))
        .arg(modelName())
        .arg(deviceId(), 4, 16, QLatin1Char('0'))
        .arg(revision())
        .arg(m_memory.size());
}

void Bootloader::programStarted(Board::Program before, Board::Program now)
{
    if (now == Board::Program::Bootloader) {
        // A restart wakes a hung bootloader.
        m_hung = false;
        note(QStringLiteral("entered the %1, at %2 baud")
                 .arg(describe())
                 .arg(Board::BootloaderSpeed));
    } else if (before == Board::Program::Bootloader) {
        note(QStringLiteral("left the bootloader: the application runs"));
    }
}

QByteArray Bootloader::answer(const QByteArray &request, const QByteArray &payload) const
{
    return frame::build(
        frame::address(request), frame::readFlag(request), function::Bootloader, payload);
}

std::optional<QByteArray> Bootloader::handleRequest(const QByteArray &request)
{
    // A hung bootloader answers nothing and logs nothing.
    if (m_hung)
        return std::nullopt;
    const QByteArray data = frame::payload(request);
    // Another function or an empty request is not answered or logged here.
    if (frame::function(request) != function::Bootloader || data.isEmpty())
        return std::nullopt;
    const quint8 sub = quint8(data[0]);
    QByteArray payload(1, char(sub));
    switch (sub) {
    case VersionRead:
        if (data.size() != 1)
            break;
        payload.append(char(m_version.major));
        payload.append(char(m_version.minor));
        return answer(request, payload);
    case ProcessorRead:
        if (data.size() != 1)
            break;
        payload.append(char(m_idWord & 0xFF));
        payload.append(char(m_idWord >> 8));
        return answer(request, payload);
    case Start:
        if (data.size() != 3)
            break;
        m_startBytes = data.mid(1);
        note(QStringLiteral("upgrade started: image byte 0x801 = %1, 0x800 = %2")
                 .arg(spaced(data.mid(1, 1)), spaced(data.mid(2, 1))));
        // The whole data, sub-command and both image bytes, is echoed back.
        return answer(request, data);
    case BlockWrite:
        if (data.size() != BlockRequestSize)
            break;
        return writeBlock(request, data);
    default:
        break;
    }
    note(QStringLiteral("ignored %1").arg(describeRequest(request)));
    return std::nullopt;
}

std::optional<QByteArray> Bootloader::writeBlock(const QByteArray &request, const QByteArray &data)
{
    const quint32 address = blockAddress(data);
    // Recorded before any fault, so hanging and failed blocks appear too.
    m_blockWrites.append(address);
    // Checked before flashing, so the hanging block leaves memory unchanged. An empty optional
    // equals no address.
    if (m_silentAt == address) {
        m_hung = true;
        note(QStringLiteral("hangs at block %1: no answers until boot silent off or a restart")
                 .arg(addressText(address)));
        return std::nullopt;
    }
    const BlockResult result = flash(address, data.mid(4));
    pauseBeforeAnswer(m_flashMs);
    QByteArray payload(1, char(BlockWrite));
    // The block is still flashed; only the result byte is left out.
    if (m_shortAt == address) {
        note(QStringLiteral("block %1 %2, answered without its result")
                 .arg(addressText(address), resultText(result)));
        return answer(request, payload);
    }
    note(QStringLiteral("block %1 %2").arg(addressText(address), resultText(result)));
    payload.append(char(result));
    return answer(request, payload);
}

Bootloader::BlockResult Bootloader::flash(quint32 address, const QByteArray &bytes)
{
    // Checked in this order, so 0x7FF reports Protected rather than Misaligned.
    if (address < FirstWritable)
        return BlockResult::Protected;
    if (address % BlockSize != 0)
        return BlockResult::Misaligned;
    // With 32768 bytes of memory, 0x7FC0 is the last block that fits; 0x8000 is outside.
    if (address + BlockSize > quint32(m_memory.size()))
        return BlockResult::OutsideMemory;
    // A write that does not take leaves what was there, and fails however
    // alike the old and new bytes may be.
    if (m_failAt == address)
        return BlockResult::VerifyFailed;
    m_memory.replace(qsizetype(address), BlockSize, bytes);
    // The verify compares what the memory now holds with the bytes sent.
    return m_memory.mid(qsizetype(address), BlockSize) == bytes ? BlockResult::Verified
                                                                : BlockResult::VerifyFailed;
}

QString Bootloader::describeRequest(const QByteArray &request) const
{
    const QByteArray data = frame::payload(request);
    if (frame::function(request) != function::Bootloader)
        return QStringLiteral("function 0x%1, not for the bootloader")
            .arg(frame::function(request), 2, 16, QLatin1Char('0'));
    if (data.isEmpty())
        return QStringLiteral("no sub-command");
    const quint8 sub = quint8(data[0]);
    // The size checks match handleRequest(), so the log names a request as understood exactly when
    // it is answered.
    if (sub == VersionRead && data.size() == 1)
        return QStringLiteral("read version");
    if (sub == ProcessorRead && data.size() == 1)
        return QStringLiteral("read processor");
    if (sub == Start && data.size() == 3)
        return QStringLiteral("start upgrade");
    if (sub == BlockWrite && data.size() == BlockRequestSize)
        return QStringLiteral("write block %1").arg(addressText(blockAddress(data)));
    return QStringLiteral("sub-command %1 with %2 data byte(s), not understood")
        .arg(sub)
        .arg(data.size() - 1);
}

} // namespace sim
