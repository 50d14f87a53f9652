#pragma once

#include "link/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CommandMemory;
class OperationProgress;

// Making the board transmit: stored commands by a mask of eight 16-bit
// registers (frmTxCmdIr) or by index (frmOneCmd), and a frame that is not
// stored (TEST COMMAND, also used by the receiver window).
class IrTransmission : public QObject
{
    Q_OBJECT
public:
    static constexpr int registerCount = 8;

    explicit IrTransmission(CommandMemory &memory, QObject *parent = nullptr);

    // The eight txtValReg texts, row 0 first, as masks; InvalidInput with the
    // message of the first row refused.
    static Outcome<QList<quint16>> masksFromTexts(const QStringList &texts, bool hexMode);
    // Transmits the stored commands whose bits are set, mask 0 (commands
    // 1..16) first. Missing masks are 0.
    Outcome<Done> sendCommandMask(const QList<quint16> &masks);
    // optDecimal/optHex: the field texts in the other base.
    static QStringList toggleRegisterBase(const QStringList &texts, bool toHex);
    // Characters a txtValReg field takes in each base.
    static int registerMaxLength(bool hexMode) { return hexMode ? 4 : 5; }
    // lblTitle(row): "--> Comandi 16 - 1" ... "--> Comandi 128 - 113".
    static QString registerCaption(int row);

    // Transmits the stored command at index (1..128).
    Outcome<Done> sendOneCommand(int index);

    // Sends the header (carrier and length) and the data blocks of a frame
    // that is not stored, and stops at the first one the board does not
    // acknowledge: block 0 is the header, k data block k. Annulla stops it
    // before the next block (block: the last one sent).
    Outcome<Done> testCommand(int carrierKHz, const QByteArray &frame, OperationProgress &progress);

private:
    CommandMemory &m_memory;
};
