#include "support/test_env.h"

#include "core/access_token.h"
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
    : vault(std::make_shared<platform::FakeTokenVault>()), token(std::make_shared<AccessToken>(vault))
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

void IsolatedConfig::resetProcessState(std::shared_ptr<platform::TokenVault> tokenVault)
{
    closePreferencesForTesting();
    QFile::remove(preferencesFile());
    vault = tokenVault ? std::move(tokenVault) : std::make_shared<platform::FakeTokenVault>();
    token = std::make_shared<AccessToken>(vault);
}

} // namespace lumo::test
