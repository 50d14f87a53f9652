#include "receiver/ReceiverSession.h"

#include "platform/SerialPort.h"
#include "platform/SettingsStore.h"

namespace {

const QString settingsGroup = QStringLiteral("Settings");
const QString portKey = QStringLiteral("CommPort2");
const QString portSettingsKey = QStringLiteral("Settings2");
const QString defaultPortSettings = QStringLiteral("115200,n,8,1");
const QString wholeSignal = QStringLiteral("0");

} // namespace

ReceiverSession::ReceiverSession(ReceiverLink &link, SettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_settings(settings)
{
    connect(&m_link, &ReceiverLink::linkStatus, this, &ReceiverSession::linkStatus);
    connect(&m_link, &ReceiverLink::packetStarted, this, &ReceiverSession::startPacket);
    connect(&m_link, &ReceiverLink::byteReceived, this, &ReceiverSession::byteReceived);
    connect(&m_link, &ReceiverLink::captureDecoded, this, &ReceiverSession::takeCapture);
    connect(&m_link, &ReceiverLink::captureRefused, this, &ReceiverSession::captureRefused);
}

SerialPort &ReceiverSession::port()
{
    return m_link.port();
}

void ReceiverSession::startWorkbench()
{
    m_capture.reset();
    m_decoded.reset();
    m_command = WorkbenchCommand();
    m_frame = SampleFrame();
    m_comparing = false;
    m_reference = SampleFrame();
    m_referenceFileName.clear();
    m_overlap = true;
    m_zoomX1 = wholeSignal;
    m_zoomX2 = wholeSignal;
    SerialPort &receiverPort = port();
    if (!receiverPort.isOpen()) {
        // A stored number that is none (not a whole number, or below 1)
        // gives the default port rather than no port at all.
        bool ok = false;
        const int number
            = m_settings.value(settingsGroup, portKey, QString::number(defaultPortNumber))
                  .trimmed()
                  .toInt(&ok);
        receiverPort.setPortNumber(ok && number >= 1 ? number : defaultPortNumber);
        receiverPort.setSettings(
            m_settings.value(settingsGroup, portSettingsKey, defaultPortSettings));
    }
    emit commandChanged();
    emit comparisonChanged();
    emit zoomChanged();
}

void ReceiverSession::endWorkbench()
{
    m_comparing = false;
    SerialPort &receiverPort = port();
    m_settings.setValue(settingsGroup, portKey, QString::number(receiverPort.portNumber()));
    m_settings.setValue(settingsGroup, portSettingsKey, receiverPort.settings());
    receiverPort.close();
    emit comparisonChanged();
}

void ReceiverSession::restartCapture()
{
    m_link.clearCapture();
}

void ReceiverSession::pollReceiver()
{
    m_link.pollReceiver();
}

std::optional<int> ReceiverSession::readReceiverTimeout()
{
    return m_link.readReceiverTimeout();
}

ReceiverAnswer ReceiverSession::writeReceiverTimeout(double ms)
{
    return m_link.writeReceiverTimeout(ms);
}

void ReceiverSession::clearCapturedFields()
{
    m_capture.reset();
    m_decoded.reset();
    m_command.name.clear();
    m_command.carrierKHz.clear();
    m_command.frameLength.clear();
    m_command.frame.clear();
    m_frame = SampleFrame();
}

void ReceiverSession::startPacket()
{
    // A new capture replaces the command as soon as its first byte is in.
    clearCapturedFields();
    emit commandChanged();
    emit packetStarted();
}

void ReceiverSession::takeCapture(const DecodedCapture &capture)
{
    m_capture = capture;
    m_command.carrierKHz = QString::number(capture.carrierKHz);
    m_command.frame = capture.frameText();
    m_command.frameLength = QString::number(capture.frameLength());
    m_frame = SampleFrame::fromBytes(capture.frame);
    m_decoded = IrProtocols::decode(IrFrame::toSignal(capture.frame, capture.carrierKHz * 1000));
    emit commandChanged();
    emit captureCompleted();
}

QString ReceiverSession::decodedText() const
{
    return m_decoded ? IrProtocols::describe(*m_decoded) : QString();
}

void ReceiverSession::setName(const QString &name)
{
    if (name == m_command.name)
        return;
    m_command.name = name;
    emit commandChanged();
}

void ReceiverSession::setRepeatMs(const QString &repeatMs)
{
    if (repeatMs == m_command.repeatMs)
        return;
    m_command.repeatMs = repeatMs;
    emit commandChanged();
}

void ReceiverSession::setCarrierKHz(const QString &carrierKHz)
{
    if (carrierKHz == m_command.carrierKHz)
        return;
    m_command.carrierKHz = carrierKHz;
    emit commandChanged();
}

void ReceiverSession::setFrameLength(const QString &frameLength)
{
    if (frameLength == m_command.frameLength)
        return;
    m_command.frameLength = frameLength;
    emit commandChanged();
}

void ReceiverSession::setFrame(const QString &frame)
{
    if (frame == m_command.frame)
        return;
    m_command.frame = frame;
    // Read once here, not at every drawing.
    m_frame = SampleFrame::fromHex(frame);
    emit commandChanged();
}

void ReceiverSession::clearCommand()
{
    clearCapturedFields();
    m_link.clearCapture();
    emit commandChanged();
    stopComparing();
    resetZoom();
}

void ReceiverSession::compareWith(const QString &referenceFrame, const QString &fileName)
{
    m_reference = SampleFrame::fromHex(referenceFrame);
    m_referenceFileName = fileName;
    m_comparing = true;
    emit comparisonChanged();
    resetZoom();
}

void ReceiverSession::stopComparing()
{
    m_comparing = false;
    m_referenceFileName.clear();
    emit comparisonChanged();
}

void ReceiverSession::setOverlap(bool overlap)
{
    if (overlap == m_overlap)
        return;
    m_overlap = overlap;
    emit comparisonChanged();
}

void ReceiverSession::setZoom(const QString &x1, const QString &x2)
{
    if (x1 == m_zoomX1 && x2 == m_zoomX2)
        return;
    m_zoomX1 = x1;
    m_zoomX2 = x2;
    emit zoomChanged();
}

void ReceiverSession::resetZoom()
{
    setZoom(wholeSignal, wholeSignal);
}

ZoomLimits ReceiverSession::zoomLimits() const
{
    return ::zoomLimits(m_zoomX1, m_zoomX2);
}

SignalScene ReceiverSession::scene() const
{
    return SignalScene{m_frame, m_comparing, m_reference, m_overlap, zoomLimits()};
}
