#pragma once

#include "link/Outcome.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>
#include <span>

class QIODevice;

// The board's PIC18 program memory as bytes, index = address, from 0 to
// 0x20000 inclusive. Created zeroed for each upgrade; large, so kept on the heap.
constexpr int firmwareImageSize = 0x20001;
using FirmwareImage = std::array<quint8, firmwareImageSize>;
using FirmwareImageView = std::span<quint8, firmwareImageSize>;

// One decoded record line: count N, address high, address low, type, N data
// bytes, checksum; anything the line holds after the checksum follows. A record
// thus carries at most 96 data bytes.
constexpr int hexRecordBufferSize = 101;
using HexRecordBuffer = std::array<quint8, hexRecordBufferSize>;

enum class HexLine {
    Record, // a record that passes its checksum
    Failed, // a line the file cannot be trusted after
    Skipped // not a record line: changes nothing
};

// Called once with reset = true before the first line, then once after every
// line that did not fail; the upgrade keeps the bootloader awake through it.
using HexKeepAlive = std::function<void(bool reset)>;

// The byte of two hexadecimal digits, either case; nullopt when either is not
// a digit or the second is missing.
std::optional<quint8> hexByteValue(QByteArrayView pair);

// Reads one line (CR LF, or a lone LF) of an open file. A line beginning with
// ":" is decoded into `record` from index 0 up; it fails on a character that
// is not a hexadecimal digit, an odd number of digits, more than 101 bytes,
// fewer than count + 5 bytes or a wrong checksum. Any other line is skipped
// and leaves `record` as it was.
HexLine readHexRecord(QIODevice &file, HexRecordBuffer &record);

// The bootloader's own code lies below: the upgrade writes from here up.
constexpr int applicationStartAddress = 0x800;
// PIC18 program memory lies below 0x200000; above come the ID locations,
// configuration bits and EEPROM data, which the bootloader does not write.
constexpr qint64 programSpaceEnd = 0x1FFFFF;

// The part an image is loaded for.
struct HexTarget
{
    QString partName; // named in the refusals: "PIC18F4520"
    int imageEndAddress = 0; // the last address the upgrade writes
    int memoryEndAddress = 0; // the last address of the part's program memory
};

// Fills `image` from an Intel HEX file for an upgrade of `target`: bytes 0 to
// its imageEndAddress become 0xFF, then the data records are copied to their
// addresses, every record of the file whatever their order, up to
// imageEndAddress. Type 4 records set the extended linear address (plus their
// own address field), type 2 the extended segment address (segment × 16, the
// address wrapping inside its 64 KB); start addresses (types 3 and 5) and
// the end of file record set nothing; records of other types are data. Data
// above 0x1FFFFF (configuration bits, EEPROM) is not program memory and is
// left out.
//
// Stops, the image then not to be used, with FileError and the platform's
// text when the file cannot be opened, or "Errore di lettura file" for a
// line that cannot be trusted or a file without any data; with InvalidInput
// and a refusal naming the part for a file with data past the part's program
// memory (the upgrade would write it cut short) and for one with nothing to
// write from 0x800 up (it would erase the application).
Outcome<Done> loadHexImage(const QString &path, const HexTarget &target, FirmwareImageView image,
    const HexKeepAlive &keepAlive = {});
// The same from a device; opened for reading here when it is not open yet, and
// then closed again on every way out.
Outcome<Done> loadHexImage(QIODevice &file, const HexTarget &target, FirmwareImageView image,
    const HexKeepAlive &keepAlive = {});

// Stopped.operation of a HEX file that cannot be loaded.
QString hexLoadOperation();
// "Errore di lettura file".
QString hexReadErrorText();
// "Il file contiene dati oltre la fine della memoria del PIC18F4520
// (indirizzo 0x9000)": the first address past the memory the file fills.
QString hexBeyondMemoryText(const QString &partName, qint64 address);
// "Il file non contiene dati da scrivere nella memoria del PIC18F4520
// (indirizzi da 0x800 a 0x7FFF)".
QString hexNothingToWriteText(const QString &partName, int imageEndAddress);
