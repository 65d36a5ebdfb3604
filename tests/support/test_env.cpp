/*
 * Gives a test its own preferences file, vault and token, and finds a port that nothing listens
 * on. The constructor moves XDG_CONFIG_HOME to a temporary folder, opens a store on an explicit
 * path in it and builds the token over both. resetProcessState() builds these objects anew, so
 * pointers a test copied earlier still refer to the old ones.
 */
#include "support/test_env.h"

#include "core/access_token.h"
#include "core/preferences.h"
#include "platform/token_vault/fake/fake_token_vault.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>

namespace lumo::test {

quint16 closedLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which is read back before the probe closes.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

IsolatedConfig::IsolatedConfig() : vault(std::make_shared<platform::FakeTokenVault>())
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    preferences = openOwnPreferences();
    token = std::make_shared<AccessToken>(vault, preferences);
}

std::shared_ptr<Preferences> IsolatedConfig::openOwnPreferences() const
{
    // By its path: opening the default file here would fix Qt's config folder before a second
    // isolated config in the same test could move it.
    return std::make_shared<Preferences>(std::make_unique<QSettings>(preferencesFile(), QSettings::IniFormat));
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
    QFile::remove(preferencesFile());
    preferences = openOwnPreferences();
    vault = tokenVault ? std::move(tokenVault) : std::make_shared<platform::FakeTokenVault>();
    // Built last, because it takes the vault and store chosen just above.
    token = std::make_shared<AccessToken>(vault, preferences);
}

} // namespace lumo::test
