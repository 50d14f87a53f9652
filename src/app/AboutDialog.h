#pragma once

#include <QDialog>
#include <QStringList>

class Prompt;

// frm04About "Informazioni su Demo TX/RX IR": title, version, description,
// the maker's lines, OK and "&System Info...".
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(const QString &version, Prompt &prompt, QWidget *parent = nullptr);

    // The system information programs desktops commonly ship, first found first.
    static QStringList systemInfoPrograms();
    // Starts the first one found, without a shell; the message when none is.
    static bool startSystemInfo(Prompt &prompt);
};
