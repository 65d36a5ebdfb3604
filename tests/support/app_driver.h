#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lumo::test {

// One real application with the line-command driver, steered over its stdin, one tagged reply line
// per command; or a detached window it started, steered over the local socket it connected to. Its
// config, downloads, videos and log live in a folder of its own.
class AppDriver {
public:
    struct Reply {
        bool ok = false;
        QJsonObject result;
        QString error;
    };

    // While a reply is awaited: only the application's output is read, or the caller's own event
    // loop runs too (for callers whose peers live in their process).
    enum class Waiting { blocking, eventLoop };

    AppDriver(QString role, QString executable, Waiting waiting = Waiting::blocking, int commandTimeoutMs = 10000);
    AppDriver(const AppDriver &) = delete;
    AppDriver &operator=(const AppDriver &) = delete;
    virtual ~AppDriver();

    // `display` empty: the one this process has.
    [[nodiscard]] bool start(const QString &display, const QString &baseUrl, QString *error);
    void setExtraEnvironment(const QString &name, const QString &value) { m_extraEnvironment.insert(name, value); }
    // Steers a detached window over the connection it opened.
    void attach(QLocalSocket *socket);

    // A timeout of 0 is the driver's own.
    Reply command(const QString &line, int timeoutMs = 0);
    // Asks `line` again every 100 ms until `done` holds for its result; the last result either way.
    Reply poll(const QString &line, const std::function<bool(const QJsonObject &)> &done, int timeoutMs);
    // Clicks as soon as the widget is shown and enabled; 0 waits 5 s longer than a command.
    Reply clickWhenReady(const QString &name, int timeoutMs = 0);
    // Presses the one button with this accessible name as soon as it is shown and enabled.
    Reply pressWhenReady(const QString &label, int timeoutMs = 15000);
    // Until a painted text containing `part` was seen.
    Reply waitSeen(const QString &part, int timeoutMs = 20000);
    // A toast with this text on screen in a shown window, now or within the time-out.
    Reply waitToast(const QString &text, int timeoutMs = 5000);

    [[nodiscard]] QString downloadsPath() const { return m_config.path() + QStringLiteral("/Downloads"); }
    [[nodiscard]] QString videosPath() const { return m_config.path() + QStringLiteral("/Videos"); }
    [[nodiscard]] QByteArray log() const;
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] const QString &role() const { return m_role; }
    [[nodiscard]] bool isRunning() const;
    // Closing stdin ends the driver; an application that hangs is killed.
    void stop();

private:
    [[nodiscard]] QString logPath() const { return m_config.path() + QStringLiteral("/peer.log"); }
    void waitForOutput(qint64 remainingMs);

    QString m_role;
    QString m_executable;
    Waiting m_waiting;
    int m_commandTimeoutMs;
    QTemporaryDir m_config;
    QProcess m_process;
    std::unique_ptr<QLocalSocket> m_socket;
    QHash<QString, QString> m_extraEnvironment;
    QByteArray m_output;
    int m_commands = 0; // tags the commands
};

} // namespace lumo::test
