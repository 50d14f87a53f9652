#include "board/Board.h"

#include "line/Wire.h"

namespace sim {

namespace {

constexpr int LastBlockMark = 255;
constexpr int IndexUsed = 255;
constexpr int MemoryFull = 254;

quint8 byteAt(const QByteArray &bytes, qsizetype i)
{
    return frame::byteAt(bytes, i);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

Board::Board()
{
    // The board has been switched on once.
    m_counters[PowerOnCounter] = 1;
}

void Board::setSpeed(qint32 baud)
{
    m_speed = baud;
    m_pendingSpeed.reset();
}

quint16 Board::counter(int index) const
{
    return index >= 0 && index < CounterCount ? m_counters[std::size_t(index)] : 0;
}

void Board::setCounter(int index, quint16 value)
{
    if (index >= 0 && index < CounterCount)
        m_counters[std::size_t(index)] = value;
}

void Board::crcFailed()
{
    ++m_counters[CrcFailedCounter];
    note(QStringLiteral("CRC error in a request: CRC1 counter %1")
             .arg(m_counters[CrcFailedCounter]));
}

void Board::frameCutShort()
{
    ++m_counters[CutShortCounter];
    note(QStringLiteral("request cut short: CRC2 counter %1").arg(m_counters[CutShortCounter]));
}

void Board::setFirmware(const Firmware &firmware)
{
    m_firmware = firmware;
    m_firmware.identification.truncate(MaxIdentification);
}

QByteArray Board::answer(bool read, quint8 fn, const QByteArray &payload) const
{
    return frame::build(m_address, read, fn, payload);
}

QByteArray Board::refusal() const
{
    return answer(false, function::Refused, {});
}

bool Board::takeWriteEnable(const QString &what)
{
    const bool enabled = m_writeEnabled;
    m_writeEnabled = false;
    m_openRecord = 0;
    if (!enabled)
        note(QStringLiteral("refused %1: no write enable").arg(what));
    return enabled;
}

void Board::softwareReset()
{
    m_writeEnabled = false;
    m_openRecord = 0;
    m_test.reset();
    ++m_counters[SoftwareResetCounter];
    setProgram(m_programAfterReset);
}

void Board::setProgram(Program program)
{
    const Program before = m_program;
    m_program = program;
    if (m_programStarted)
        m_programStarted(before, program);
}

QString Board::programName(Program program)
{
    return program == Program::Application ? QStringLiteral("application")
                                           : QStringLiteral("bootloader");
}

QString Board::deletionText(int index)
{
    return index == BoardRequest::DeleteAll ? QStringLiteral("deleted all commands")
                                            : QStringLiteral("deleted command %1").arg(index);
}

QString Board::modeName(int mode)
{
    static const char *const names[]
        = {"3 speeds, heat and cool", "3 speeds, heat only", "3 speeds, cool only",
            "setpoint, heat and cool", "setpoint, heat only", "setpoint, cool only"};
    return mode >= 1 && mode <= 6 ? QLatin1String(names[mode - 1]) : QString();
}

void Board::factoryConfiguration()
{
    m_counters.fill(0);
    m_mode = DefaultMode;
}

std::optional<qint32> Board::speedForCode(int code)
{
    switch (code) {
    case 1:
        return 9600;
    case 2:
        return 19200;
    case 3:
        return 38400;
    case 4:
        return 57600;
    case 5:
        return 115200;
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> Board::handleRequest(const QByteArray &request)
{
    pauseBeforeAnswer(m_thinkMs);
    return carryOut(BoardRequest::parse(request));
}

QString Board::describeRequest(const QByteArray &request) const
{
    return BoardRequest::parse(request).describe();
}

std::optional<QByteArray> Board::carryOut(const BoardRequest &r)
{
    using Kind = BoardRequest::Kind;
    switch (r.kind) {
    case Kind::ReadCounters:
        return answer(true, function::Memory, counters());
    case Kind::ReadMode:
        return answer(true, function::Memory, bytes({area::Commands, area::ModeKey, m_mode}));
    case Kind::ReadRecord:
        return readRecord(r.index, r.block);
    case Kind::ReadFreeMemory:
        return answer(true, function::Memory, bytes({area::FreeMemory, m_memory.freePercent()}));
    case Kind::WriteMode:
        return writeMode(r.value);
    case Kind::WriteCounter:
        return writeCounter(r.index, quint16(r.value));
    case Kind::WriteHeader:
        return writeHeader(r.index, r.bytes);
    case Kind::WriteBlock:
        return writeBlock(r.index, r.block, r.bytes);
    case Kind::Delete:
        return deleteRecord(r.index);
    case Kind::TransmitMask:
        return transmitMask(r.bytes);
    case Kind::TransmitOne:
        return transmitOne(r.index);
    case Kind::TestHeader:
        return testHeader(r.carrierKHz, r.length);
    case Kind::TestBlock:
        return testBlock(r.block, r.bytes);
    case Kind::SoftwareReset:
        note(QStringLiteral("software reset into the %1").arg(programName(m_programAfterReset)));
        softwareReset();
        return std::nullopt;
    case Kind::ReadIdentification:
        return answer(true, function::Status,
            bytes({m_firmware.major, m_firmware.minor}) + m_firmware.identification);
    case Kind::FactoryConfiguration:
        return factoryConfigurationRequest();
    case Kind::WriteEnable:
        m_writeEnabled = true;
        m_openRecord = 0;
        return answer(false, function::WriteEnable, {});
    case Kind::BaudRate:
        return baudRate(r.value);
    case Kind::BusAddress:
        return busAddress(r.value);
    case Kind::Bootloader:
        note(QStringLiteral("refused %1: the application is running").arg(r.describe()));
        return refusal();
    case Kind::Malformed:
        return notUnderstood(r);
    case Kind::Unknown:
        break;
    }
    note(QStringLiteral("refused unknown function 0x%1").arg(r.function, 2, 16, QLatin1Char('0')));
    return refusal();
}

// A reset without its key and a test block that cannot be read go unanswered,
// as every refused test block does; anything else is refused.
std::optional<QByteArray> Board::notUnderstood(const BoardRequest &r)
{
    if (r.function == function::SoftwareReset) {
        note(QStringLiteral("ignored a reset request without SWRESET"));
        return std::nullopt;
    }
    if (r.function == function::Memory && !r.read && r.area == area::Test) {
        note(QStringLiteral("ignored test block %1").arg(r.block));
        return std::nullopt;
    }
    note(QStringLiteral("refused %1").arg(r.describe()));
    return refusal();
}

std::optional<QByteArray> Board::readRecord(int index, int block)
{
    if (!CommandStore::validIndex(index))
        return refusal();
    const IrRecord *record = m_memory.record(index);
    if (block == 0) {
        const QByteArray config = record ? record->config : QByteArray(IrRecord::ConfigSize, '\0');
        return answer(true, function::Memory, bytes({area::Commands, index, 0}) + config);
    }
    if (!record || block > record->blockCount())
        return refusal();
    const int mark = block == record->blockCount() ? LastBlockMark : block;
    return answer(
        true, function::Memory, bytes({area::Commands, index, mark}) + record->block(block));
}

std::optional<QByteArray> Board::writeHeader(int index, const QByteArray &config)
{
    if (!takeWriteEnable(QStringLiteral("command %1 header").arg(index)))
        return refusal();
    if (!CommandStore::validIndex(index))
        return refusal();
    const IrRecord record = IrRecord::fromConfig(config);
    int status = 0;
    switch (m_memory.store(index, record)) {
    case CommandStore::Result::Stored:
        if (record.length() > 0) {
            m_openRecord = index;
            note(QStringLiteral("stored command %1: %2").arg(index).arg(record.describe()));
        }
        break;
    case CommandStore::Result::IndexUsed:
        status = IndexUsed;
        note(QStringLiteral("command %1 not stored: index in use").arg(index));
        break;
    case CommandStore::Result::MemoryFull:
        status = MemoryFull;
        note(QStringLiteral("command %1 not stored: memory full").arg(index));
        break;
    case CommandStore::Result::BadIndex:
        return refusal();
    }
    return answer(false, function::Memory, bytes({area::Commands, index, status}));
}

std::optional<QByteArray> Board::writeBlock(int index, int block, const QByteArray &data)
{
    if (m_openRecord != index) {
        note(QStringLiteral("refused data block %1 of command %2: no header accepted")
                 .arg(block)
                 .arg(index));
        return refusal();
    }
    if (!m_memory.writeBlock(index, block, data))
        return refusal();
    // Byte 7 of a write acknowledgement is read as a status: 254 and 255
    // would say memory full and index in use, so an accepted block says 0.
    return answer(false, function::Memory, bytes({area::Commands, index, 0}));
}

std::optional<QByteArray> Board::deleteRecord(int index)
{
    if (!takeWriteEnable(QStringLiteral("delete")))
        return refusal();
    bool wasEmpty = false;
    if (index == BoardRequest::DeleteAll)
        m_memory.clear();
    else if (CommandStore::validIndex(index))
        wasEmpty = !m_memory.remove(index);
    else
        return refusal();
    note(deletionText(index) + (wasEmpty ? QStringLiteral(" (empty slot)") : QString()));
    m_deletions.append(index);
    return answer(false, function::Memory, bytes({area::Delete, index}));
}

std::optional<QByteArray> Board::transmitMask(const QByteArray &mask)
{
    Transmission t;
    t.kind = Transmission::Kind::CommandMask;
    t.mask = mask;
    // Value i (low byte first) holds commands 16i+1 to 16i+16, bit 0 first.
    for (int bit = 0; bit < BoardRequest::MaskSize * 8; ++bit)
        if (byteAt(mask, bit / 8) & (1 << (bit % 8)))
            t.indices.append(bit + 1);
    transmitted(t);
    return answer(false, function::Memory, bytes({area::Mask}));
}

std::optional<QByteArray> Board::transmitOne(int index)
{
    if (!CommandStore::validIndex(index))
        return refusal();
    Transmission t;
    t.kind = Transmission::Kind::StoredCommand;
    t.indices = {index};
    transmitted(t, m_memory.isUsed(index) ? QString() : QStringLiteral(" (empty slot)"));
    return answer(false, function::Memory, bytes({area::SendOne, index}));
}

// A test frame is acknowledged block by block and refused by silence; it is
// sent out once its last block has arrived.
std::optional<QByteArray> Board::testHeader(int carrierKHz, int length)
{
    PendingTest test;
    test.carrierKHz = carrierKHz;
    test.length = length;
    test.data = QByteArray(IrRecord::blocksFor(length) * IrRecord::BlockSize, '\0');
    m_test = test;
    sendTestWhenComplete();
    return answer(false, function::Memory, bytes({area::Test, 0}));
}

std::optional<QByteArray> Board::testBlock(int block, const QByteArray &data)
{
    if (!m_test || block > IrRecord::blocksFor(m_test->length)) {
        note(QStringLiteral("ignored test block %1").arg(block));
        return std::nullopt;
    }
    m_test->data.replace((block - 1) * IrRecord::BlockSize, IrRecord::BlockSize, data);
    m_test->blocks.insert(block);
    sendTestWhenComplete();
    return answer(false, function::Memory, bytes({area::Test, block}));
}

void Board::sendTestWhenComplete()
{
    if (!m_test || m_test->blocks.size() != IrRecord::blocksFor(m_test->length))
        return;
    Transmission t;
    t.kind = Transmission::Kind::TestFrame;
    t.carrierKHz = m_test->carrierKHz;
    t.frame = m_test->data.left(m_test->length);
    m_test.reset();
    transmitted(t);
}

void Board::transmitted(const Transmission &t, const QString &remark)
{
    m_transmissions.append(t);
    note(t.describe() + remark);
    if (m_transmitted)
        m_transmitted(t);
}

std::optional<QByteArray> Board::writeMode(int mode)
{
    if (!takeWriteEnable(QStringLiteral("mode")))
        return refusal();
    if (mode < 1 || mode > 6)
        return refusal();
    note(QStringLiteral("mode %1 -> %2 (%3)").arg(m_mode).arg(mode).arg(modeName(mode)));
    m_mode = mode;
    return answer(false, function::Memory, bytes({area::Commands, area::ModeKey, mode}));
}

std::optional<QByteArray> Board::writeCounter(int index, quint16 value)
{
    if (!takeWriteEnable(QStringLiteral("counter %1").arg(index)))
        return refusal();
    m_counters[std::size_t(index)] = value;
    note(QStringLiteral("counter %1 = %2").arg(index).arg(value));
    return answer(false, function::Memory, bytes({index, value & 0xFF, value >> 8}));
}

QByteArray Board::counters() const
{
    QByteArray payload;
    for (quint16 c : m_counters) {
        payload.append(char(c & 0xFF));
        payload.append(char(c >> 8));
    }
    // Four bytes the tool does not show.
    payload.append(QByteArray(4, '\0'));
    return payload;
}

std::optional<QByteArray> Board::factoryConfigurationRequest()
{
    if (!takeWriteEnable(QStringLiteral("factory configuration")))
        return refusal();
    factoryConfiguration();
    note(QStringLiteral("factory configuration"));
    return answer(false, function::Status, {});
}

std::optional<QByteArray> Board::baudRate(int code)
{
    if (!takeWriteEnable(QStringLiteral("baud rate")))
        return refusal();
    const std::optional<qint32> speed = speedForCode(code);
    if (!speed)
        return refusal();
    // The acknowledgement leaves at the old speed; the board listens at the
    // new one only once it has gone.
    m_pendingSpeed = *speed;
    note(QStringLiteral("speed %1 baud once this answer has left at %2 baud")
             .arg(*speed)
             .arg(m_speed));
    afterAnswer([this, baud = *speed] {
        // A later request or the console may have settled it otherwise.
        if (m_pendingSpeed != baud)
            return;
        m_pendingSpeed.reset();
        m_speed = baud;
        note(QStringLiteral("speed now %1 baud").arg(baud));
    });
    return answer(false, function::BaudRate, bytes({code}));
}

std::optional<QByteArray> Board::busAddress(int address)
{
    if (!takeWriteEnable(QStringLiteral("bus address")))
        return refusal();
    if (address > MaxAddress)
        return refusal();
    // Answered under the address the request reached.
    const QByteArray ack
        = answer(false, function::BusAddress, bytes({0x03, address & 0xFF, address >> 8}));
    note(QStringLiteral("bus address %1 -> %2").arg(m_address).arg(address));
    m_address = quint16(address);
    return ack;
}

} // namespace sim
