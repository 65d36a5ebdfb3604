/*
 * Fetches an installer into a new temporary folder, has the shell verify its signature and then
 * starts it. downloadAndStart() runs these steps as one coroutine; a step that fails ends it with
 * an InstallerOutcome, and the folder is then deleted by its QTemporaryDir. Both download() and
 * isTrusted() suspend while the event loop runs, so the launcher can be destroyed in between; a
 * liveness token taken before the first wait tells the resumed coroutine whether members may still
 * be used. Verification has to stay between download and start, because start() doesn't check the
 * file itself.
 */
#include "portal/http_installer_launcher.h"

#include "platform/installer/installer_shell.h"
#include "portal/installer_files.h"
#include "portal/installer_pins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcInstaller, "lumo.portal.installer")

namespace {

// Deletes a reply through the event loop. The coroutine that owns the reply can end while the
// reply is still delivering its finished signal, and a QObject must not be destroyed inside its
// own signal.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object != nullptr) {
            object->deleteLater();
        }
    }
};

// Qt keeps paths with forward slashes; the shell gets them with the platform's separators, as
// UTF-8.
[[nodiscard]] std::string native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

[[nodiscard]] QString describe(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

// Needs a live QCoreApplication, which supplies the path and process id that the install script
// later waits for and restarts.
HttpInstallerLauncher::HttpInstallerLauncher(std::shared_ptr<platform::InstallerShell> shell, Limits limits)
    : HttpInstallerLauncher(std::move(shell), limits,
                            Self{QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid()},
                            QDir::tempPath())
{
}

HttpInstallerLauncher::HttpInstallerLauncher(std::shared_ptr<platform::InstallerShell> shell, Limits limits, Self self,
                                             QString tempRoot)
    : m_shell(std::move(shell)), m_limits(limits), m_self(std::move(self)), m_tempRoot(std::move(tempRoot)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // Installers are big and fetched once: nothing to gain from a cache or cookies.
    m_network->setCookieJar(nullptr);
}

HttpInstallerLauncher::~HttpInstallerLauncher()
{
    // A download in flight resumes from abort() below; it must find its owner gone first.
    m_liveness.invalidate();
    // Replies are children of the manager that made them, so this finds the downloads in flight.
    // The list is a copy: abort() can resume and finish a coroutine right inside the loop.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

bool HttpInstallerLauncher::canLaunchInstallers() const
{
    return m_shell->canStartInstallers();
}

// The arguments are taken by value because the coroutine outlives the caller's expression;
// references could dangle after the first wait.
QCoro::Task<InstallerOutcome> HttpInstallerLauncher::downloadAndStart(QUrl url, StillWanted stillWanted)
{
    if (!m_shell->canStartInstallers()) {
        qCInfo(lcInstaller) << "[Installer] this system starts no installers";
        co_return InstallerOutcome::unsupportedType;
    }
    // Tested before anything is requested or created on disk. Redirect targets go through the same
    // test in download().
    if (!isAcceptedInstallerUrl(url)) {
        qCWarning(lcInstaller) << "[Installer] refused download address" << describe(url);
        co_return InstallerOutcome::downloadFailed;
    }
    // A fresh folder only this user can enter: a fixed name in the shared temp folder could be made
    // in advance by someone else, with a file of their choosing waiting in it.
    auto folder = std::make_unique<QTemporaryDir>(m_tempRoot + QStringLiteral("/lumo-update-XXXXXX"));
    if (!folder->isValid()) {
        qCWarning(lcInstaller) << "[Installer] no private download folder:" << folder->errorString();
        co_return InstallerOutcome::downloadFailed;
    }
    // Only the extension comes from the URL, so the address can't choose where in the file system
    // the download lands.
    const QString installer = folder->filePath(installerFileName(url));

    const auto alive = m_liveness.token();
    const Download result = co_await download(url, installer);
    // From here a dead token means `this` is gone: only locals may be touched. The folder is a
    // local, so it is still cleaned up.
    if (!alive) {
        co_return InstallerOutcome::downloadFailed;
    }
    // Timeout, excess size and other failures become one outcome for the caller; download() has
    // already logged which it was.
    if (result != Download::complete) {
        co_return InstallerOutcome::downloadFailed;
    }

    const bool trusted = co_await isTrusted(installer);
    // The signature check suspends as well, so the token has to be asked again before m_shell is
    // used below.
    if (!alive) {
        co_return InstallerOutcome::downloadFailed;
    }
    if (!trusted) {
        co_return InstallerOutcome::notVerified;
    }
    // The download may outlast the window that asked for it: then nothing is started.
    if (stillWanted && !stillWanted()) {
        qCInfo(lcInstaller) << "[Installer] downloaded, but no longer wanted; not started";
        co_return InstallerOutcome::abandoned;
    }

    const QString urlText = url.toString();
    if (!isMsiInstallerUrl(urlText) && !isExeInstallerUrl(urlText)) {
        if (!m_shell->openWithDefaultApplication(native(installer))) {
            qCWarning(lcInstaller) << "[Installer] no application opens" << installerFileName(url);
            co_return InstallerOutcome::unsupportedType;
        }
    } else if (!start(url, folder->path(), installer)) {
        co_return InstallerOutcome::downloadFailed;
    }
    // What was started reads these files after this process has ended.
    folder->setAutoRemove(false);
    qCInfo(lcInstaller) << "[Installer] started" << installerFileName(url);
    co_return InstallerOutcome::started;
}

QCoro::Task<HttpInstallerLauncher::Download> HttpInstallerLauncher::download(QUrl url, QString path)
{
    QFile file(path);
    // NewOnly makes the open fail if the file already exists, instead of overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(lcInstaller) << "[Installer] cannot write the installer:" << file.errorString();
        co_return Download::failed;
    }

    QNetworkRequest request(url);
    // Each hop is checked like the first address; a handful is plenty for a download mirror.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    const std::unique_ptr<QNetworkReply, DeleteLater> owned(m_network->get(request));
    // Turns null if the reply is deleted elsewhere, which is why the code after the wait tests it
    // before each use.
    const QPointer<QNetworkReply> reply(owned.get());
    // Serves as both state and result: `complete` means that nothing has gone wrong so far.
    Download failure = Download::complete;
    qint64 received = 0;
    const Limits limits = m_limits;
    // Aborted from the event loop, not from inside the reply's own signal: the abort finishes the
    // reply, which resumes and ends this coroutine while the signal is still being delivered.
    const auto stop = [&](Download why) {
        // The first reason wins. The abort makes the reply end with an error of its own, which
        // must not turn `tooLarge` or `timedOut` into `failed`.
        if (failure == Download::complete) {
            failure = why;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };

    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.inactivityTimeout);
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(Download::timedOut); });
    // Under the user-verified policy the reply holds at each redirect until redirectAllowed() is
    // emitted, so a refused target is never requested.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &target) {
        if (isAcceptedInstallerUrl(target)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            qCWarning(lcInstaller) << "[Installer] refused redirect to" << describe(target);
            stop(Download::failed);
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Ends an oversized download early when the server declares its length. The header may be
        // missing or wrong, so the bytes are counted below too.
        if (length.isValid() && length.toLongLong() > limits.maxBytes) {
            stop(Download::tooLarge);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray chunk = reply->readAll();
        // The abort is only queued, so more data can arrive after a stop. It is read and dropped,
        // and the file stops growing.
        if (failure != Download::complete) {
            return;
        }
        // Each chunk restarts the wait: with 60 s, a chunk arriving at second 50 moves the
        // deadline to second 110.
        idle.start();
        received += chunk.size();
        // Checked before writing, and the limit itself is allowed: with maxBytes at 100, chunks of
        // 60 and 40 pass, while one more byte makes 101 and is never written.
        if (received > limits.maxBytes) {
            stop(Download::tooLarge);
        } else if (file.write(chunk) != chunk.size()) {
            stop(Download::failed);
        }
    });
    // Started before the first byte, so a server that accepts the connection but never answers
    // times out too.
    idle.start();

    co_await reply.data();

    // The lambdas above point into this frame: nothing may call them once it is gone.
    if (reply) {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
    }
    idle.stop();
    if (failure == Download::complete && reply) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply without an HTTP status yields 0 here and counts as failed, as does anything
        // outside 200 to 299.
        if (reply->error() != QNetworkReply::NoError || status.toInt() < 200 || status.toInt() > 299) {
            failure = Download::failed;
        }
    }
    // QFile buffers writes, so a full disk may show up only when the buffer is flushed.
    if (failure == Download::complete && !file.flush()) {
        failure = Download::failed;
    }
    // Closed before the result is returned, so the verification and the started program don't meet
    // a handle still open for writing.
    file.close();
    switch (failure) {
    case Download::complete:
        qCInfo(lcInstaller) << "[Installer] downloaded" << received << "bytes from" << describe(url);
        break;
    case Download::timedOut:
        qCWarning(lcInstaller) << "[Installer] download stalled:" << describe(url);
        break;
    case Download::tooLarge:
        qCWarning(lcInstaller) << "[Installer] download larger than" << limits.maxBytes << "bytes:" << describe(url);
        break;
    case Download::failed:
        qCWarning(lcInstaller) << "[Installer] download failed:" << (reply ? reply->errorString() : QString())
                               << describe(url);
        break;
    }
    co_return failure;
}

// Runs the shell's check on a worker thread and suspends until it reports. The verdict starts as
// `invalid`, so only an explicit `trusted` gives true.
QCoro::Task<bool> HttpInstallerLauncher::isTrusted(QString path)
{
    // WinVerifyTrust hashes the whole file and may fetch revocation lists: not on the GUI thread. The
    // worker reports through a queued timer start, which cannot run before this coroutine waits.
    auto verdict = std::make_shared<platform::SignatureVerdict>(platform::SignatureVerdict::invalid);
    const auto done = std::make_unique<QTimer>();
    done->setSingleShot(true);
    QTimer *notifier = done.get();
    // The worker holds its own shared pointers and a copy of the path and uses no member, so the
    // launcher may be destroyed while the check runs.
    const std::unique_ptr<QThread> worker(QThread::create([shell = m_shell, file = native(path), verdict, notifier] {
        *verdict = shell->verifySignature(file);
        // Posted after the verdict is written. The zero-length timer then fires in the thread that
        // waits for it, which resumes the coroutine there.
        QMetaObject::invokeMethod(notifier, "start", Qt::QueuedConnection, Q_ARG(int, 0));
    }));
    worker->start();
    co_await qCoro(notifier, &QTimer::timeout);
    // The thread may still be returning from its function after posting, and destroying a running
    // QThread aborts the program.
    worker->wait();

    switch (*verdict) {
    case platform::SignatureVerdict::trusted:
        co_return true;
    case platform::SignatureVerdict::publisherNotPinned:
        qCWarning(lcInstaller) << "[Installer] signed by a publisher that is not pinned; not started";
        break;
    case platform::SignatureVerdict::invalid:
        qCWarning(lcInstaller) << "[Installer] no valid signature; not started";
        break;
    }
    co_return false;
}

// Expects an MSI or EXE address, as the caller has sorted out other kinds; whatever isn't an EXE
// is therefore treated as an MSI.
bool HttpInstallerLauncher::start(const QUrl &url, const QString &folder, const QString &installer)
{
    if (isExeInstallerUrl(url.toString())) {
        return m_shell->startProcess(native(installer), {}, false);
    }
    // Script and log sit beside the installer, so keeping that one folder keeps all that the
    // script needs once this process has ended.
    const MsiInstallPaths paths{
        QDir(folder).filePath(QString::fromLatin1(kMsiInstallScriptName)),
        installer,
        QDir(folder).filePath(QString::fromLatin1(kMsiInstallLogName)),
        m_self.executablePath,
        m_self.processId,
    };
    QFile script(paths.script);
    const QByteArray text = msiInstallScript();
    // The chain stops at the first failure, so a script that is only partly written is never run.
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly) || script.write(text) != text.size() ||
        !script.flush()) {
        qCWarning(lcInstaller) << "[Installer] cannot write the install script:" << script.errorString();
        return false;
    }
    script.close();
    const std::string powerShell = m_shell->powerShellPath();
    // An empty path means that no PowerShell was found; the installation then fails here without a
    // process being started.
    if (powerShell.empty() || !m_shell->startProcess(powerShell, msiInstallArguments(paths), true)) {
        qCWarning(lcInstaller) << "[Installer] cannot start the install script";
        return false;
    }
    return true;
}

// The two-argument constructor fills in this process and the system's temporary folder. The
// default limits are 60 s without data and 2^30 bytes (1 GiB).
std::unique_ptr<InstallerLauncher> createSystemInstallerLauncher()
{
    return std::make_unique<HttpInstallerLauncher>(
        platform::createSystemInstallerShell(platform::parseThumbprintList(build::kInstallerPublisherThumbprints)),
        HttpInstallerLauncher::Limits{});
}

} // namespace lumo
