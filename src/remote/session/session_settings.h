#pragma once

#include "core/json.h"

#include <QString>
#include <QtGlobal>

#include <concepts>
#include <optional>
#include <utility>

namespace lumo {

enum class ClipboardSyncMode { disabled, bidirectional, hostToViewer, viewerToHost };
enum class AudioQualityProfile { low, medium, high };
// Names the presets and the profile the settings panel shows as selected; not a stored field.
enum class ConnectionQualityProfile { fast, balanced, quality };

// Names are the JSON and stored form ("hostToViewer", "high", "balanced").
[[nodiscard]] QString clipboardSyncModeName(ClipboardSyncMode mode);
[[nodiscard]] QString audioQualityProfileName(AudioQualityProfile profile);
[[nodiscard]] QString connectionQualityProfileName(ConnectionQualityProfile profile);
[[nodiscard]] std::optional<ClipboardSyncMode> clipboardSyncModeFromName(const QString &name);
[[nodiscard]] std::optional<AudioQualityProfile> audioQualityProfileFromName(const QString &name);
[[nodiscard]] std::optional<ConnectionQualityProfile> connectionQualityProfileFromName(const QString &name);

// The connection settings of one viewer session. A plain value: edits go through
// copySessionSettings, so a stored value is never changed in place.
struct SessionSettings {
    bool fitContain = true;
    double pointerSpeed = 1.0;
    bool audioEnabled = true;
    bool showRemoteCursor = true;
    bool hideHostCursor = true;
    bool relativeMouseMode = false;
    double relativePointerSensitivity = 1.0;
    double scrollSensitivity = 1.0;
    bool suppressLocalShortcuts = true;
    bool adaptiveQuality = true;
    int targetFps = 60;
    double resolutionScale = 1.0;
    ClipboardSyncMode clipboardSyncMode = ClipboardSyncMode::bidirectional;
    bool autoAcceptFiles = false;
    int maxFileSizeMb = 200;
    AudioQualityProfile audioQuality = AudioQualityProfile::high;
    bool autoReconnect = true;
    int keepAliveSeconds = 15;

    friend bool operator==(const SessionSettings &, const SessionSettings &) = default;
};

// The one shared default value, for sessions and views without stored settings.
[[nodiscard]] const SessionSettings &defaultSessionSettings();

// A copy with the edit applied:
//   copySessionSettings(current, [](SessionSettings &s) { s.targetFps = 45; });
template <std::invocable<SessionSettings &> Edit>
[[nodiscard]] SessionSettings copySessionSettings(SessionSettings settings, Edit &&edit)
{
    std::forward<Edit>(edit)(settings);
    return settings;
}

// The 18 keys in field order; reals always carry a fraction (1.0), enums travel as names. A real
// that isn't finite is written as its default, since JSON has no NaN and the peer would refuse null.
[[nodiscard]] Json sessionSettingsToJson(const SessionSettings &settings);
// Lenient reading of a stored value: absent or mistyped keys take the default, unknown enum names
// too; numbers are clamped as reals into the ranges both ends accept before any conversion.
[[nodiscard]] SessionSettings sessionSettingsFromJson(const Json &json);

// Sets exactly adaptiveQuality, targetFps, resolutionScale and audioQuality.
[[nodiscard]] SessionSettings applyQualityPreset(const SessionSettings &settings, ConnectionQualityProfile profile);
// The profile the panel shows as selected.
[[nodiscard]] ConnectionQualityProfile qualityProfileOf(const SessionSettings &settings);

// What the viewer applies to itself. adaptiveQuality, targetFps, resolutionScale and audioQuality
// only travel to the host and have no applied value here.
struct ViewerAppliedSettings {
    bool fitContain = true;
    bool audioEnabled = true;
    bool showRemoteCursor = true;
    bool hideHostCursor = true;
    bool relativeMouseMode = false;
    bool suppressLocalShortcuts = true;
    ClipboardSyncMode clipboardSyncMode = ClipboardSyncMode::bidirectional;
    bool autoAcceptFiles = false;
    bool autoReconnect = true;
    double pointerSpeed = 1.0;
    double relativePointerSensitivity = 1.0;
    double scrollSensitivity = 1.0;
    qint64 maxFileBytes = 200LL * 1024 * 1024;
    int keepAliveSeconds = 15;

    friend bool operator==(const ViewerAppliedSettings &, const ViewerAppliedSettings &) = default;
};

// The viewer's clamps; out-of-range values are clamped, never refused.
[[nodiscard]] ViewerAppliedSettings applyViewerSettingsValues(const SessionSettings &settings);

// The host's copy of the session values, from page open until the page closes. The two profile
// values stay texts on the host: an unknown clipboard mode turns sync off there.
struct HostSessionValues {
    QString clipboardSyncMode = QStringLiteral("bidirectional");
    bool autoAcceptFiles = false;
    qint64 maxFileBytes = 200LL * 1024 * 1024;
    bool adaptiveQuality = true;
    int targetFps = 60;
    double resolutionScale = 1.0;
    QString audioQuality = QStringLiteral("high");
    int keepAliveSeconds = 15;

    friend bool operator==(const HostSessionValues &, const HostSessionValues &) = default;
};

// Applies the "settings" object of a "session-settings" message from the viewer. Reads, in order,
// clipboardSyncMode, autoAcceptFiles, maxFileSizeMb (absent counts as 200), adaptiveQuality,
// targetFps (15..60), resolutionScale (0.4..1.0), audioQuality, keepAliveSeconds (0..60); null
// counts as absent, numbers are clamped as reals and then cut toward zero. A value of the wrong
// JSON type ends the apply there: keys read before it keep their new values, and the result is
// false (not handled). True means every key was read and the caller re-applies the sender
// parameters.
[[nodiscard]] bool applyRemoteSessionSettings(HostSessionValues &values, const Json &settings);

} // namespace lumo
