#include "HexImage.h"

#include "Prompt.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr quint8 erasedByte = 0xFF;
constexpr int extendedLinearAddressType = 4;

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

QString readErrorText()
{
    return QStringLiteral("Errore di lettura file");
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

bool loadHexImage(const QString &path, int imageEndAddress, FirmwareImageView image,
    const HexKeepAlive &keepAlive, Prompt &prompt)
{
    QFile file(path);
    return loadHexImage(file, imageEndAddress, image, keepAlive, prompt);
}

bool loadHexImage(QIODevice &file, int imageEndAddress, FirmwareImageView image,
    const HexKeepAlive &keepAlive, Prompt &prompt)
{
    OpenedHere opened(file);
    if (!opened.open()) {
        prompt.message(file.errorString());
        return false;
    }
    const auto hook = [&keepAlive](bool reset) {
        if (keepAlive)
            keepAlive(reset);
    };

    std::fill_n(image.begin(),
        std::clamp(imageEndAddress + qint64(1), qint64(0), qint64(image.size())), erasedByte);
    qint64 extendedAddress = 0;
    hook(true);

    // A file that gives the image no byte at all (empty, binary, or for
    // addresses this part does not have) would have the upgrade erase the
    // board's whole program: it is taken as unreadable.
    bool loadedData = false;
    const auto finished = [&] {
        if (!loadedData)
            prompt.message(readErrorText());
        return loadedData;
    };
    HexRecordBuffer record{};
    while (!file.atEnd()) {
        const HexLine line = readHexRecord(file, record);
        if (line == HexLine::Failed) {
            prompt.message(readErrorText());
            return false;
        }
        hook(false);
        if (line == HexLine::Skipped)
            continue;

        const int count = record[0];
        const qint64 addressField = record[1] * 256 + record[2];
        if (record[3] == extendedLinearAddressType) {
            // The tool's choice: an upper address word of 0x8000 or more makes a
            // negative 32-bit address, and PIC18 program memory ends far below,
            // so such a file is taken as unreadable, not loaded somewhere else.
            if (record[4] >= 0x80) {
                prompt.message(readErrorText());
                return false;
            }
            extendedAddress = (qint64(record[4]) << 24) + (qint64(record[5]) << 16) + addressField;
            continue;
        }
        const qint64 start = extendedAddress + addressField;
        if (start >= imageEndAddress)
            return finished();
        // A record that starts below the end is copied whole, even past it, but
        // never past the image, whatever end the caller gave.
        const qint64 room = qint64(image.size()) - start;
        if (room > 0)
            std::copy_n(record.begin() + 4, std::min<qint64>(count, room), image.begin() + start);
        loadedData = loadedData || count > 0;
    }
    return finished();
}
