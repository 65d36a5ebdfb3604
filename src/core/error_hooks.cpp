#include "core/error_hooks.h"

#include "core/build_info.h"
#include "core/async.h"
#include "core/remote_log.h"
#include "platform/stack_trace/stack_trace.h"

#include <QCoreApplication>
#include <QThread>

namespace lumo {

namespace {

// Qt's message handler is a plain function: it finds the installed hooks' previous handler here.
// Set only while some ErrorHooks is installed.
QtMessageHandler g_previousHandler = nullptr;
bool g_hooksInstalled = false;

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

void sendFrameworkError(const QString &message, const QString &library)
{
    Json context = Json::object();
    context["library"] = library.isEmpty() ? Json(nullptr) : Json(toUtf8(library));
    context["qtError"] = true;
    spawn(sendClientLog(QStringLiteral("error"), message, std::move(context)));
}

void onFrameworkError(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A report raised while we are reporting (an upload warning, say) must not loop back in.
    thread_local bool reporting = false;
    if (const QtMessageHandler previous = g_previousHandler) {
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
        sendFrameworkError(message, library);
    } else {
        // Uploads live on the GUI thread; reports from worker threads are handed over.
        QMetaObject::invokeMethod(
            app, [message, library] { sendFrameworkError(message, library); }, Qt::QueuedConnection);
    }
    reporting = false;
}

} // namespace

QString makeAppVersionText(const QString &version, const QString &buildNumber)
{
    const QString v = version.trimmed();
    const QString b = buildNumber.trimmed();
    if (v.isEmpty() || b.isEmpty()) {
        return QStringLiteral("unknown");
    }
    return v + QLatin1Char('+') + b;
}

ErrorHooks::~ErrorHooks()
{
    if (!m_installed) {
        return;
    }
    qInstallMessageHandler(m_previous);
    g_previousHandler = nullptr;
    g_hooksInstalled = false;
    setAppVersionText(std::nullopt);
}

QCoro::Task<> ErrorHooks::install()
{
    if (m_installed || g_hooksInstalled) {
        co_return;
    }
    m_installed = true;
    g_hooksInstalled = true;
    setAppVersionText(
        makeAppVersionText(QString::fromUtf8(build::kAppVersion), QString::fromUtf8(build::kBuildNumber)));
    m_previous = qInstallMessageHandler(&onFrameworkError);
    g_previousHandler = m_previous;
    co_return;
}

void ErrorHooks::handleEscapedException(std::exception_ptr error) const
{
    const QString text = describeException(error);
    const QString stack = QString::fromStdString(platform::currentStackTrace());
    if (m_installed) {
        Json context = Json::object();
        context["zoneError"] = true;
        spawn(sendClientLog(QStringLiteral("error"), text, std::move(context), stack));
    }
    // The hook answers "not handled": the guard's own reporting still takes place.
    reportUncaughtError(text, stack);
}

} // namespace lumo
