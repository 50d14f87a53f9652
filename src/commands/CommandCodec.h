#pragma once

#include "link/Outcome.h"
#include "protocol/ConfigFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// One learned IR remote-control command as the board stores it.
struct IrCommand
{
    int index = 0; // slot 1..128
    QString name; // at most 15 characters
    int repeatMs = 0; // 0 (no repeat) or 10..2500, stored in 10 ms units
    int carrierKHz = 0; // 1..255
    int length = 0; // data frame bytes; 0 read back means an empty slot
    QByteArray frame;
};

// The texts of the write panel (txtWrIndex, txtWrName, txtWrRepeat, txtWrFreq,
// txtWrLen, txtWrFrame), as the operator typed them.
struct CommandFields
{
    QString index, name, repeat, carrier, length, frame;
};

// Conversions between the three forms of an IrCommand (field texts, wire
// bytes, hexadecimal file text) and the checks run before anything is sent.
// Pure functions: no link, no window.
namespace CommandCodec {

constexpr int configFrameSize = ConfigFrame::size;
constexpr int nameSize = ConfigFrame::nameSize;
constexpr int blockSize = 64;
constexpr int firstIndex = 1;
constexpr int lastIndex = 128;
// hexToValue's answer for text that is not hexadecimal.
constexpr int notHex = 65536;
// Block numbers travel in one byte and 255 marks the last block in answers,
// so a record has at most 254 data blocks.
constexpr int maxDataBlocks = 254;
constexpr int maxFrameLength = maxDataBlocks * blockSize;

namespace Message {
inline const QString indexError = QStringLiteral("ATTENZIONE! N° indice errato");
inline const QString repeatError = QStringLiteral(
    "ATTENZIONE! Timeout Repeat command errato. Inserisci un valore tra 10 e 2500 mSec o 0");
inline const QString carrierError = QStringLiteral("ATTENZIONE! Portante errata.");
inline const QString frameError
    = QStringLiteral("ERRORE data frame. Deve essere un valore in formato HEX");
inline const QString frameTooLong
    = QStringLiteral("ERRORE data frame troppo lungo. Massimo 16256 byte (32512 cifre HEX)");
inline const QString nameError = QStringLiteral(
    "ATTENZIONE! Nome comando non valido. Usa solo lettere, cifre e simboli dell'alfabeto "
    "latino (ISO 8859-1)");
} // namespace Message

// Warning boxes for input errors carry this title and the exclamation icon.
inline const QString warningTitle = QStringLiteral("Message Warning");
// Board refusals and file-format errors: critical icon and this title.
inline const QString errorTitle = QStringLiteral("Error");

// A number as the operator types it: optional blanks around, optional sign,
// digits with at most one decimal separator. Both "2.5" and "2,5" read as 2.5:
// the operators use Italian keyboards and type a comma as often as a point.
// There are no thousands separators, so "1,000" is one, not a thousand.
// Exponents and hexadecimal prefixes are not numbers here. *ok reports the
// outcome; the result is 0 when the text is not a number.
double parseTypedNumber(const QString &text, bool *ok);
// Nearest whole number, an exact half going to the even neighbour
// (0.5 → 0, 1.5 → 2, 2.5 → 2).
double nearestWhole(double value);

// The first `digits` characters of text as a hexadecimal number (digits 1..4),
// or notHex when one of them is not a hexadecimal digit, the text is shorter,
// or digits is outside 1..4.
int hexToValue(QStringView text, int digits);

// The index test shared by every operation that takes a command number:
// numeric, above 0, at most 128, and its nearest whole number at least 1.
// On success *index receives that whole number.
bool parseIndex(const QString &text, int *index);

// Empty on success, otherwise the message of the first failing check in the
// order index, repeat, carrier, data frame (hexadecimal, then no longer than
// the block numbers can carry).
QString validateCommandFields(
    const QString &index, const QString &repeat, const QString &carrier, const QString &frame);
// The subset the test transmission runs: carrier, then data frame.
QString validateTestFields(const QString &carrier, const QString &frame);
// Empty when every character of the name has a byte in the board's 8-bit
// character set (Latin-1), otherwise the message.
QString validateName(const QString &name);

// Values of validated field texts as they go on the wire.
int indexValue(const QString &index);
int carrierValue(const QString &carrier);
// The repeat travels in 10 ms units: 15 ms → 2, 25 ms → 2, 35 ms → 4.
int repeatByte(double repeatMs);

int frameLengthOf(const QString &frame);
// An odd digit count gets a "0" so the last byte has the odd digit as its high digit.
QString normalizeFrameText(const QString &frame);
// The bytes of the normalized frame text. *ok is false when a pair is not
// hexadecimal (only unvalidated text can do that); that pair gives no byte.
QByteArray frameBytes(const QString &frame, bool *ok = nullptr);
// The bytes of a file line read two characters at a time from the first; a
// trailing odd character is ignored. *ok is false at the first pair that is not
// hexadecimal, and the bytes before it are returned.
QByteArray hexPairBytes(QStringView text, bool *ok);

// Names are stored one byte per character in Latin-1 (validateName refuses
// what it cannot hold); only the first 15 characters are kept.
QByteArray encodeConfigFrame(const QString &name, double repeatMs, int carrierKHz, int length);
// Fills name, repeatMs, carrierKHz and length; a shorter input reads as if
// filled with 0x00 bytes.
IrCommand decodeConfigFrame(const QByteArray &config);
QList<QByteArray> splitDataBlocks(const QByteArray &frame);
QString bytesToHexText(const QByteArray &bytes);

// The record the write panel's texts describe, after the same checks in the
// same order as the write (index, repeat, carrier, frame, then the name);
// InvalidInput with the first failing check's message otherwise. The repeat
// is kept as the board stores it, in whole 10 ms units.
Outcome<IrCommand> commandFromFields(const CommandFields &fields);
// The number typed to delete: a whole 1..128, or 255 for every command.
// "254,6" must not become 255, which erases every command.
std::optional<int> deleteIndexFromText(const QString &text);

} // namespace CommandCodec
