#pragma once

#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>

#include <memory>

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
    // The raw text of the preferences file (empty when it doesn't exist).
    [[nodiscard]] QByteArray preferencesText() const;

    // Back to a fresh process: no preferences file, store not open, guest, fake token vault.
    void resetProcessState();

private:
    QTemporaryDir m_dir;
};

} // namespace lumo::test
