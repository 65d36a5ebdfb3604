#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace lumo::test {

// A coturn relay on a free port of 127.0.0.1 for the length of a test, with one long-term user
// ("lumo" / "relay-secret") and relay ports on loopback. Its verbose log is kept to see what the
// relay did: allocations over UDP or TCP, their deletion. Tests skip when coturn isn't installed.
class TurnServer final {
public:
    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer &) = delete;
    TurnServer &operator=(const TurnServer &) = delete;

    [[nodiscard]] static bool installed();
    // False (and errorString()) when it did not come up within a few seconds.
    [[nodiscard]] bool start();
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] int port() const { return m_port; }
    static constexpr const char *kUser = "lumo";
    static constexpr const char *kPassword = "relay-secret";

    // "turn:127.0.0.1:<port>" with "?transport=..." when given.
    [[nodiscard]] QString url(const QString &transport = {}) const;
    // The log lines so far.
    [[nodiscard]] QStringList log();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QByteArray m_output;
    QString m_error;
    int m_port = 0;
};

} // namespace lumo::test
