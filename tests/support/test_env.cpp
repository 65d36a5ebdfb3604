#include "support/test_env.h"

#include "core/access_token.h"
#include "core/api_client.h"
#include "core/preferences.h"
#include "platform/token_vault/fake/fake_token_vault.h"

#include <QFile>
#include <QTcpServer>

namespace lumo::test {

quint16 closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

IsolatedConfig::IsolatedConfig()
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
}

QString IsolatedConfig::preferencesFile() const
{
    return m_dir.path() + QStringLiteral("/Lumo/LumoDesktop.ini");
}

QByteArray IsolatedConfig::preferencesText() const
{
    QFile file(preferencesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void IsolatedConfig::resetProcessState()
{
    closePreferencesForTesting();
    QFile::remove(preferencesFile());
    resetAccessTokenForTesting();
    setTokenVault(std::make_unique<platform::FakeTokenVault>());
    setBuildTimeBaseUrlForTesting(std::nullopt);
}

} // namespace lumo::test
