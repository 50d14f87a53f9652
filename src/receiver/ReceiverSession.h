#pragma once

#include "ir/IrProtocol.h"
#include "protocol/CaptureDecoder.h"
#include "receiver/ReceiverLink.h"
#include "receiver/SampleFrame.h"
#include "receiver/SignalTrace.h"

#include <QObject>
#include <QString>
#include <optional>

class SerialPort;
class SettingsStore;

// The command on the workbench as SAVE COMMAND writes it and TEST COMMAND
// sends it: carrier, length and frame as the last capture gave them, and the
// name and repeat time the operator adds. The operator may retype any of
// them; each is kept as typed.
struct WorkbenchCommand
{
    QString name;
    QString repeatMs = QStringLiteral("0");
    QString carrierKHz;
    QString frameLength;
    QString frame; // two hex digits per byte

    bool operator==(const WorkbenchCommand &) const = default;
};

// The IR receiver workbench without its window: the receiver port's stored
// settings, the instrument's captures as they are polled, the command they
// give, the reference frame it is compared with and the zoom on the picture.
// Windows observe it through its signals and act through its functions;
// nothing here asks the operator anything.
class ReceiverSession : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultPortNumber = 4;

    ReceiverSession(ReceiverLink &link, SettingsStore &settings, QObject *parent = nullptr);

    ReceiverLink &link() { return m_link; }
    // Where the workbench keeps what the operator set (the verify's tolerances).
    SettingsStore &settings() { return m_settings; }
    SerialPort &port();

    // The workbench starts: a command with nothing captured, no comparison,
    // the whole signal, and unless the port is open, the stored port number
    // ("CommPort2", 4 when it is none) and settings ("Settings2"). The port
    // is not opened here.
    void startWorkbench();
    // The workbench ends: the comparison stops, the port's number and
    // settings are stored and the port is closed.
    void endWorkbench();
    // The port (re)opened: a packet begun before never gets its missing bytes.
    void restartCapture();

    // Once a second: what the instrument sent since the last poll. Nothing
    // while the port is closed.
    void pollReceiver();
    // The instrument's end-of-command time-out, in ms.
    std::optional<int> readReceiverTimeout();
    ReceiverAnswer writeReceiverTimeout(double ms);

    // The last capture decoded; none since a packet started or the command
    // was cleared.
    const std::optional<DecodedCapture> &capture() const { return m_capture; }
    const WorkbenchCommand &command() const { return m_command; }
    // The protocol, address and command the last capture decodes as; none
    // while there is no capture.
    const std::optional<IrCode> &decodedCode() const { return m_decoded; }
    // The same for the operator: "NEC  indirizzo 0x04  comando 0x08"; empty
    // while there is no capture.
    QString decodedText() const;
    // The command's frame as the picture draws it.
    const SampleFrame &frame() const { return m_frame; }
    // What the operator typed into the command's fields.
    void setName(const QString &name);
    void setRepeatMs(const QString &repeatMs);
    void setCarrierKHz(const QString &carrierKHz);
    void setFrameLength(const QString &frameLength);
    void setFrame(const QString &frame);
    // CLEAR COMMAND: the command's captured fields and name emptied (the
    // repeat time stays), a packet in progress abandoned, the comparison
    // stopped and the zoom back to the whole signal. The reference is kept.
    void clearCommand();

    // ENABLE COMPARE with the frame a command file holds: the zoom goes back
    // to the whole signal.
    void compareWith(const QString &referenceFrame, const QString &fileName);
    void stopComparing();
    bool isComparing() const { return m_comparing; }
    // The reference frame: kept when the comparison stops, replaced by the
    // next file.
    const SampleFrame &reference() const { return m_reference; }
    QString referenceFileName() const { return m_referenceFileName; }
    // OVERLAP COMPARE: both frames on one band.
    bool overlap() const { return m_overlap; }
    void setOverlap(bool overlap);

    // The zoom window as typed, X1 and X2 in ms; "0" and "0" for the whole
    // signal.
    QString zoomX1() const { return m_zoomX1; }
    QString zoomX2() const { return m_zoomX2; }
    void setZoom(const QString &x1, const QString &x2);
    void resetZoom();
    ZoomLimits zoomLimits() const;

    // What the picture shows.
    SignalScene scene() const;

signals:
    // lblErrCom: "", "NO ANSWER" or "CRC ERROR".
    void linkStatus(const QString &text);
    // The first byte of a packet arrived; the command's captured fields and
    // its name are already emptied.
    void packetStarted();
    // One more byte of the packet.
    void byteReceived(quint8 byte, int receivedCount);
    // A packet was decoded into the command.
    void captureCompleted();
    void captureRefused(CaptureRefusal refusal);
    void commandChanged();
    void comparisonChanged();
    void zoomChanged();

private:
    void startPacket();
    void takeCapture(const DecodedCapture &capture);
    void clearCapturedFields();

    ReceiverLink &m_link;
    SettingsStore &m_settings;
    std::optional<DecodedCapture> m_capture;
    std::optional<IrCode> m_decoded;
    WorkbenchCommand m_command;
    SampleFrame m_frame;
    bool m_comparing = false;
    SampleFrame m_reference;
    QString m_referenceFileName;
    bool m_overlap = true;
    QString m_zoomX1 = QStringLiteral("0");
    QString m_zoomX2 = QStringLiteral("0");
};
