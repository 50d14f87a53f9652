#pragma once

#include "platform/Busy.h"

class QAbstractButton;
class QEvent;
class QWidget;

// The busy rule with the window system: during an operation every mouse and
// keyboard event is dropped (a click made meanwhile must not run afterwards),
// except in a dialog the operation itself opened and on a control marked as a
// cancel control; the busy pointer shows. Escape, typed in any window of the
// program but such a dialog, presses the cancel button on show.
class QtBusy : public Busy
{
    Q_OBJECT
public:
    // A widget with this property set to true takes input while busy.
    static constexpr const char *cancelControlProperty = "tevo7CancelControl";

    explicit QtBusy(QObject *parent = nullptr);
    ~QtBusy() override;

protected:
    void processEvents() override;
    void finishing() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBusyPointer(bool on);
    bool admitted(QObject *receiver) const;
    bool inOpenDialog(QWidget *widget) const;
    // The enabled cancel button on show, the one of `window` first.
    static QAbstractButton *cancelButton(QWidget *window);

    bool m_pointerSet = false;
};
