#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>
#include <span>

class Prompt;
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

// Fills `image` from an Intel HEX file for an upgrade that writes up to
// `imageEndAddress`: bytes 0 to imageEndAddress become 0xFF, then every data
// record is copied to its address until the first one that starts at or above
// imageEndAddress, where loading ends: that record is not copied and the rest
// of the file is not read. Type 4 records set the extended linear address;
// records of every other type are data. False after a failure already shown to the operator
// (the platform's text when the file cannot be opened, "Errore di lettura
// file" for a line that cannot be trusted); the image is then not to be used.
bool loadHexImage(const QString &path, int imageEndAddress, FirmwareImageView image,
    const HexKeepAlive &keepAlive, Prompt &prompt);
// The same from a device; opened for reading here when it is not open yet, and
// then closed again on every way out.
bool loadHexImage(QIODevice &file, int imageEndAddress, FirmwareImageView image,
    const HexKeepAlive &keepAlive, Prompt &prompt);
