/*
 * Drives an application under test by text commands, over the child process's standard input and
 * output or over a local socket once one is attached. start writes the settings the child will
 * read and launches it; attach switches the channel. command sends one tagged line and reads
 * m_output, which waitForOutput fills, until the matching answer, the deadline or the end of the
 * channel. The waiting helpers are built on command, and stop closes whichever channels are open.
 */
#include "support/app_driver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include <algorithm>

namespace lumo::test {

AppDriver::AppDriver(QString role, QString executable, Waiting waiting, int commandTimeoutMs)
    : m_role(std::move(role)), m_executable(std::move(executable)), m_waiting(waiting),
      m_commandTimeoutMs(commandTimeoutMs)
{
}

AppDriver::~AppDriver()
{
    // Runs while the members still exist, so the child is ended before m_process and m_config are
    // destroyed.
    stop();
}

bool AppDriver::start(const QString &display, const QString &baseUrl, QString *error)
{
    {
        // The inner block matters: QSettings writes its file at the latest when it is destroyed,
        // which must happen before the child starts and reads it.
        QSettings settings(m_config.path() + QStringLiteral("/Lumo/LumoDesktop.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("lumo_api_base_url"), baseUrl);
    }
    // Downloads and Videos of this instance alone, where the desktop's user directories say.
    QFile userDirs(m_config.path() + QStringLiteral("/user-dirs.dirs"));
    if (!userDirs.open(QIODevice::WriteOnly) ||
        userDirs.write(QStringLiteral("XDG_DOWNLOAD_DIR=\"%1\"\nXDG_VIDEOS_DIR=\"%2\"\n")
                           .arg(downloadsPath(), videosPath())
                           .toUtf8()) < 0) {
        *error = m_role + QStringLiteral(": can't write the user directories: ") + userDirs.errorString();
        return false;
    }
    // Flushes the buffered text to disk before the child is launched.
    userDirs.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With an empty display the child keeps the DISPLAY inherited from this process.
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    // Inserted last, so an extra entry replaces a value set above or inherited, DISPLAY and
    // XDG_CONFIG_HOME included.
    for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    m_process.setProcessEnvironment(environment);
    // A file, not a pipe: a chatty application can never block on a full pipe while the caller waits.
    m_process.setStandardErrorFile(logPath());
    m_process.start(m_executable, {});
    if (!m_process.waitForStarted(5000)) {
        *error = m_role + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

void AppDriver::attach(QLocalSocket *socket)
{
    // From here on commands, output and isRunning use the socket instead of the process. The
    // buffer is emptied because half a line left from the former channel would run into the first
    // answer of the new one.
    m_socket.reset(socket);
    m_output.clear();
}

void AppDriver::waitForOutput(qint64 remainingMs)
{
    // In this mode events of the calling thread keep being handled during the wait; the other
    // branch blocks the thread.
    if (m_waiting == Waiting::eventLoop) {
        QTest::qWait(10);
    } else {
        QIODevice &io = m_socket ? static_cast<QIODevice &>(*m_socket) : m_process;
        // The lower bound keeps 0 or a negative value from reaching Qt, where -1 means no time
        // limit. The upper bound turns a remaining 20000 ms into waits of at most 1000, so command
        // looks at isRunning again in between.
        io.waitForReadyRead(int(std::clamp<qint64>(remainingMs, 1, 1000)));
    }
    m_output += m_socket ? m_socket->readAll() : m_process.readAllStandardOutput();
}

AppDriver::Reply AppDriver::command(const QString &line, int timeoutMs)
{
    if (!isRunning()) {
        return {false, {}, m_role + QStringLiteral(" is not running")};
    }
    QIODevice &io = m_socket ? static_cast<QIODevice &>(*m_socket) : m_process;
    // Tagged, so that a reply to an earlier command that timed out is not taken for this one.
    const QString tag = QStringLiteral("#%1 ").arg(++m_commands);
    io.write((tag + line).toUtf8() + '\n');
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : m_commandTimeoutMs);
    while (true) {
        qsizetype end = 0;
        // Takes only complete lines; a partial one stays in m_output until its end arrives. For
        // "#7 ok {...}" the tag goes first, then the three characters of "ok ", and the rest is
        // parsed as JSON. A payload that is no JSON object gives an empty result.
        while ((end = m_output.indexOf('\n')) >= 0) {
            const QString answer = QString::fromUtf8(m_output.left(end)).trimmed();
            m_output.remove(0, end + 1);
            if (!answer.startsWith(tag)) {
                continue; // a late reply, or the application's own output
            }
            const QString text = answer.mid(tag.size());
            if (text.startsWith(QLatin1String("ok "))) {
                return {true, QJsonDocument::fromJson(text.mid(3).toUtf8()).object(), {}};
            }
            if (text.startsWith(QLatin1String("err "))) {
                return {false, {}, text.mid(4)};
            }
        }
        // Checked after the buffer was searched, so an answer that came with the last read still
        // counts.
        if (deadline.hasExpired() || !isRunning()) {
            return {false, {}, m_role + QStringLiteral(": no answer to ") + line};
        }
        waitForOutput(deadline.remainingTime());
    }
}

AppDriver::Reply AppDriver::poll(const QString &line, const std::function<bool(const QJsonObject &)> &done,
                                 int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    Reply reply;
    do {
        // Sent at least once, even with a timeout of 0. Each command has its own default limit, so
        // the whole poll can last longer than timeoutMs.
        reply = command(line);
        if (reply.ok && done(reply.result)) {
            return reply;
        }
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    // The last command may have succeeded without satisfying done. Its result is then put into the
    // error text, while the error of a failed command is kept.
    reply.ok = false;
    if (reply.error.isEmpty()) {
        reply.error = m_role + QStringLiteral(": ") + line + QStringLiteral(" stayed at ") +
                      QString::fromUtf8(QJsonDocument(reply.result).toJson(QJsonDocument::Compact));
    }
    return reply;
}

AppDriver::Reply AppDriver::clickWhenReady(const QString &name, int timeoutMs)
{
    const int limit = timeoutMs > 0 ? timeoutMs : m_commandTimeoutMs + 5000;
    // The application gets limit as its own time limit and command waits 5000 ms more, so the
    // application can report its timeout itself: 10000 for it means 15000 here.
    Reply shown = command(QStringLiteral("wait-visible %1 %2").arg(name).arg(limit), limit + 5000);
    if (!shown.ok) {
        return shown;
    }
    // The click uses the name from the reply, not the one passed in. A refused click is repeated
    // for about five seconds, and the last refusal is returned.
    const QString found = shown.result.value(QStringLiteral("name")).toString();
    const QDeadlineTimer deadline(5000);
    Reply reply;
    do {
        reply = command(QStringLiteral("click ") + found);
        if (reply.ok) {
            return reply;
        }
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return reply;
}

AppDriver::Reply AppDriver::pressWhenReady(const QString &label, int timeoutMs)
{
    // Unlike in clickWhenReady, timeoutMs is sent as given, with no default for 0, and the press
    // is tried once.
    Reply shown = command(QStringLiteral("wait-button %1 %2").arg(timeoutMs).arg(label), timeoutMs + 5000);
    if (!shown.ok) {
        return shown;
    }
    return command(QStringLiteral("press ") + label);
}

AppDriver::Reply AppDriver::waitSeen(const QString &part, int timeoutMs)
{
    return poll(
        QStringLiteral("seen ") + part,
        [](const QJsonObject &s) { return !s.value(QStringLiteral("texts")).toArray().isEmpty(); }, timeoutMs);
}

AppDriver::Reply AppDriver::waitToast(const QString &text, int timeoutMs)
{
    return poll(
        QStringLiteral("toasts"),
        [text](const QJsonObject &s) {
            const QJsonArray toasts = s.value(QStringLiteral("toasts")).toArray();
            return std::any_of(toasts.begin(), toasts.end(), [&](const QJsonValue &toast) {
                const QJsonObject t = toast.toObject();
                // All three must hold for the same toast, and a missing flag counts as false.
                return t.value(QStringLiteral("text")).toString() == text &&
                       t.value(QStringLiteral("insideWindow")).toBool() &&
                       t.value(QStringLiteral("windowVisible")).toBool();
            });
        },
        timeoutMs);
}

QByteArray AppDriver::log() const
{
    QFile file(logPath());
    // Empty also when the file can't be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AppDriver::isRunning() const
{
    return m_socket ? m_socket->state() == QLocalSocket::ConnectedState : m_process.state() == QProcess::Running;
}

void AppDriver::stop()
{
    if (m_socket) {
        // The window's driver ends with its command line.
        m_socket->disconnectFromServer();
        m_socket.reset();
    }
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Closing the child's standard input is the request to end. A child that ignores it for five
    // seconds is killed, so stop can take about ten. A second call finds nothing open and returns
    // early.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace lumo::test
