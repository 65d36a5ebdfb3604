#pragma once

#include "platform/capture/capture_backend.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

// A scriptable desktop for tests. Thread-safe: the capturer calls it from a worker thread.
// Thumbnails are solid pictures whose colour the test chooses, so a view can be checked for the
// picture that belongs to its own source; captures use videotestsrc.
class FakeCaptureBackend final : public CaptureBackend {
public:
    // Replaces the listed targets of the target's kind (by id) or adds it.
    void setTarget(const CaptureTarget &target, std::uint32_t thumbnailRgb = 0x336699);
    void removeTarget(const std::string &id);
    void setThumbnailColour(const std::string &id, std::uint32_t rgb);
    // The next listings of `kind` fail with this text until cleared with std::nullopt.
    void setListError(CaptureKind kind, std::optional<std::string> error);
    [[nodiscard]] int listCalls(CaptureKind kind) const;

    std::vector<CaptureTarget> listTargets(CaptureKind kind) override;
    CaptureImage grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight) override;
    // "videotestsrc is-live=true pattern=smpte"; throws for an id that isn't listed.
    std::string captureLaunchLine(const CaptureTarget &target) override;

private:
    struct Entry {
        CaptureTarget target;
        std::uint32_t rgb = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries; // in insertion order
    std::map<CaptureKind, std::string> m_listErrors;
    std::map<CaptureKind, int> m_listCalls;
};

} // namespace lumo::platform
