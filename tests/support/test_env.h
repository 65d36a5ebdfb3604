#pragma once

#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>

#include <memory>

namespace lumo {
class AccessToken;
class Preferences;
namespace platform {
class TokenVault;
}
} // namespace lumo

namespace lumo::test {

// A loopback port where nothing listens (it was free a moment ago), for "server unreachable" cases;
// 0 when no port could be probed.
[[nodiscard]] quint16 closedLoopbackPort();

// Gives the test process a private config folder (XDG_CONFIG_HOME) so the preferences file is its
// own. Qt caches the config path on first use, so this must run before anything opens QSettings.
class IsolatedConfig final {
public:
    IsolatedConfig();

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString preferencesFile() const;
    // A store over this config's file, as a (re)started process opens it.
    [[nodiscard]] std::shared_ptr<Preferences> openOwnPreferences() const;
    // The raw text of the preferences file (empty when it doesn't exist).
    [[nodiscard]] QByteArray preferencesText() const;

    // Back to a fresh process: no preferences file, a store opened anew over it, and a new guest
    // token over `vault` (a new fake one when none).
    void resetProcessState(std::shared_ptr<platform::TokenVault> vault = nullptr);

    // The process's store, token and vault as start-up would build them (a restarted process opens
    // the file again and builds a new token over the same vault); replaced by resetProcessState().
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<platform::TokenVault> vault;
    std::shared_ptr<AccessToken> token;

private:
    QTemporaryDir m_dir;
};

} // namespace lumo::test
