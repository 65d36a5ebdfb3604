#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace lumo {

// Raised by a sign-in client that has no implementation on this desktop.
class UnimplementedError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The external (Google) sign-in client: initialise once, authenticate interactively. Failures are
// exceptions; AccountStore turns them into a LoginResult.
class ExternalSignInClient {
public:
    virtual ~ExternalSignInClient() = default;

    virtual QCoro::Task<> initialize() = 0;
    // The provider's credential for the account (no backend exchange exists for it yet).
    virtual QCoro::Task<QString> authenticate() = 0;
};

// The desktop has no provider: every call fails with UnimplementedError.
[[nodiscard]] std::unique_ptr<ExternalSignInClient> createDesktopExternalSignIn();

// The name of an error's type as the user sees it after "Google girisi basarisiz: ".
[[nodiscard]] QString failureTypeName(std::exception_ptr error);

} // namespace lumo
