/*
 * Keeps a scripted list of capture targets in memory and answers the capture calls from it,
 * without touching a real desktop. Setters and readers share the entries, the scripted errors and
 * the call counters under one mutex, so a test may change the desktop while a worker thread lists
 * or grabs. Grabbing and building a launch line match a target by id alone and ignore the rest of
 * what the caller passes.
 */
#include "platform/capture/fake/fake_capture_backend.h"

#include <algorithm>
#include <stdexcept>

namespace lumo::platform {

void FakeCaptureBackend::setTarget(const CaptureTarget &target, std::uint32_t thumbnailRgb)
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry &entry) { return entry.target.id == target.id; });
    // A known id keeps its place in the list, so an update doesn't reorder later listings. Every
    // field is replaced, the kind included.
    if (found != m_entries.end()) {
        found->target = target;
        found->rgb = thumbnailRgb;
        return;
    }
    m_entries.push_back(Entry{target, thumbnailRgb});
}

void FakeCaptureBackend::removeTarget(const std::string &id)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry &entry) { return entry.target.id == id; });
}

void FakeCaptureBackend::setThumbnailColour(const std::string &id, std::uint32_t rgb)
{
    const std::lock_guard lock(m_mutex);
    for (auto &entry : m_entries) {
        if (entry.target.id == id) {
            entry.rgb = rgb;
        }
    }
}

void FakeCaptureBackend::setListError(CaptureKind kind, std::optional<std::string> error)
{
    const std::lock_guard lock(m_mutex);
    if (error) {
        m_listErrors[kind] = std::move(*error);
    } else {
        m_listErrors.erase(kind);
    }
}

int FakeCaptureBackend::listCalls(CaptureKind kind) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_listCalls.find(kind);
    return found == m_listCalls.end() ? 0 : found->second;
}

std::vector<CaptureTarget> FakeCaptureBackend::listTargets(CaptureKind kind)
{
    const std::lock_guard lock(m_mutex);
    // Counted before a scripted error is thrown, so listCalls includes the failed listings.
    ++m_listCalls[kind];
    if (const auto error = m_listErrors.find(kind); error != m_listErrors.end()) {
        throw std::runtime_error(error->second);
    }
    std::vector<CaptureTarget> targets;
    for (const auto &entry : m_entries) {
        if (entry.target.kind == kind) {
            targets.push_back(entry.target);
        }
    }
    return targets;
}

CaptureImage FakeCaptureBackend::grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight)
{
    std::uint32_t rgb = 0;
    int width = 0;
    int height = 0;
    {
        // The lock covers only the lookup and the copies; the pixels are filled after it is
        // released, so a large picture doesn't hold up the other calls.
        const std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry &entry) { return entry.target.id == target.id; });
        if (found == m_entries.end()) {
            return {};
        }
        rgb = found->rgb;
        width = found->target.width;
        height = found->target.height;
    }
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    // Fit within the box keeping the aspect ratio; never larger than the target itself.
    const double scale = std::min({1.0, double(maxWidth) / width, double(maxHeight) / height});
    CaptureImage image;
    // A 1600 x 800 target in a 400 x 400 box has scale 0.25 and becomes 400 x 200. A 4096 x 2 one
    // in 1024 x 1024 would come out 0 high, which the clamp lifts to 1.
    image.width = std::clamp(int(width * scale), 1, maxWidth);
    image.height = std::clamp(int(height * scale), 1, maxHeight);
    image.bgrx.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    for (std::size_t i = 0; i < image.bgrx.size(); i += 4) {
        // The colour is 0xRRGGBB and the picture stores blue first: 0x336699 becomes the bytes 99
        // 66 33 ff.
        image.bgrx[i] = std::uint8_t(rgb & 0xff);
        image.bgrx[i + 1] = std::uint8_t((rgb >> 8) & 0xff);
        image.bgrx[i + 2] = std::uint8_t((rgb >> 16) & 0xff);
        image.bgrx[i + 3] = 0xff;
    }
    return image;
}

std::string FakeCaptureBackend::captureLaunchLine(const CaptureTarget &target)
{
    const std::lock_guard lock(m_mutex);
    const bool listed = std::any_of(m_entries.begin(), m_entries.end(),
                                    [&](const Entry &entry) { return entry.target.id == target.id; });
    if (!listed) {
        throw std::runtime_error("Kaynak artik mevcut degil.");
    }
    return "videotestsrc is-live=true pattern=smpte";
}

} // namespace lumo::platform
