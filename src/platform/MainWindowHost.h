#pragma once

class QMenu;
class QString;
class QWidget;

// Where a subsystem's windows plug into the main window: its panel in the
// row of panels, its menu items in the menus, and the other windows it opens,
// which the main window closes (newest first) before itself.
class MainWindowHost
{
public:
    enum class Menu { File, View, Tools, Help };

    virtual ~MainWindowHost() = default;
    // Panels read left to right as the operator works; stretch as in a box layout.
    virtual void addPanel(QWidget *panel, int stretch) = 0;
    // In the same column as the panel added last, below it.
    virtual void addPanelBelow(QWidget *panel) = 0;
    virtual QMenu *menu(Menu which) = 0;
    virtual void registerWindow(QWidget *window) = 0;
    // The main window itself, as parent of the windows a subsystem opens.
    virtual QWidget *hostWidget() = 0;
    // The board address selected in the main window (VScroll1).
    virtual int selectedAddress() const = 0;
    // Moves that selector (and Text1 with it) to another address, 0..999.
    virtual void selectAddress(int address) = 0;
};
