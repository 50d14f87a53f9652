/*
 * Builds the modal about dialog and starts a system information program from its "&System Info..."
 * button. The dialog shows the application title in bold at 1.6 times its font size, the version
 * the caller gives, a description, an etched separator and the maker's lines; OK accepts it.
 * startSystemInfo is static, so it works without a dialog. It tries systemInfoPrograms in order
 * and tells the operator through Prompt when none of them started.
 */
#include "app/AboutDialog.h"

#include "platform/Prompt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
} // namespace

AboutDialog::AboutDialog(const QString &version, Prompt &prompt, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm04About"));
    setWindowTitle(QStringLiteral("Informazioni su Demo TX/RX IR"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *title = label("lblTitle", applicationTitle(), this);
    QFont big = title->font();
    big.setBold(true);
    // A factor of 1.6, so a 10-point title becomes 16 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    title->setFont(big);
    layout->addWidget(title);
    layout->addWidget(label("lblVersion", QStringLiteral("Versione ") + version, this));
    layout->addWidget(label("lblDescription",
        QStringLiteral(
            "Interfaccia utente per il test hardware\ndel trasmettitore e ricevitore IR"),
        this));
    // The etched separator: a grey line over a white one.
    auto *grey = new QFrame(this);
    grey->setObjectName(QStringLiteral("Line1_0"));
    grey->setFrameShape(QFrame::HLine);
    grey->setFrameShadow(QFrame::Sunken);
    layout->addWidget(grey);
    layout->addWidget(label("lblDisclaimer",
        QStringLiteral("Banco di prova TEVO7\n"
                       "Produttore: vedi l'etichetta della scheda\n"
                       "Tel. e fax: vedi la documentazione della scheda\n"
                       "Web ed e-mail: vedi la documentazione della scheda"),
        this));

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    // OK is the default button, so Enter accepts the dialog; System Info never becomes the default
    // when it takes focus.
    ok->setDefault(true);
    auto *sysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    sysInfo->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(sysInfo);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // prompt is captured by reference, so it must outlive the dialog.
    connect(sysInfo, &QPushButton::clicked, this, [&prompt] { startSystemInfo(prompt); });
}

QStringList AboutDialog::systemInfoPrograms()
{
    return {QStringLiteral("kinfocenter"), QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"),
        QStringLiteral("gnome-system-monitor"), QStringLiteral("mate-system-monitor"),
        QStringLiteral("xfce4-taskmanager"), QStringLiteral("lxtask")};
}

bool AboutDialog::startSystemInfo(Prompt &prompt)
{
    for (const QString &name : systemInfoPrograms()) {
        // findExecutable searches the executable path; a name that is not found gives an empty
        // string and the next name is tried.
        const QString program = QStandardPaths::findExecutable(name);
        // A program that is found but fails to start also moves on to the next; the first one that
        // starts ends the search with true.
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return true;
    }
    // Reached only when no program on the list could be started.
    prompt.message(QStringLiteral("Informazioni sul sistema non disponibili in questa fase."));
    return false;
}
