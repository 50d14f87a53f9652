#include "Board.h"

#include "Wire.h"

namespace sim {

namespace {

// First data byte of function 0x01: the memory area.
constexpr quint8 AreaCommands = 't';
constexpr quint8 AreaFreeMemory = 'p';
constexpr quint8 AreaDelete = 'u';
constexpr quint8 AreaMask = 'r';
constexpr quint8 AreaSendOne = 's';
constexpr quint8 AreaTest = 'o';
// 74 FA: the operating mode, beside the command area.
constexpr quint8 ModeKey = 0xFA;
constexpr int DeleteAll = 255;
constexpr int LastBlockMark = 255;
constexpr int IndexUsed = 255;
constexpr int MemoryFull = 254;
constexpr int MaskSize = 16;
const QByteArray WriteEnableKey("\x01\xFE", 2);
const QByteArray SoftwareResetKey("SWRESET");

quint8 at(const QByteArray &bytes, qsizetype i)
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

quint16 Board::counter(int index) const
{
    return index >= 0 && index < CounterCount ? m_counters[std::size_t(index)] : 0;
}

void Board::setCounter(int index, quint16 value)
{
    if (index >= 0 && index < CounterCount)
        m_counters[std::size_t(index)] = value;
}

void Board::setFirmware(quint8 major, quint8 minor, const QByteArray &identification)
{
    m_firmwareMajor = major;
    m_firmwareMinor = minor;
    m_identification = identification;
}

QByteArray Board::answer(bool read, quint8 fn, const QByteArray &payload) const
{
    return frame::build(m_address, read, fn, payload);
}

QByteArray Board::refusal() const
{
    return answer(false, function::Refused, {});
}

QByteArray Board::busy() const
{
    return answer(false, function::Busy, {});
}

void Board::note(const QString &text) const
{
    if (m_noteSink)
        m_noteSink(text);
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
    const bool read = frame::readFlag(request);
    const QByteArray data = frame::payload(request);
    switch (frame::function(request)) {
    case function::Memory:
        return read ? readMemory(data) : writeMemory(data);
    case function::SoftwareReset:
        if (data != SoftwareResetKey) {
            note(QStringLiteral("ignored a reset request without SWRESET"));
            return std::nullopt;
        }
        softwareReset();
        note(QStringLiteral("software reset"));
        return std::nullopt;
    case function::Status:
        return statusConditions(read);
    case function::WriteEnable:
        return writeEnable(data);
    case function::BaudRate:
        return baudRate(data);
    case function::BusAddress:
        return busAddress(data);
    default:
        note(QStringLiteral("refused unknown function 0x%1")
                 .arg(frame::function(request), 2, 16, QLatin1Char('0')));
        return refusal();
    }
}

std::optional<QByteArray> Board::readMemory(const QByteArray &data)
{
    if (data.isEmpty())
        return answer(true, function::Memory, counters());
    if (data.size() == 2 && at(data, 0) == AreaCommands && at(data, 1) == ModeKey)
        return answer(true, function::Memory, bytes({AreaCommands, ModeKey, m_mode}));
    if (data.size() == 3 && at(data, 0) == AreaCommands)
        return readRecord(at(data, 1), at(data, 2));
    if (data.size() == 1 && at(data, 0) == AreaFreeMemory)
        return answer(true, function::Memory, bytes({AreaFreeMemory, m_memory.freePercent()}));
    return refusal();
}

std::optional<QByteArray> Board::writeMemory(const QByteArray &data)
{
    const quint8 area = at(data, 0);
    if (data.size() == 3 && area == AreaCommands && at(data, 1) == ModeKey)
        return writeMode(at(data, 2));
    if (data.size() == 3 && area < CounterCount)
        return writeCounter(area, quint16(at(data, 1) | (at(data, 2) << 8)));
    switch (area) {
    case AreaCommands:
        return writeRecord(data);
    case AreaDelete:
        if (data.size() == 2)
            return deleteRecord(at(data, 1));
        break;
    case AreaMask:
        if (data.size() == 1 + MaskSize)
            return transmitMask(data.mid(1));
        break;
    case AreaSendOne:
        if (data.size() == 2)
            return transmitOne(at(data, 1));
        break;
    case AreaTest:
        return testTransmission(data);
    default:
        break;
    }
    return refusal();
}

std::optional<QByteArray> Board::readRecord(int index, int block)
{
    if (!CommandStore::validIndex(index))
        return refusal();
    const IrRecord *record = m_memory.record(index);
    if (block == 0) {
        const QByteArray config = record ? record->config : QByteArray(IrRecord::ConfigSize, '\0');
        return answer(true, function::Memory, bytes({AreaCommands, index, 0}) + config);
    }
    if (!record || block > record->blockCount())
        return refusal();
    const int mark = block == record->blockCount() ? LastBlockMark : block;
    return answer(
        true, function::Memory, bytes({AreaCommands, index, mark}) + record->block(block));
}

std::optional<QByteArray> Board::writeRecord(const QByteArray &data)
{
    const int index = at(data, 1);
    const int block = at(data, 2);
    if (data.size() == 3 + IrRecord::ConfigSize && block == 0) {
        if (!takeWriteEnable(QStringLiteral("command %1 header").arg(index)))
            return refusal();
        if (!CommandStore::validIndex(index))
            return refusal();
        const IrRecord record = IrRecord::fromConfig(data.mid(3));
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
        return answer(false, function::Memory, bytes({AreaCommands, index, status}));
    }
    if (data.size() == 3 + IrRecord::BlockSize && block >= 1) {
        if (m_openRecord != index) {
            note(QStringLiteral("refused data block %1 of command %2: no header accepted")
                     .arg(block)
                     .arg(index));
            return refusal();
        }
        if (!m_memory.writeBlock(index, block, data.mid(3)))
            return refusal();
        // Byte 7 of a write acknowledgement is read as a status: 254 and 255
        // would say memory full and index in use, so an accepted block says 0.
        return answer(false, function::Memory, bytes({AreaCommands, index, 0}));
    }
    return refusal();
}

std::optional<QByteArray> Board::deleteRecord(int index)
{
    if (!takeWriteEnable(QStringLiteral("delete")))
        return refusal();
    if (index == DeleteAll) {
        m_memory.clear();
        note(QStringLiteral("deleted all commands"));
    } else if (CommandStore::validIndex(index)) {
        if (m_memory.remove(index))
            note(QStringLiteral("deleted command %1").arg(index));
    } else {
        return refusal();
    }
    return answer(false, function::Memory, bytes({AreaDelete, index}));
}

std::optional<QByteArray> Board::transmitMask(const QByteArray &mask)
{
    Transmission t;
    t.kind = Transmission::Kind::CommandMask;
    t.mask = mask;
    // Value i (low byte first) holds commands 16i+1 to 16i+16, bit 0 first.
    for (int bit = 0; bit < MaskSize * 8; ++bit)
        if (at(mask, bit / 8) & (1 << (bit % 8)))
            t.indices.append(bit + 1);
    m_transmissions.append(t);
    note(t.describe());
    return answer(false, function::Memory, bytes({AreaMask}));
}

std::optional<QByteArray> Board::transmitOne(int index)
{
    if (!CommandStore::validIndex(index))
        return refusal();
    Transmission t;
    t.kind = Transmission::Kind::StoredCommand;
    t.indices = {index};
    m_transmissions.append(t);
    note(t.describe() + (m_memory.isUsed(index) ? QString() : QStringLiteral(" (empty slot)")));
    return answer(false, function::Memory, bytes({AreaSendOne, index}));
}

// A test frame is acknowledged block by block and refused by silence; it is
// sent out once its last block has arrived.
std::optional<QByteArray> Board::testTransmission(const QByteArray &data)
{
    const int block = at(data, 1);
    if (block == 0 && data.size() == 5) {
        PendingTest test;
        test.carrierKHz = at(data, 2);
        test.length = at(data, 3) | (at(data, 4) << 8);
        test.data = QByteArray(IrRecord::blocksFor(test.length) * IrRecord::BlockSize, '\0');
        m_test = test;
    } else if (block >= 1 && data.size() == 2 + IrRecord::BlockSize && m_test
        && block <= IrRecord::blocksFor(m_test->length)) {
        m_test->data.replace((block - 1) * IrRecord::BlockSize, IrRecord::BlockSize, data.mid(2));
        m_test->blocks.insert(block);
    } else {
        note(QStringLiteral("ignored test block %1").arg(block));
        return std::nullopt;
    }
    if (m_test->blocks.size() == IrRecord::blocksFor(m_test->length)) {
        Transmission t;
        t.kind = Transmission::Kind::TestFrame;
        t.carrierKHz = m_test->carrierKHz;
        t.frame = m_test->data.left(m_test->length);
        m_transmissions.append(t);
        note(t.describe());
        m_test.reset();
    }
    return answer(false, function::Memory, bytes({AreaTest, block}));
}

std::optional<QByteArray> Board::writeMode(int mode)
{
    if (!takeWriteEnable(QStringLiteral("mode")))
        return refusal();
    if (mode < 1 || mode > 6)
        return refusal();
    note(QStringLiteral("mode %1 -> %2").arg(m_mode).arg(mode));
    m_mode = mode;
    return answer(false, function::Memory, bytes({AreaCommands, ModeKey, mode}));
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

std::optional<QByteArray> Board::statusConditions(bool read)
{
    if (read) {
        return answer(
            true, function::Status, bytes({m_firmwareMajor, m_firmwareMinor}) + m_identification);
    }
    if (!takeWriteEnable(QStringLiteral("factory configuration")))
        return refusal();
    factoryConfiguration();
    note(QStringLiteral("factory configuration"));
    return answer(false, function::Status, {});
}

std::optional<QByteArray> Board::writeEnable(const QByteArray &data)
{
    if (data != WriteEnableKey)
        return refusal();
    m_writeEnabled = true;
    m_openRecord = 0;
    return answer(false, function::WriteEnable, {});
}

std::optional<QByteArray> Board::baudRate(const QByteArray &data)
{
    if (!takeWriteEnable(QStringLiteral("baud rate")))
        return refusal();
    const std::optional<qint32> speed = speedForCode(at(data, 0));
    if (data.isEmpty() || !speed)
        return refusal();
    // The acknowledgement still leaves at the old speed.
    const QByteArray ack = answer(false, function::BaudRate, data.left(1));
    note(QStringLiteral("speed %1 -> %2 baud").arg(m_speed).arg(*speed));
    m_speed = *speed;
    return ack;
}

std::optional<QByteArray> Board::busAddress(const QByteArray &data)
{
    if (!takeWriteEnable(QStringLiteral("bus address")))
        return refusal();
    const int address = at(data, 1) | (at(data, 2) << 8);
    if (data.size() != 3 || at(data, 0) != 0x03 || address > MaxAddress)
        return refusal();
    // Answered under the address the request reached.
    const QByteArray ack = answer(false, function::BusAddress, data);
    note(QStringLiteral("bus address %1 -> %2").arg(m_address).arg(address));
    m_address = quint16(address);
    return ack;
}

QString Board::describeRequest(const QByteArray &request)
{
    const QByteArray data = frame::payload(request);
    const bool read = frame::readFlag(request);
    const quint8 area = at(data, 0);
    switch (frame::function(request)) {
    case function::Memory:
        if (read) {
            if (data.isEmpty())
                return QStringLiteral("read status counters");
            if (data.size() == 2 && area == AreaCommands && at(data, 1) == ModeKey)
                return QStringLiteral("read mode");
            if (area == AreaCommands)
                return QStringLiteral("read command %1 block %2").arg(at(data, 1)).arg(at(data, 2));
            if (area == AreaFreeMemory)
                return QStringLiteral("read free memory");
            return QStringLiteral("read 0x%1").arg(area, 2, 16, QLatin1Char('0'));
        }
        if (data.size() == 3 && area == AreaCommands && at(data, 1) == ModeKey)
            return QStringLiteral("set mode %1").arg(at(data, 2));
        if (data.size() == 3 && area < CounterCount)
            return QStringLiteral("set counter %1").arg(area);
        switch (area) {
        case AreaCommands:
            return at(data, 2) == 0
                ? QStringLiteral("write command %1 header").arg(at(data, 1))
                : QStringLiteral("write command %1 block %2").arg(at(data, 1)).arg(at(data, 2));
        case AreaDelete:
            return at(data, 1) == DeleteAll ? QStringLiteral("delete all commands")
                                            : QStringLiteral("delete command %1").arg(at(data, 1));
        case AreaMask:
            return QStringLiteral("transmit command mask");
        case AreaSendOne:
            return QStringLiteral("transmit command %1").arg(at(data, 1));
        case AreaTest:
            return at(data, 1) == 0 ? QStringLiteral("test header")
                                    : QStringLiteral("test block %1").arg(at(data, 1));
        default:
            return QStringLiteral("write 0x%1").arg(area, 2, 16, QLatin1Char('0'));
        }
    case function::SoftwareReset:
        return QStringLiteral("software reset");
    case function::Status:
        return read ? QStringLiteral("read identification")
                    : QStringLiteral("factory configuration");
    case function::WriteEnable:
        return QStringLiteral("write enable");
    case function::BaudRate:
        return QStringLiteral("set baud rate code %1").arg(area);
    case function::BusAddress:
        return QStringLiteral("set bus address %1").arg(at(data, 1) | (at(data, 2) << 8));
    case function::PlcMode:
        return at(data, 1) ? QStringLiteral("PLC run") : QStringLiteral("PLC stop");
    case function::Bootloader:
        return QStringLiteral("bootloader sub-command %1").arg(area);
    default:
        return QStringLiteral("function 0x%1")
            .arg(frame::function(request), 2, 16, QLatin1Char('0'));
    }
}

} // namespace sim
