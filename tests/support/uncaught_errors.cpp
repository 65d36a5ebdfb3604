/*
 * Takes over Qt's message handler and sorts messages into bootstrap crash reports, which are
 * stored, and the rest, which go to the previous handler. The constructor publishes the object in
 * g_active before installing the handler, so handle() can find it from the first message on.
 */
#include "support/uncaught_errors.h"

#include <QLatin1StringView>

namespace lumo::test {

namespace {

// Qt's handler is a plain function: it finds the collecting object here.
UncaughtErrors *g_active = nullptr;

const QLatin1StringView kPrefix("Lumo bootstrap crashed");
const QLatin1StringView kErrorMark("| error: ");
const QLatin1StringView kStackMark(" | stack:");

} // namespace

UncaughtErrors::UncaughtErrors()
{
    Q_ASSERT(g_active == nullptr);
    g_active = this;
    m_previous = qInstallMessageHandler(&UncaughtErrors::handle);
}

UncaughtErrors::~UncaughtErrors()
{
    // The old handler returns before g_active is cleared; the other way round, a message in
    // between would be dropped.
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

void UncaughtErrors::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    UncaughtErrors *self = g_active;
    if (self == nullptr) {
        return;
    }
    const bool isReport = type == QtCriticalMsg && context.category != nullptr &&
                          QLatin1StringView(context.category) == QLatin1StringView("lumo.bootstrap") &&
                          message.startsWith(kPrefix);
    if (!isReport) {
        if (self->m_previous != nullptr) {
            self->m_previous(type, context, message);
        }
        return;
    }
    const qsizetype start = message.indexOf(kErrorMark);
    // The last mark is taken because the error text may contain the same words. "| error: boom |
    // stack: ..." yields "boom".
    const qsizetype end = message.lastIndexOf(kStackMark);
    if (start < 0 || end < start) {
        self->m_errors.append(message);
        return;
    }
    const qsizetype from = start + kErrorMark.size();
    self->m_errors.append(message.mid(from, end - from));
}

} // namespace lumo::test
