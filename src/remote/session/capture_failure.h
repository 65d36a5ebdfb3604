#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace lumo {

// Why listing the screens and windows, or capturing one, did not work.
enum class CaptureFailure {
    noSourceChosen,
    sourceNotFound,
    capturerClosed,
    listingFailed,
    captureFailed,
};

// What the desktop capturer throws. `detail` is the platform backend's own text when it gave one;
// what() is that text or the failure's usual words, for logs.
class CaptureError final : public std::runtime_error {
public:
    explicit CaptureError(CaptureFailure failure, const std::string &detail = {});

    [[nodiscard]] CaptureFailure failure() const { return m_failure; }
    [[nodiscard]] QString detail() const { return m_detail; }

private:
    CaptureFailure m_failure;
    QString m_detail;
};

} // namespace lumo
