/*
 * Lists screens and windows through a platform backend, keeps one lasting object per source, and
 * turns a chosen source into a stream description with launch line, size and frame rate. Backend
 * listing, thumbnail and launch-line calls run on the global thread pool; their results are
 * applied after the await, once a liveness token shows that the capturer still exists.
 * captureSelectedSource is the path for a user's choice: it refreshes the list, builds constraints
 * and passes them to getDisplayMedia, which reads them back, finds the source and asks for its
 * launch line. Failures in worker jobs travel as values and become CaptureError only afterwards.
 */
#include "remote/session/desktop_capturer.h"

#include "core/async.h"
#include "platform/capture/capture_backend.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QLoggingCategory>
#include <QPair>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcCapture, "lumo.remote.host.capture")

constexpr int kThumbnailWidth = 320;
constexpr int kThumbnailHeight = 180;
// Used when the constraints name no maximum of their own.
constexpr int kDefaultMaxWidth = 3840;
constexpr int kDefaultMaxHeight = 2160;
constexpr int kDefaultFrameRate = 30;
// Beyond any real desktop; keeps arithmetic on sizes from outside far from overflow.
constexpr int kMaxDimension = 16384;

platform::CaptureKind toKind(CaptureSourceType type)
{
    return type == CaptureSourceType::screen ? platform::CaptureKind::screen : platform::CaptureKind::window;
}

// Slot of a type in the two-element arrays of Private; a further source type would need larger
// arrays as well.
std::size_t typeIndex(CaptureSourceType type)
{
    return type == CaptureSourceType::screen ? 0 : 1;
}

// The words logs have always carried for a failure the backend gave no text for.
std::string logWords(CaptureFailure failure)
{
    switch (failure) {
    case CaptureFailure::noSourceChosen:
        return "Windows/macOS/Linux icin once ekran veya pencere secin.";
    case CaptureFailure::sourceNotFound:
        return "Kaynak bulunamadi.";
    case CaptureFailure::capturerClosed:
        return "Ekran yakalama kapatildi.";
    case CaptureFailure::listingFailed:
        return "Kaynaklar listelenemedi.";
    case CaptureFailure::captureFailed:
        return "Kaynak yakalanamadi.";
    }
    return {};
}

// Runs `work` on the global pool. `work` must not throw: failures travel inside its result.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOffThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    // QPromise can't be copied; sharing it lets the job lambda be copied and keeps the promise
    // alive until the job has run.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        // The result must be in place before finish(), which is what lets the waiting coroutine go
        // on.
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// PNG of a BGRX picture, scaled down to the thumbnail box; empty for a picture that is empty or
// whose buffer doesn't match its size.
QByteArray encodeThumbnail(const platform::CaptureImage &image)
{
    // The upper bound also keeps the byte count below in range: 16384 x 16384 x 4 is 2^30.
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxDimension || image.height > kMaxDimension) {
        return {};
    }
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    // Rows are taken as tightly packed, without padding. A longer buffer is accepted and its tail
    // ignored; a shorter one would be read past its end.
    if (image.bgrx.size() < rowBytes * std::size_t(image.height)) {
        return {};
    }
    // RGB32 is B G R X in memory on little-endian machines; force the X byte so no alpha leaks in.
    QImage picture(image.width, image.height, QImage::Format_RGB32);
    // QImage is null when its memory can't be allocated.
    if (picture.isNull()) {
        return {};
    }
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t *from = image.bgrx.data() + rowBytes * std::size_t(y);
        auto *to = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t *pixel = from + std::size_t(x) * 4;
            // Bytes 10 20 30 00 (hex) become 0xff302010: blue lowest, red highest, the fourth byte
            // replaced by ff.
            to[x] = 0xff000000u | (quint32(pixel[2]) << 16) | (quint32(pixel[1]) << 8) | quint32(pixel[0]);
        }
    }
    // Only shrinks: 1920x1080 becomes 320x180 and a portrait 1080x1920 becomes 101x180, while a
    // smaller picture keeps its size.
    if (picture.width() > kThumbnailWidth || picture.height() > kThumbnailHeight) {
        picture = picture.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return {};
    }
    return png;
}

struct ListedSource {
    platform::CaptureTarget target;
    QByteArray thumbnail;
};

// An empty `sources` without an error means the platform has nothing to offer; with an error it
// means nothing is known. refresh() treats the two differently: the first clears the list, the
// second leaves it alone.
struct Listing {
    std::vector<ListedSource> sources;
    // Set when listing failed: the backend's text, empty when it gave none.
    std::optional<std::string> error;
};

// Worker thread: lists one kind and grabs every thumbnail.
Listing listWithThumbnails(const std::shared_ptr<platform::CaptureBackend> &backend, platform::CaptureKind kind,
                           bool grabThumbnails)
{
    Listing listing;
    std::vector<platform::CaptureTarget> targets;
    try {
        targets = backend->listTargets(kind);
    } catch (const std::exception &error) {
        listing.error = error.what();
        return listing;
    } catch (...) {
        listing.error = std::string();
        return listing;
    }
    // All at once: the backend may grab them over one connection.
    std::vector<platform::CaptureImage> images;
    try {
        if (grabThumbnails) {
            images = backend->grabThumbnails(targets, kThumbnailWidth, kThumbnailHeight);
        }
    } catch (...) {
        // A backend that breaks its promise not to throw costs the thumbnails only.
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        QByteArray thumbnail;
        // Pictures belong to targets by position. When fewer came back than were asked for, or
        // none, the remaining sources are still listed, with an empty thumbnail.
        if (i < images.size()) {
            thumbnail = encodeThumbnail(images[i]);
        }
        listing.sources.push_back(ListedSource{std::move(targets[i]), std::move(thumbnail)});
    }
    return listing;
}

struct LaunchLine {
    std::string launch;
    // Set when the source can't be captured: the backend's text, empty when it gave none.
    std::optional<std::string> error;
};

// Worker thread.
LaunchLine launchLineOf(const std::shared_ptr<platform::CaptureBackend> &backend, const platform::CaptureTarget &target)
{
    LaunchLine line;
    try {
        line.launch = backend->captureLaunchLine(target);
        // An empty launch line can't start anything, so it counts as a failure without text.
        if (line.launch.empty()) {
            line.error = std::string();
        }
    } catch (const std::exception &error) {
        line.error = error.what();
    } catch (...) {
        line.error = std::string();
    }
    return line;
}

// Offsets may be negative, as for a monitor left of the primary one, but a negative size becomes
// 0, which getDisplayMedia treats as unknown. With these limits x + width is at most 1048576 +
// 16384, far inside int.
QRect clampedGeometry(const platform::CaptureTarget &target)
{
    constexpr int kMaxOffset = 1 << 20;
    return {std::clamp(target.x, -kMaxOffset, kMaxOffset), std::clamp(target.y, -kMaxOffset, kMaxOffset),
            std::clamp(target.width, 0, kMaxDimension), std::clamp(target.height, 0, kMaxDimension)};
}

// Null when `object` isn't an object or lacks the key, so callers need no exception handling. The
// pointer leads into `object` and is valid only while that lives unchanged.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Accepts both spellings of the constraint, a plain string or an object with "exact", which is the
// form captureConstraints writes.
QString readDeviceId(const Json &video)
{
    const Json *deviceId = member(video, "deviceId");
    if (deviceId == nullptr) {
        return {};
    }
    if (deviceId->is_string()) {
        return toQString(deviceId->get<std::string>());
    }
    return lenient::string(*deviceId, "exact");
}

// Order of preference: a plain number, then "exact", then "ideal", then the mandatory block, then
// 30. NaN stands for "nothing found yet" and is what sends the search on to the mandatory block.
// The result is held to 1 to 60, so 144 gives 60 and 0 gives 1.
double readFrameRate(const Json &video, const Json &mandatory)
{
    const Json *frameRate = member(video, "frameRate");
    double value = std::nan("");
    if (frameRate != nullptr && frameRate->is_number()) {
        value = frameRate->get<double>();
    } else if (frameRate != nullptr && frameRate->is_object()) {
        value = lenient::number(*frameRate, "exact", -1e9, 1e9, lenient::number(*frameRate, "ideal", -1e9, 1e9, value));
    }
    if (!std::isfinite(value)) {
        value = lenient::number(mandatory, "frameRate", -1e9, 1e9, kDefaultFrameRate);
    }
    return std::clamp(value, 1.0, 60.0);
}

// The source size fitted within the maximum, never enlarged, kept even for the encoder.
QSize fittedSize(QSize source, int maxWidth, int maxHeight)
{
    // The tighter side decides: 5120x1440 within 3840x2160 scales by 0.75 to 3840x1080. Both
    // source sides must be above zero, which the caller checks, or this would divide by zero.
    const double scale =
        std::min({1.0, double(maxWidth) / double(source.width()), double(maxHeight) / double(source.height())});
    const int width = std::min(maxWidth, int(std::lround(source.width() * scale)));
    const int height = std::min(maxHeight, int(std::lround(source.height() * scale)));
    // Clearing the lowest bit rounds down, so 1367x769 becomes 1366x768 and the maximum still
    // holds; 2 is the smallest even size left.
    return {std::max(2, width & ~1), std::max(2, height & ~1)};
}

} // namespace

// what() falls back to the usual words, but m_detail stays empty when the backend gave no text, so
// a caller can tell the cases apart and choose its own words.
CaptureError::CaptureError(CaptureFailure failure, const std::string &detail)
    : std::runtime_error(detail.empty() ? logWords(failure) : detail), m_failure(failure), m_detail(toQString(detail))
{
}

CaptureSource::CaptureSource(QString id, QString name, CaptureSourceType type, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_name(std::move(name)), m_type(type)
{
}

// Silent for an unchanged picture. The new one is stored before the signal, so a handler that asks
// the source sees it already.
void CaptureSource::setThumbnail(const QByteArray &thumbnail)
{
    if (thumbnail == m_thumbnail) {
        return;
    }
    m_thumbnail = thumbnail;
    Q_EMIT thumbnailChanged(m_thumbnail);
}

// The state that listings and captures share. Sources are children of the capturer and are only
// watched here, so an entry can turn null and each reader checks for that.
struct DesktopCapturer::Private {
    // Shared with worker jobs, which may outlive the capturer.
    std::shared_ptr<platform::CaptureBackend> backend;
    // Per type, in the platform's order.
    std::array<QList<QPointer<CaptureSource>>, 2> sources;
    // Listings of one type may overlap; only a result newer than the last applied one is applied.
    std::array<quint64, 2> requested{};
    std::array<quint64, 2> applied{};
    // Dies with the capturer, which a handler of its signals may delete.
    Liveness liveness;

    [[nodiscard]] CaptureSource *find(CaptureSourceType type, const QString &id) const
    {
        for (const auto &source : sources[typeIndex(type)]) {
            if (source && source->id() == id) {
                return source;
            }
        }
        return nullptr;
    }

    [[nodiscard]] QList<CaptureSource *> current(CaptureSourceType type) const
    {
        QList<CaptureSource *> list;
        for (const auto &source : sources[typeIndex(type)]) {
            if (source) {
                list.append(source);
            }
        }
        return list;
    }

    // Lists a type again and applies the result; false when listing failed (or throws then, when
    // asked to).
    QCoro::Task<bool> refresh(DesktopCapturer *capturer, CaptureSourceType type, bool throwOnError,
                              Thumbnails thumbnails = Thumbnails::grab);
};

DesktopCapturer::DesktopCapturer(std::unique_ptr<platform::CaptureBackend> backend, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->backend = std::move(backend);
}

// Defined here because destroying the unique_ptr needs the complete Private. Private goes first
// and ends the liveness, then QObject deletes the child sources.
DesktopCapturer::~DesktopCapturer() = default;

// Unlike updateSources, throws CaptureError when listing fails. The returned sources stay owned by
// the capturer, and a later listing may remove them.
QCoro::Task<QList<CaptureSource *>> DesktopCapturer::getSources(CaptureSourceType type)
{
    const Liveness::Token alive = d->liveness.token();
    const bool ok = co_await d->refresh(this, type, true);
    // Even a successful refresh can end with the capturer deleted by one of its signal handlers,
    // so `alive` is checked before `d` is touched.
    if (!ok || !alive) {
        co_return QList<CaptureSource *>{};
    }
    co_return d->current(type);
}

QCoro::Task<bool> DesktopCapturer::updateSources(CaptureSourceType type, Thumbnails thumbnails)
{
    co_return co_await d->refresh(this, type, false, thumbnails);
}

// Runs in the capturer's place: `this` (Private) lives exactly as long as `capturer`.
QCoro::Task<bool> DesktopCapturer::Private::refresh(DesktopCapturer *capturer, CaptureSourceType type,
                                                    bool throwOnError, Thumbnails thumbnails)
{
    const Liveness::Token alive = liveness.token();
    auto *d = this;
    const std::size_t index = typeIndex(type);
    // Say listings 5 and 6 overlap and 6 finishes first: `applied` becomes 6, and when 5 arrives
    // it is dropped as outdated.
    const quint64 ticket = ++d->requested[index];
    // The job holds its own reference to the backend and nothing of the capturer, which may be
    // gone before the job ends.
    auto job = [backend = d->backend, kind = toKind(type), grab = thumbnails == Thumbnails::grab]() {
        return listWithThumbnails(backend, kind, grab);
    };
    QFuture<Listing> future = runOffThread(std::move(job));
    Listing listing = co_await future;
    if (!alive) {
        co_return false;
    }
    // A failed listing changes neither the sources nor `applied`, so the last known list stays in
    // use.
    if (listing.error) {
        const CaptureError error(CaptureFailure::listingFailed, *listing.error);
        qCInfo(lcCapture).noquote() << "[Capture] listing failed:" << QString::fromUtf8(error.what());
        if (throwOnError) {
            throw error;
        }
        co_return false;
    }
    if (ticket <= d->applied[index]) {
        co_return true; // a newer listing already answered
    }
    d->applied[index] = ticket;

    // Changes are collected first and announced after the new list is stored. With A and B known
    // and B and C listed, A is removed, C is added and B keeps its object, so pointers to B held
    // elsewhere stay valid.
    QList<QPointer<CaptureSource>> added;
    QList<QPointer<CaptureSource>> removed;
    QList<QPair<QPointer<CaptureSource>, QByteArray>> repainted;
    QList<QPointer<CaptureSource>> next;
    for (auto &listed : listing.sources) {
        const QString id = toQString(listed.target.id);
        // Ids are the identity of a source: one without an id is skipped, and of duplicates the
        // first wins.
        if (id.isEmpty() ||
            std::any_of(next.cbegin(), next.cend(), [&](const auto &s) { return s && s->id() == id; })) {
            continue;
        }
        CaptureSource *source = d->find(type, id);
        if (source == nullptr) {
            source = new CaptureSource(id, toQString(listed.target.name), type, capturer);
            source->setThumbnail(listed.thumbnail);
            added.append(source);
        } else if (!listed.thumbnail.isEmpty() && listed.thumbnail != source->thumbnail()) {
            // An empty grab (failed) keeps the last picture rather than blanking the tile.
            repainted.append({source, std::move(listed.thumbnail)});
        }
        // Name and position are refreshed for known sources too, since a window can be renamed or
        // moved between listings.
        source->setName(toQString(listed.target.name));
        source->setGeometry(clampedGeometry(listed.target));
        next.append(source);
    }
    for (const auto &old : d->sources[index]) {
        if (old && !next.contains(old)) {
            removed.append(old);
        }
    }
    d->sources[index] = next;

    // The state is complete; now announce. Handlers may delete the capturer (and with it every
    // source): stop once it is gone.
    for (const auto &source : removed) {
        if (alive && source) {
            Q_EMIT capturer->sourceRemoved(source);
        }
    }
    // Deletion is deferred and comes after all removal signals, so handlers and their callers can
    // still use the pointer until control returns to the event loop.
    for (const auto &source : removed) {
        if (source) {
            source->deleteLater();
        }
    }
    for (const auto &source : added) {
        if (alive && source) {
            Q_EMIT capturer->sourceAdded(source);
        }
    }
    for (const auto &[source, thumbnail] : repainted) {
        if (alive && source) {
            source->setThumbnail(thumbnail);
        }
        // Checked again because setThumbnail emits a signal of its own, whose handler may delete
        // the source or the capturer.
        if (alive && source) {
            Q_EMIT capturer->thumbnailChanged(source);
        }
    }
    co_return true;
}

// Takes the constraints by value, so they live in the coroutine's frame across its awaits. Throws
// CaptureError when the source can't be found or captured, or when the capturer goes away
// meanwhile.
QCoro::Task<CapturedStream> DesktopCapturer::getDisplayMedia(Json constraints)
{
    const Liveness::Token alive = d->liveness.token();
    const Json *videoValue = member(constraints, "video");
    // Anything but an object, such as a bare true, counts as empty; it then names no source and
    // ends in sourceNotFound below.
    const Json video = videoValue != nullptr && videoValue->is_object() ? *videoValue : Json::object();
    const Json *mandatoryValue = member(video, "mandatory");
    const Json mandatory = mandatoryValue != nullptr && mandatoryValue->is_object() ? *mandatoryValue : Json::object();

    const QString sourceId = readDeviceId(video);
    const int frameRate = int(std::lround(readFrameRate(video, mandatory)));
    const int maxWidth = lenient::integer(mandatory, "maxWidth", 2, kMaxDimension, kDefaultMaxWidth);
    const int maxHeight = lenient::integer(mandatory, "maxHeight", 2, kMaxDimension, kDefaultMaxHeight);
    if (sourceId.isEmpty()) {
        throw CaptureError(CaptureFailure::sourceNotFound);
    }

    auto lookup = [&]() -> CaptureSource * {
        for (const auto type : {CaptureSourceType::screen, CaptureSourceType::window}) {
            if (auto *source = d->find(type, sourceId)) {
                return source;
            }
        }
        return nullptr;
    };
    QPointer<CaptureSource> source = lookup();
    if (!source) {
        // Not seen yet: list the type its id names (both when the id doesn't say).
        QList<CaptureSourceType> types;
        // An id starting with "screen:" lists screens only, one starting with "window:" windows
        // only, and any other id tries screens, then windows.
        if (!sourceId.startsWith(QLatin1String("window:"))) {
            types.append(CaptureSourceType::screen);
        }
        if (!sourceId.startsWith(QLatin1String("screen:"))) {
            types.append(CaptureSourceType::window);
        }
        for (const auto type : types) {
            // A listing that fails here isn't reported as such: the search moves on and, with no
            // match, ends in sourceNotFound.
            co_await d->refresh(this, type, false);
            if (!alive) {
                throw CaptureError(CaptureFailure::capturerClosed);
            }
            source = lookup();
            if (source) {
                break;
            }
        }
    }
    if (!source) {
        throw CaptureError(CaptureFailure::sourceNotFound);
    }

    // Everything needed from the source is copied before the next await, during which another
    // listing may remove it.
    platform::CaptureTarget target;
    target.id = toUtf8(source->id());
    target.name = toUtf8(source->name());
    target.kind = toKind(source->type());
    target.x = source->geometry().x();
    target.y = source->geometry().y();
    target.width = source->geometry().width();
    target.height = source->geometry().height();
    const QSize sourceSize = source->geometry().size();

    auto job = [backend = d->backend, target]() { return launchLineOf(backend, target); };
    QFuture<LaunchLine> future = runOffThread(std::move(job));
    const LaunchLine line = co_await future;
    if (!alive) {
        throw CaptureError(CaptureFailure::capturerClosed);
    }
    if (line.error) {
        throw CaptureError(CaptureFailure::captureFailed, *line.error);
    }

    CapturedStream stream;
    stream.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stream.sourceId = sourceId;
    stream.video.launch = toQString(line.launch);
    stream.video.framerate = frameRate;
    // When the size is unknown, the stream gets neither a size nor a scaling step, and the maximum
    // isn't applied.
    if (sourceSize.width() > 0 && sourceSize.height() > 0) {
        const QSize fitted = fittedSize(sourceSize, maxWidth, maxHeight);
        stream.video.size = fitted;
        // Extends the GStreamer launch line only when the size changes: 7680x4320 gets a scaling
        // step to 3840x2160, 1920x1080 is left alone.
        if (fitted != sourceSize) {
            stream.video.launch += QStringLiteral(" ! videoscale ! video/x-raw,width=%1,height=%2")
                                       .arg(fitted.width())
                                       .arg(fitted.height());
        }
    }
    qCInfo(lcCapture).noquote() << "[Capture] stream for" << sourceId << stream.video.size << "at" << frameRate
                                << "fps";
    co_return stream;
}

// The counterpart of getDisplayMedia, which takes the source from "deviceId", the rate from
// "frameRate" and the size limit from "maxWidth" and "maxHeight" in the mandatory block. Key names
// have to match on both sides.
Json captureConstraints(const QString &sourceId, double frameRate)
{
    // JSON has no NaN or infinity, so such a rate becomes 30. Finite rates pass unchanged and are
    // limited when read back.
    const double rate = std::isfinite(frameRate) ? frameRate : double(kDefaultFrameRate);
    Json video = Json::object();
    video["deviceId"] = Json{{"exact", toUtf8(sourceId)}};
    video["frameRate"] = rate;
    video["width"] = Json{{"min", 1280}, {"ideal", 2560}};
    video["height"] = Json{{"min", 720}, {"ideal", 1440}};
    Json mandatory = Json::object();
    mandatory["frameRate"] = rate;
    mandatory["minFrameRate"] = 30;
    mandatory["maxFrameRate"] = 60;
    mandatory["minWidth"] = 1280;
    mandatory["minHeight"] = 720;
    mandatory["maxWidth"] = 3840;
    mandatory["maxHeight"] = 2160;
    video["mandatory"] = std::move(mandatory);
    Json constraints = Json::object();
    constraints["audio"] = false;
    constraints["video"] = std::move(video);
    return constraints;
}

QCoro::Task<CapturedStream> captureSelectedSource(double frameRate, QPointer<CaptureSource> source)
{
    if (!source) {
        throw CaptureError(CaptureFailure::noSourceChosen);
    }
    // Copied before the refresh, which may find the source gone and delete it.
    const QString sourceId = source->id();
    const CaptureSourceType type = source->type();
    // The source belongs to the capturer that listed it.
    QPointer<DesktopCapturer> capturer = qobject_cast<DesktopCapturer *>(source->parent());
    if (!capturer) {
        throw CaptureError(CaptureFailure::capturerClosed);
    }
    // Only where the source is now and whether it still exists matter here: grabbing every
    // thumbnail again would hold up the share's first picture.
    co_await capturer->updateSources(type, DesktopCapturer::Thumbnails::skip);
    // The await gave the capturer time to be destroyed; the QPointer is null then.
    if (!capturer) {
        throw CaptureError(CaptureFailure::capturerClosed);
    }
    const Json constraints = captureConstraints(sourceId, frameRate);
    // The refresh's result isn't needed: after a failed listing the last known position serves,
    // and a source that vanished is looked up by id once more before sourceNotFound is thrown.
    co_return co_await capturer->getDisplayMedia(constraints);
}

} // namespace lumo
