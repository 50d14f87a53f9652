#include "upgrade/HexImage.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr quint8 erasedByte = 0xFF;
constexpr int endOfFileType = 1;
constexpr int extendedSegmentAddressType = 2;
constexpr int startSegmentAddressType = 3;
constexpr int extendedLinearAddressType = 4;
constexpr int startLinearAddressType = 5;

std::optional<int> hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

Stopped loadStop(StopCause cause, const QString &message)
{
    return Stopped{hexLoadOperation(), -1, -1, cause, message};
}

Stopped readError()
{
    return loadStop(StopCause::FileError, hexReadErrorText());
}

// "0x9000"
QString addressText(qint64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// The device is closed on every way out when the load opened it.
class OpenedHere
{
public:
    explicit OpenedHere(QIODevice &file)
        : m_file(file)
    { }
    ~OpenedHere()
    {
        if (m_opened)
            m_file.close();
    }
    bool open()
    {
        if (m_file.isOpen())
            return true;
        m_opened = m_file.open(QIODevice::ReadOnly);
        return m_opened;
    }

private:
    QIODevice &m_file;
    bool m_opened = false;
};

} // namespace

QString hexLoadOperation()
{
    return QStringLiteral("Lettura file HEX");
}

QString hexReadErrorText()
{
    return QStringLiteral("Errore di lettura file");
}

std::optional<quint8> hexByteValue(QByteArrayView pair)
{
    if (pair.size() < 2)
        return std::nullopt;
    const std::optional<int> high = hexDigitValue(pair[0]);
    const std::optional<int> low = hexDigitValue(pair[1]);
    if (!high || !low)
        return std::nullopt;
    return quint8(*high * 16 + *low);
}

HexLine readHexRecord(QIODevice &file, HexRecordBuffer &record)
{
    QByteArray line = file.readLine();
    // Every line read holds at least its line feed, the last one at least one
    // character: nothing at all means the device could not be read.
    if (line.isEmpty())
        return HexLine::Failed;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith(':'))
        return HexLine::Skipped;

    const QByteArrayView digits = QByteArrayView(line).sliced(1);
    if (digits.size() % 2 != 0 || digits.size() / 2 > hexRecordBufferSize)
        return HexLine::Failed;
    const int decoded = int(digits.size() / 2);
    for (int i = 0; i < decoded; ++i) {
        const std::optional<quint8> value = hexByteValue(digits.sliced(2 * i, 2));
        if (!value)
            return HexLine::Failed;
        record[i] = *value;
    }
    const int count = record[0];
    if (decoded < count + 5)
        return HexLine::Failed;
    unsigned sum = 0;
    for (int i = 0; i <= count + 3; ++i)
        sum += record[i];
    return record[count + 4] == quint8(0x100 - (sum & 0xFF)) ? HexLine::Record : HexLine::Failed;
}

Outcome<Done> loadHexImage(const QString &path, const HexTarget &target, FirmwareImageView image,
    const HexKeepAlive &keepAlive)
{
    QFile file(path);
    return loadHexImage(file, target, image, keepAlive);
}

QString hexBeyondMemoryText(const QString &partName, qint64 address)
{
    return QStringLiteral("Il file contiene dati oltre la fine della memoria del %1 (indirizzo %2)")
        .arg(partName, addressText(address));
}

QString hexNothingToWriteText(const QString &partName, int imageEndAddress)
{
    return QStringLiteral(
        "Il file non contiene dati da scrivere nella memoria del %1 (indirizzi da %2 a %3)")
        .arg(partName, addressText(applicationStartAddress), addressText(imageEndAddress));
}

Outcome<Done> loadHexImage(QIODevice &file, const HexTarget &target, FirmwareImageView image,
    const HexKeepAlive &keepAlive)
{
    OpenedHere opened(file);
    if (!opened.open())
        return loadStop(StopCause::FileError, file.errorString());
    const auto hook = [&keepAlive](bool reset) {
        if (keepAlive)
            keepAlive(reset);
    };

    // Whatever end the caller gives, nothing is written past the image.
    const qint64 lastImageByte = std::min<qint64>(target.imageEndAddress, qint64(image.size()) - 1);
    std::fill_n(image.begin(), std::max<qint64>(lastImageByte + 1, 0), erasedByte);
    qint64 base = 0;
    bool segmented = false;
    hook(true);

    bool anyData = false;
    bool application = false;
    std::optional<qint64> beyondMemory;
    HexRecordBuffer record{};
    while (!file.atEnd()) {
        const HexLine line = readHexRecord(file, record);
        if (line == HexLine::Failed)
            return readError();
        hook(false);
        if (line == HexLine::Skipped)
            continue;

        const int count = record[0];
        const qint64 addressField = record[1] * 256 + record[2];
        switch (record[3]) {
        case endOfFileType:
        case startSegmentAddressType:
        case startLinearAddressType:
            // No data for the memory; reading goes on whatever follows.
            continue;
        case extendedSegmentAddressType:
        case extendedLinearAddressType: {
            // Without its two bytes the address would come from an earlier
            // line: the file cannot be trusted.
            if (count != 2)
                return readError();
            const qint64 word = record[4] * 256 + record[5];
            segmented = record[3] == extendedSegmentAddressType;
            if (segmented) {
                base = word << 4;
                continue;
            }
            // The tool's choice: an upper address word of 0x8000 or more makes a
            // negative 32-bit address, and PIC18 program memory ends far below,
            // so such a file is taken as unreadable, not loaded somewhere else.
            if (record[4] >= 0x80)
                return readError();
            base = (word << 16) + addressField;
            continue;
        }
        default:
            break;
        }

        for (int i = 0; i < count; ++i) {
            // A segment's addresses wrap inside its 64 KB; linear ones go on.
            const qint64 address
                = base + (segmented ? (addressField + i) & 0xFFFF : addressField + i);
            anyData = true;
            if (address > programSpaceEnd)
                continue;
            if (address > target.memoryEndAddress) {
                if (!beyondMemory || address < *beyondMemory)
                    beyondMemory = address;
                continue;
            }
            if (address > lastImageByte)
                continue;
            image[size_t(address)] = record[size_t(4 + i)];
            application = application || address >= applicationStartAddress;
        }
    }

    // Empty, binary, or only addresses and start records: not firmware.
    if (!anyData)
        return readError();
    if (beyondMemory)
        return loadStop(
            StopCause::InvalidInput, hexBeyondMemoryText(target.partName, *beyondMemory));
    if (!application)
        return loadStop(StopCause::InvalidInput,
            hexNothingToWriteText(target.partName, target.imageEndAddress));
    return Done{};
}
