#include "ToolFixture.h"

#include "app/MainWindow.h"
#include "app/Tevo7Application.h"
#include "platform/QtSettingsStore.h"

#include <QDir>
#include <QTest>

namespace {
QString simulatorDir(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("sim"));
    return dir.filePath(QStringLiteral("sim"));
}
} // namespace

ToolFixture::ToolFixture()
    : m_sim(simulatorDir(m_dir))
{ }

ToolFixture::~ToolFixture()
{
    if (m_app)
        closeTool();
    m_app.reset();
    m_sim.stop();
}

QString ToolFixture::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("TEVO7.conf"));
}

bool ToolFixture::start(const QMap<QString, QString> &settings)
{
    QString error;
    if (!m_sim.start(&error)) {
        qWarning("simulator: %s", qPrintable(error));
        return false;
    }
    m_settings = std::make_unique<QtSettingsStore>(settingsFile());
    m_settings->setValue(QStringLiteral("Ports"), QStringLiteral("COM1"), m_sim.boardLinkPath());
    m_settings->setValue(QStringLiteral("Ports"), QStringLiteral("COM4"), m_sim.receiverLinkPath());
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString group = it.key().section(QLatin1Char('/'), 0, 0);
        const QString key = it.key().section(QLatin1Char('/'), 1);
        QString value = it.value();
        value.replace(QLatin1String(boardPath), m_sim.boardLinkPath());
        m_settings->setValue(group, key, value);
    }
    m_app = std::make_unique<Tevo7Application>(*m_settings);
    if (m_ports)
        m_app->setPortEnumerator(*m_ports);
    m_app->start();
    return true;
}

void ToolFixture::closeTool()
{
    if (!m_app)
        return;
    m_app->mainWindow().close();
    m_settings->sync();
}

bool ToolFixture::waitForReceiverPolls(int count, int timeoutMs)
{
    const int until = m_app->pollCount() + count;
    return QTest::qWaitFor([this, until] { return m_app->pollCount() >= until; }, timeoutMs);
}
