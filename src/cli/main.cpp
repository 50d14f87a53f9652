#include "cli/Handlers.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TEVO7"));
    QCoreApplication::setOrganizationName(QStringLiteral("TEVO7"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVO7_VERSION));
    return runCtl(QCoreApplication::arguments().mid(1));
}
