#pragma once

#include "core/json.h"
#include "remote/session/capture_failure.h"
#include "remote/session/rtc/rtc_types.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo::platform {
class CaptureBackend;
} // namespace lumo::platform

namespace lumo {

enum class CaptureSourceType { screen, window };

// One capturable screen or window as the desktop capturer knows it. The capturer owns it and
// deletes it (later) when the source goes away; views keep a QPointer.
class CaptureSource final : public QObject {
    Q_OBJECT

public:
    CaptureSource(QString id, QString name, CaptureSourceType type, QObject *parent = nullptr);

    [[nodiscard]] QString id() const { return m_id; }
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] CaptureSourceType type() const { return m_type; }
    // Encoded picture (PNG); empty until the first grab.
    [[nodiscard]] QByteArray thumbnail() const { return m_thumbnail; }
    // Position and size on the virtual desktop, physical pixels.
    [[nodiscard]] QRect geometry() const { return m_geometry; }

    void setName(const QString &name) { m_name = name; }
    void setGeometry(const QRect &geometry) { m_geometry = geometry; }
    // Emits thumbnailChanged when the bytes differ.
    void setThumbnail(const QByteArray &thumbnail);

Q_SIGNALS:
    void thumbnailChanged(const QByteArray &thumbnail);

private:
    QString m_id;
    QString m_name;
    CaptureSourceType m_type;
    QByteArray m_thumbnail;
    QRect m_geometry;
};

// A captured video-only stream: what the host's video sender is built from. A value: a new peer
// connection for the same share builds its sender from the same stream.
struct CapturedStream {
    QString id; // the stream id the track is added with
    QString sourceId;
    rtc::VideoSourceSpec video;
};

// The desktop-capture facility of the host: lists screens and windows through the platform's
// capture backend (off the GUI thread), keeps their thumbnails fresh and turns a chosen source into
// a video source for the engine. One per process, made at start-up and passed to the host's page
// and session. GUI thread only.
class DesktopCapturer final : public QObject {
    Q_OBJECT

public:
    explicit DesktopCapturer(std::unique_ptr<platform::CaptureBackend> backend, QObject *parent = nullptr);
    ~DesktopCapturer() override;

    // The known sources of a type after listing them again, in the platform's order, with
    // thumbnails. Throws CaptureError (listingFailed) when listing fails.
    QCoro::Task<QList<CaptureSource *>> getSources(CaptureSourceType type);
    // What a listing grabs besides names and places: thumbnails cost a grab of every source.
    enum class Thumbnails { grab, skip };
    // Lists a type again and reports what changed through the signals below. The answer says
    // whether listing worked; callers may ignore it. Skipped thumbnails keep the ones known.
    QCoro::Task<bool> updateSources(CaptureSourceType type, Thumbnails thumbnails = Thumbnails::grab);
    // The engine's getDisplayMedia: reads "video"."deviceId"."exact", "video"."frameRate" and the
    // "mandatory" max width/height from the constraints map. Never upscales, fits the picture
    // within the maximum size, frame rate = the asked one (clamped 1..60). Throws CaptureError for
    // an unknown source or one that can't be captured.
    QCoro::Task<CapturedStream> getDisplayMedia(Json constraints);

Q_SIGNALS:
    void sourceAdded(lumo::CaptureSource *source);
    // The source is deleted later, after this signal.
    void sourceRemoved(lumo::CaptureSource *source);
    void thumbnailChanged(lumo::CaptureSource *source);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The constraints map that captureSelectedSource hands to getDisplayMedia, keys in order.
[[nodiscard]] Json captureConstraints(const QString &sourceId, double frameRate);

// Throws CaptureError (noSourceChosen) without a source; otherwise refreshes the source's type on
// the capturer that listed it, then getDisplayMedia with captureConstraints. Throws CaptureError
// (capturerClosed) when that capturer is gone.
QCoro::Task<CapturedStream> captureSelectedSource(double frameRate, QPointer<CaptureSource> source);

} // namespace lumo
