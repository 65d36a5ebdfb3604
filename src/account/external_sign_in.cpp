/*
 * Supplies a sign-in client whose two operations both fail through their task, and turns a caught
 * error into a short type name.
 */
#include "account/external_sign_in.h"

#include "core/async.h"

namespace lumo {

namespace {

class DesktopExternalSignIn final : public ExternalSignInClient {
public:
    QCoro::Task<> initialize() override
    {
        throw UnimplementedError("external sign-in is not implemented on the desktop");
        // Never reached, but the keyword makes this a coroutine: the exception is kept in the task
        // and surfaces at co_await. Without it the call itself would throw.
        co_return;
    }
    QCoro::Task<QString> authenticate() override
    {
        throw UnimplementedError("external sign-in is not implemented on the desktop");
        co_return QString();
    }
};

} // namespace

std::unique_ptr<ExternalSignInClient> createDesktopExternalSignIn()
{
    return std::make_unique<DesktopExternalSignIn>();
}

// The handlers run from the most derived type to the least: UnimplementedError is also a
// std::exception and would be named "Exception" if that handler came first. `error` must not be
// null.
QString failureTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UnimplementedError &) {
        return QStringLiteral("UnimplementedError");
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Error");
    }
}

} // namespace lumo
