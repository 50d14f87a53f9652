/*
 * Builds the serial options dialog. It shows seven COM buttons, each paired with an editable
 * device box listing the ports the enumerator found, speed buttons from speedTable, and protocol
 * buttons shown only for the board port. optionsSelectionFor maps the current port number,
 * settings string and protocol flags to the button indices checked at start. The selected* methods
 * read the buttons back for the caller. storeDevices writes device paths through PortDirectory,
 * and Apply emits applyRequested with the checked speed index without closing. The port list is
 * taken once at construction, so indices into it stay valid until storeDevices.
 */
#include "app/OptionsDialog.h"

#include "link/PortControl.h"
#include "link/PortDirectory.h"
#include "platform/QtPortEnumerator.h"
#include "platform/SerialPort.h"
#include "platform/SettingsStore.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// COM1 to COM7; port numbers outside this range check no port button.
constexpr int portButtons = 7;

// "ttyUSB0 — FT232R USB UART, FTDI, serial A10KX3" as far as the system tells.
QString portDescription(const ListedPort &port)
{
    QStringList parts;
    for (const QString &part : {port.description, port.manufacturer, port.serialNumber}) {
        if (!part.isEmpty())
            parts << part;
    }
    // A non-empty serial number is the last part pushed, so that entry gains the "serial " prefix.
    if (!port.serialNumber.isEmpty())
        parts.last() = QStringLiteral("serial ") + port.serialNumber;
    return parts.isEmpty() ? port.path : port.path + QStringLiteral(" — ") + parts.join(u", ");
}

PortEnumerator &systemPorts()
{
    // One enumerator for the program, made on first use by dialogs built without one.
    static QtPortEnumerator ports;
    return ports;
}

} // namespace

OptionsSelection optionsSelectionFor(int portNumber, const QString &settings, const AppState &state)
{
    OptionsSelection s;
    // Zero-based button index, or -1 when the number has no button: port 3 gives 2, port 9 gives
    // -1.
    s.portIndex = portNumber >= 1 && portNumber <= portButtons ? portNumber - 1 : -1;
    // -1 when the settings string is not an entry of speedTable.
    s.speedIndex = int(speedTable().indexOf(settings));
    // ASCII wins over ModBus when both flags are set, as in AppState::protocol; neither flag gives
    // Binario, index 0.
    s.protocolIndex = state.asciiProtocol ? 1 : state.modbusProtocol ? 2 : 0;
    return s;
}

OptionsDialog::OptionsDialog(Target target, int portNumber, const QString &portSettings,
    const AppState &state, SettingsStore &settings, QWidget *parent)
    : OptionsDialog(target, portNumber, portSettings, state, settings, systemPorts(), parent)
{ }

OptionsDialog::OptionsDialog(Target target, int portNumber, const QString &portSettings,
    const AppState &state, SettingsStore &settings, PortEnumerator &ports, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_portList(ports)
    , m_listed(ports.ports())
{
    setObjectName(QStringLiteral("frm03Options"));
    setWindowTitle(QStringLiteral("Opzioni Programma"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tbsOptions"));
    m_tabs->addTab(QStringLiteral("Seriale"));
    layout->addWidget(m_tabs);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picOptions_0"));
    m_panels << panel;
    auto *columns = new QHBoxLayout(panel);
    columns->setContentsMargins(0, 0, 0, 0);

    auto *portGroup = new QGroupBox(QStringLiteral("Porta"), panel);
    portGroup->setObjectName(QStringLiteral("fraSample1"));
    auto *portGrid = new QGridLayout(portGroup);
    auto *portButtonsGroup = new QButtonGroup(this);
    QStringList descriptions;
    for (const ListedPort &port : std::as_const(m_listed))
        descriptions << portDescription(port);
    for (int i = 0; i < portButtons; ++i) {
        auto *b = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), portGroup);
        b->setObjectName(QStringLiteral("Option1_%1").arg(i));
        portButtonsGroup->addButton(b, i);
        m_ports << b;
        // The device this COM number stands for on this machine.
        auto *device = new QComboBox(portGroup);
        device->setObjectName(QStringLiteral("cboDevice_%1").arg(i));
        device->setEditable(true);
        device->setInsertPolicy(QComboBox::NoInsert);
        device->setMinimumContentsLength(18);
        device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Item p of each box is port p of m_listed, with the path as item data and the full
        // description as tooltip.
        for (int p = 0; p < m_listed.size(); ++p) {
            device->addItem(descriptions.at(p), m_listed.at(p).path);
            device->setItemData(p, descriptions.at(p), Qt::ToolTipRole);
        }
        // The stored device for COM i+1 from group Ports, or defaultDeviceForPort's value when
        // none is stored.
        const QString stored = m_settings.value(
            SettingsKey::portsGroup, PortDirectory::deviceKey(i + 1), defaultDeviceForPort(i + 1));
        // Kept to tell later whether the text changed; m_picked holds -1 until an item is chosen.
        m_storedDevices << stored;
        m_picked << -1;
        device->setEditText(stored);
        // A listed port is taken by its path, not by its description.
        connect(device, qOverload<int>(&QComboBox::activated), device, [this, device, i](int item) {
            // The edit shows the item's path instead of the description the box would show.
            device->setEditText(device->itemData(item).toString());
            // Remembered so storeDevices can pass the adapter's identity along with the path.
            m_picked[i] = item;
        });
        device->lineEdit()->setObjectName(QStringLiteral("txtDevice_%1").arg(i));
        m_devices << device;
        portGrid->addWidget(b, i, 0);
        portGrid->addWidget(device, i, 1);
    }
    columns->addWidget(portGroup, 1);

    auto *speedGroup = new QGroupBox(QStringLiteral("Velocità"), panel);
    speedGroup->setObjectName(QStringLiteral("Frame2"));
    auto *speedLayout = new QVBoxLayout(speedGroup);
    auto *speedButtons = new QButtonGroup(this);
    for (int i = 0; i < speedTable().size(); ++i) {
        auto *b = new QRadioButton(speedTable().at(i).section(u',', 0, 0), speedGroup);
        b->setObjectName(QStringLiteral("Option2_%1").arg(i));
        speedButtons->addButton(b, i);
        m_speeds << b;
        speedLayout->addWidget(b);
    }
    columns->addWidget(speedGroup);

    auto *protocolGroup = new QGroupBox(QStringLiteral("Protocollo"), panel);
    protocolGroup->setObjectName(QStringLiteral("Frame3"));
    auto *protocolLayout = new QVBoxLayout(protocolGroup);
    auto *protocolButtons = new QButtonGroup(this);
    const QString protocolCaptions[]
        = {QStringLiteral("Binario"), QStringLiteral("ASCII"), QStringLiteral("ModBus")};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(protocolCaptions[i], protocolGroup);
        b->setObjectName(QStringLiteral("Option3_%1").arg(i));
        protocolButtons->addButton(b, i);
        m_protocols << b;
        protocolLayout->addWidget(b);
    }
    protocolLayout->addStretch();
    columns->addWidget(protocolGroup);
    layout->addWidget(panel);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *apply = new QPushButton(QStringLiteral("&Applica"), this);
    apply->setObjectName(QStringLiteral("cmdApply"));
    // Not an auto-default, so Enter still goes to OK while Apply has focus.
    apply->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(
        apply, &QPushButton::clicked, this, [this] { emit applyRequested(selectedSpeedIndex()); });
    connect(m_tabs, &QTabBar::currentChanged, this, &OptionsDialog::selectTab);

    // The protocol and the board's own speed belong to the board port only.
    const bool board = target == Target::BoardPort;
    protocolGroup->setVisible(board);
    apply->setVisible(board);

    const OptionsSelection selection = optionsSelectionFor(portNumber, portSettings, state);
    // protocolIndex is always 0 to 2, so at() stays in range.
    if (board)
        m_protocols.at(selection.protocolIndex)->setChecked(true);
    // A -1 index leaves that group with nothing checked; the selected* getters then return -1.
    if (selection.portIndex >= 0)
        m_ports.at(selection.portIndex)->setChecked(true);
    if (selection.speedIndex >= 0)
        m_speeds.at(selection.speedIndex)->setChecked(true);
}

// Position of the first checked button, or -1 when none.
int OptionsDialog::checkedIndex(const QList<QRadioButton *> &buttons)
{
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            return i;
    }
    return -1;
}

int OptionsDialog::selectedPortIndex() const
{
    return checkedIndex(m_ports);
}

int OptionsDialog::selectedSpeedIndex() const
{
    return checkedIndex(m_speeds);
}

int OptionsDialog::selectedProtocolIndex() const
{
    return checkedIndex(m_protocols);
}

QString OptionsDialog::deviceFor(int portNumber) const
{
    // Port numbers run from 1; outside 1..7 the result is empty.
    if (portNumber < 1 || portNumber > m_devices.size())
        return QString();
    // Trimmed, so spaces around a typed path don't count as a change.
    return m_devices.at(portNumber - 1)->currentText().trimmed();
}

void OptionsDialog::storeDevices()
{
    PortDirectory directory(m_settings, m_portList);
    for (int n = 1; n <= m_devices.size(); ++n) {
        const QString device = deviceFor(n);
        const int picked = m_picked.at(n - 1);
        // Picked, and not typed over since: the adapter the list showed.
        const bool fromList = picked >= 0 && m_listed.at(picked).path == device;
        // Skipped are empty boxes and typed text equal to what was stored. A path picked from the
        // list is stored again even if unchanged, so its identity is written.
        if (device.isEmpty() || (device == m_storedDevices.at(n - 1) && !fromList))
            continue;
        // Identity goes with a list pick only; typed paths are stored with none.
        directory.store(n, device, fromList ? m_listed.at(picked).identity() : std::nullopt);
    }
}

void OptionsDialog::selectTab(int index)
{
    // One panel per tab; only the selected tab's panel is shown and enabled.
    for (int i = 0; i < m_panels.size(); ++i) {
        m_panels.at(i)->setVisible(i == index);
        m_panels.at(i)->setEnabled(i == index);
    }
}

void OptionsDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        const int count = m_tabs->count();
        // Ctrl+Tab moves to the next tab and wraps from the last to the first; with one tab it
        // stays on 0.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % count);
        return;
    }
    if (event->key() == Qt::Key_Backtab && (event->modifiers() & Qt::ControlModifier)) {
        const int count = m_tabs->count();
        // Adding count before the modulo keeps the index non-negative: from tab 0 of 3 it goes to
        // 2.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + count - 1) % count);
        return;
    }
    QDialog::keyPressEvent(event);
}
