#include "AdminPanel.h"

#include "BoardAdministration.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

AdminPanel::AdminPanel(BoardAdministration &administration, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("adminPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QGroupBox(QStringLiteral("AMMINISTRAZIONE TEVO7"), this);
    group->setObjectName(QStringLiteral("frmAdmin"));
    auto *buttons = new QVBoxLayout(group);
    auto add = [&](const char *name, const QString &caption, auto operation) {
        auto *b = new QPushButton(caption, group);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(true); // Enter presses the focused button
        connect(b, &QPushButton::clicked, this,
            [&administration, operation] { (administration.*operation)(); });
        buttons->addWidget(b);
    };
    add("cmdSetAddr", QStringLiteral("Set Address"), &BoardAdministration::setBoardAddress);
    add("cmdReset", QStringLiteral("Reset TEVO7"), &BoardAdministration::resetBoard);
    add("cmdMode", QStringLiteral("Mode Configuration"), &BoardAdministration::configureBoardMode);
    add("cmdProductionTest", QStringLiteral("Production Test"),
        &BoardAdministration::runProductionTest);
    buttons->addStretch();
    layout->addWidget(group);
}
