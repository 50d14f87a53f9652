#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CommandMemory;

// Making the board transmit: stored commands by a mask of eight 16-bit
// registers (frmTxCmdIr) or by index (frmOneCmd), and a frame that is not
// stored (TEST COMMAND, also used by the receiver window).
class IrTransmission : public QObject
{
    Q_OBJECT
public:
    static constexpr int registerCount = 8;

    explicit IrTransmission(CommandMemory &memory, QObject *parent = nullptr);

    // The eight txtValReg texts, row 0 first. False when a row was refused
    // (nothing is sent) or the board did not answer.
    bool sendCommandMask(const QStringList &texts, bool hexMode);
    // optDecimal/optHex: the field texts in the other base.
    static QStringList toggleRegisterBase(const QStringList &texts, bool toHex);
    // Characters a txtValReg field takes in each base.
    static int registerMaxLength(bool hexMode) { return hexMode ? 4 : 5; }
    // lblTitle(row): "--> Comandi 16 - 1" ... "--> Comandi 128 - 113".
    static QString registerCaption(int row);

    bool sendOneCommand(const QString &indexText);

    // Validates, puts the frame length into lengthText, sends the header and
    // the data blocks, and stops at the first one the board does not
    // acknowledge. An odd frame gets a "0" appended in frameText once the
    // header was accepted. True when every block was acknowledged. Annulla
    // stops it before the next block; the status bar says which was the last.
    bool testCommand(const QString &carrierText, QString &frameText, QString &lengthText);

signals:
    // testCommand put the length into its length field or appended "0" to the frame.
    void testFieldsChanged(const QString &length, const QString &frame);

private:
    bool warn(const QString &message);
    bool send(const QByteArray &data);

    CommandMemory &m_memory;
};
