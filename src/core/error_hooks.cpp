#include "core/error_hooks.h"

#include "core/build_info.h"
#include "core/async.h"
#include "core/remote_log.h"
#include "platform/stack_trace/stack_trace.h"

#include <QCoreApplication>
#include <QThread>

namespace lumo {

namespace {

// Qt's message handler is a plain function pointer with no room for state, so it finds the
// installed hooks here. Set only while some ErrorHooks is installed.
const ErrorHooks *g_installedHooks = nullptr;

// Records from these would describe the upload itself (or the start-up guard, which is local only).
bool isFilteredCategory(const char *category)
{
    if (category == nullptr) {
        return false;
    }
    const QLatin1StringView name(category);
    return name.startsWith(QLatin1StringView("qt.network")) || name.startsWith(QLatin1StringView("lumo.network")) ||
           name.startsWith(QLatin1StringView("lumo.bootstrap"));
}

void sendFrameworkError(RemoteLog &log, const QString &message, const QString &library)
{
    Json context = Json::object();
    context["library"] = library.isEmpty() ? Json(nullptr) : Json(toUtf8(library));
    context["qtError"] = true;
    log.post(QStringLiteral("error"), message, std::move(context));
}

} // namespace

void ErrorHooks::onFrameworkError(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A report raised while we are reporting (an upload warning, say) must not loop back in.
    thread_local bool reporting = false;
    const ErrorHooks *hooks = g_installedHooks;
    if (hooks == nullptr) {
        return;
    }
    if (const QtMessageHandler previous = hooks->m_previous) {
        previous(type, context, message);
    }
    if (reporting || type != QtCriticalMsg || isFilteredCategory(context.category)) {
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    reporting = true;
    const QString library = QString::fromUtf8(context.category);
    if (QThread::currentThread() == app->thread()) {
        sendFrameworkError(*hooks->m_log, message, library);
    } else {
        // Uploads live on the GUI thread; reports from worker threads are handed over, with the log
        // itself, which the hooks may no longer hold by then.
        QMetaObject::invokeMethod(
            app, [log = hooks->m_log, message, library] { sendFrameworkError(*log, message, library); },
            Qt::QueuedConnection);
    }
    reporting = false;
}

QString makeAppVersionText(const QString &version, const QString &buildNumber)
{
    const QString v = version.trimmed();
    const QString b = buildNumber.trimmed();
    if (v.isEmpty() || b.isEmpty()) {
        return QStringLiteral("unknown");
    }
    return v + QLatin1Char('+') + b;
}

ErrorHooks::ErrorHooks(std::shared_ptr<RemoteLog> log) : m_log(std::move(log))
{
    Q_ASSERT(m_log);
}

ErrorHooks::~ErrorHooks()
{
    if (!m_installed) {
        return;
    }
    qInstallMessageHandler(m_previous);
    g_installedHooks = nullptr;
    m_log->setAppVersionText(std::nullopt);
}

QCoro::Task<> ErrorHooks::install()
{
    if (m_installed || g_installedHooks != nullptr) {
        co_return;
    }
    m_installed = true;
    m_log->setAppVersionText(
        makeAppVersionText(QString::fromUtf8(build::kAppVersion), QString::fromUtf8(build::kBuildNumber)));
    // Set before the handler goes in: it reads the previous handler from here.
    g_installedHooks = this;
    m_previous = qInstallMessageHandler(&ErrorHooks::onFrameworkError);
    co_return;
}

void ErrorHooks::handleEscapedException(std::exception_ptr error) const
{
    const QString text = describeException(error);
    const QString stack = QString::fromStdString(platform::currentStackTrace());
    if (m_installed) {
        Json context = Json::object();
        context["zoneError"] = true;
        m_log->post(QStringLiteral("error"), text, std::move(context), stack);
    }
    // The hook answers "not handled": the local report still takes place.
    reportUncaughtError(text, stack);
}

} // namespace lumo
