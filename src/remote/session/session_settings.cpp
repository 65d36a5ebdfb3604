/*
 * Converts session settings between JSON, the stored form and the values that take effect.
 * sessionSettingsToJson and sessionSettingsFromJson leave finite numbers outside the usable range
 * alone; applyViewerSettingsValues and applyRemoteSessionSettings do the narrowing. Reading stored
 * settings is lenient, with a missing or mistyped key taking its default, while
 * applyRemoteSessionSettings stops at the first mistyped key and returns false. Enums travel as
 * names from the tables below. Quality presets set four fields, and qualityProfileOf works back
 * from three of them to a profile.
 */
#include "remote/session/session_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace lumo {

namespace {

constexpr qint64 kBytesPerMb = 1024 * 1024;

// In all three tables a name's position is its enumerator's numeric value, so the order must
// follow the enum. The names are also written to JSON, so renaming one makes settings saved
// earlier fall back to the default.
constexpr std::array kClipboardSyncModeNames{"disabled", "bidirectional", "hostToViewer", "viewerToHost"};
constexpr std::array kAudioQualityNames{"low", "medium", "high"};
constexpr std::array kConnectionQualityNames{"fast", "balanced", "quality"};

template <typename Enum, std::size_t N>
QString nameOf(const std::array<const char *, N> &names, Enum value)
{
    // A negative value turns into a huge index in this cast, so the one comparison below rejects
    // values off either end; they give a null string.
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

template <typename Enum, std::size_t N>
std::optional<Enum> fromName(const std::array<const char *, N> &names, const QString &name)
{
    for (std::size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive: "low" is found, "Low" is not.
        if (name == QLatin1StringView(names[i])) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// NaN can't come off the wire (the parser refuses it) but can be built in code; it takes the fallback.
double clampReal(double value, double min, double max, double fallback)
{
    // Infinity is clamped to the nearer bound, but NaN compares false with both bounds and would
    // come out of std::clamp still NaN.
    return std::isnan(value) ? fallback : std::clamp(value, min, max);
}

// Clamped while still a real, then cut toward zero: converting 1e300 or inf to int would be undefined.
int clampWhole(double value, int min, int max, int fallback)
{
    // With a range of 15 to 60, 59.9 gives 59 and 1e300 gives 60. The bounds are whole numbers, so
    // cutting the fraction can't leave the range.
    return static_cast<int>(std::trunc(clampReal(value, min, max, fallback)));
}

double finiteOr(double value, double fallback)
{
    // Unlike clampReal there is no range here to pull infinity into, so it takes the fallback just
    // as NaN does. JSON has no notation for either.
    return std::isfinite(value) ? value : fallback;
}

const Json *presentMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // An explicit null counts as absent. The pointer returned refers into `object`, so it is good
    // only while that object lives unchanged.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool readBool(const Json &object, const char *key, bool fallback)
{
    const Json *value = presentMember(object, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

double readReal(const Json &object, const char *key, double fallback)
{
    const Json *value = presentMember(object, key);
    return value != nullptr && value->is_number() ? finiteOr(value->get<double>(), fallback) : fallback;
}

int readWhole(const Json &object, const char *key, int fallback)
{
    const Json *value = presentMember(object, key);
    if (value == nullptr || !value->is_number()) {
        return fallback;
    }
    // The full int range only guards the conversion: 1e12 becomes the largest int, and 59.9
    // becomes 59. Limits that belong to a setting are applied later, where it is used.
    return clampWhole(value->get<double>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), fallback);
}

QString readText(const Json &object, const char *key)
{
    const Json *value = presentMember(object, key);
    // A missing or mistyped key gives a string that is in none of the name tables, so the enum
    // lookup fails and the caller's value_or keeps the default.
    return value != nullptr && value->is_string() ? toQString(value->get_ref<const std::string &>()) : QString();
}

} // namespace

QString clipboardSyncModeName(ClipboardSyncMode mode)
{
    return nameOf(kClipboardSyncModeNames, mode);
}

QString audioQualityProfileName(AudioQualityProfile profile)
{
    return nameOf(kAudioQualityNames, profile);
}

QString connectionQualityProfileName(ConnectionQualityProfile profile)
{
    return nameOf(kConnectionQualityNames, profile);
}

std::optional<ClipboardSyncMode> clipboardSyncModeFromName(const QString &name)
{
    return fromName<ClipboardSyncMode>(kClipboardSyncModeNames, name);
}

std::optional<AudioQualityProfile> audioQualityProfileFromName(const QString &name)
{
    return fromName<AudioQualityProfile>(kAudioQualityNames, name);
}

std::optional<ConnectionQualityProfile> connectionQualityProfileFromName(const QString &name)
{
    return fromName<ConnectionQualityProfile>(kConnectionQualityNames, name);
}

const SessionSettings &defaultSessionSettings()
{
    // Built on first use and shared from then on; the language makes that initialization
    // thread-safe.
    static const SessionSettings defaults;
    return defaults;
}

Json sessionSettingsToJson(const SessionSettings &settings)
{
    // Supplies the replacement for a real that is NaN or infinite; the other fields are written as
    // they are.
    const SessionSettings &d = defaultSessionSettings();
    // Reals go in as double, which the writer prints with a fraction; the ints stay integers.
    return Json{
        {"fitContain", settings.fitContain},
        {"pointerSpeed", finiteOr(settings.pointerSpeed, d.pointerSpeed)},
        {"audioEnabled", settings.audioEnabled},
        {"showRemoteCursor", settings.showRemoteCursor},
        {"hideHostCursor", settings.hideHostCursor},
        {"relativeMouseMode", settings.relativeMouseMode},
        {"relativePointerSensitivity", finiteOr(settings.relativePointerSensitivity, d.relativePointerSensitivity)},
        {"scrollSensitivity", finiteOr(settings.scrollSensitivity, d.scrollSensitivity)},
        {"suppressLocalShortcuts", settings.suppressLocalShortcuts},
        {"adaptiveQuality", settings.adaptiveQuality},
        {"targetFps", settings.targetFps},
        {"resolutionScale", finiteOr(settings.resolutionScale, d.resolutionScale)},
        {"clipboardSyncMode", toUtf8(clipboardSyncModeName(settings.clipboardSyncMode))},
        {"autoAcceptFiles", settings.autoAcceptFiles},
        {"maxFileSizeMb", settings.maxFileSizeMb},
        {"audioQuality", toUtf8(audioQualityProfileName(settings.audioQuality))},
        {"autoReconnect", settings.autoReconnect},
        {"keepAliveSeconds", settings.keepAliveSeconds},
    };
}

SessionSettings sessionSettingsFromJson(const Json &json)
{
    // Starts out holding the defaults, so each read below passes the field's own current value as
    // its fallback.
    SessionSettings s;
    if (!json.is_object()) {
        return s;
    }
    // Values keep their stored range: both ends clamp what they use, and the host is sent the value
    // as the user set it.
    s.fitContain = readBool(json, "fitContain", s.fitContain);
    s.pointerSpeed = readReal(json, "pointerSpeed", s.pointerSpeed);
    s.audioEnabled = readBool(json, "audioEnabled", s.audioEnabled);
    s.showRemoteCursor = readBool(json, "showRemoteCursor", s.showRemoteCursor);
    s.hideHostCursor = readBool(json, "hideHostCursor", s.hideHostCursor);
    s.relativeMouseMode = readBool(json, "relativeMouseMode", s.relativeMouseMode);
    s.relativePointerSensitivity = readReal(json, "relativePointerSensitivity", s.relativePointerSensitivity);
    s.scrollSensitivity = readReal(json, "scrollSensitivity", s.scrollSensitivity);
    s.suppressLocalShortcuts = readBool(json, "suppressLocalShortcuts", s.suppressLocalShortcuts);
    s.adaptiveQuality = readBool(json, "adaptiveQuality", s.adaptiveQuality);
    s.targetFps = readWhole(json, "targetFps", s.targetFps);
    s.resolutionScale = readReal(json, "resolutionScale", s.resolutionScale);
    // An unknown name, perhaps from a peer with more modes, is treated like a missing key and
    // keeps the default.
    s.clipboardSyncMode = clipboardSyncModeFromName(readText(json, "clipboardSyncMode")).value_or(s.clipboardSyncMode);
    s.autoAcceptFiles = readBool(json, "autoAcceptFiles", s.autoAcceptFiles);
    s.maxFileSizeMb = readWhole(json, "maxFileSizeMb", s.maxFileSizeMb);
    s.audioQuality = audioQualityProfileFromName(readText(json, "audioQuality")).value_or(s.audioQuality);
    s.autoReconnect = readBool(json, "autoReconnect", s.autoReconnect);
    s.keepAliveSeconds = readWhole(json, "keepAliveSeconds", s.keepAliveSeconds);
    return s;
}

SessionSettings applyQualityPreset(const SessionSettings &settings, ConnectionQualityProfile profile)
{
    // The lambda sets only the four quality fields. The switch has no default branch, so a value
    // outside the enum changes nothing.
    return copySessionSettings(settings, [profile](SessionSettings &s) {
        switch (profile) {
        case ConnectionQualityProfile::fast:
            s.adaptiveQuality = true;
            s.targetFps = 30;
            s.resolutionScale = 0.75;
            s.audioQuality = AudioQualityProfile::low;
            break;
        case ConnectionQualityProfile::balanced:
            s.adaptiveQuality = true;
            s.targetFps = 45;
            s.resolutionScale = 0.9;
            s.audioQuality = AudioQualityProfile::medium;
            break;
        case ConnectionQualityProfile::quality:
            s.adaptiveQuality = false;
            s.targetFps = 60;
            s.resolutionScale = 1.0;
            s.audioQuality = AudioQualityProfile::high;
            break;
        }
    });
}

ConnectionQualityProfile qualityProfileOf(const SessionSettings &settings)
{
    // Tested first, and either condition is enough: 60 fps at scale 0.8 is still `fast`. The
    // limits leave room around the presets, and each preset maps back to its own profile; when
    // changing a preset's numbers, check them against these limits.
    if (settings.targetFps <= 30 || settings.resolutionScale <= 0.8) {
        return ConnectionQualityProfile::fast;
    }
    // All three conditions must hold: 60 fps at full scale with adaptive quality on counts as
    // `balanced`.
    if (settings.targetFps >= 55 && settings.resolutionScale >= 0.95 && !settings.adaptiveQuality) {
        return ConnectionQualityProfile::quality;
    }
    return ConnectionQualityProfile::balanced;
}

ViewerAppliedSettings applyViewerSettingsValues(const SessionSettings &settings)
{
    const SessionSettings &d = defaultSessionSettings();
    ViewerAppliedSettings applied;
    applied.fitContain = settings.fitContain;
    applied.audioEnabled = settings.audioEnabled;
    applied.showRemoteCursor = settings.showRemoteCursor;
    applied.hideHostCursor = settings.hideHostCursor;
    applied.relativeMouseMode = settings.relativeMouseMode;
    applied.suppressLocalShortcuts = settings.suppressLocalShortcuts;
    applied.clipboardSyncMode = settings.clipboardSyncMode;
    applied.autoAcceptFiles = settings.autoAcceptFiles;
    applied.autoReconnect = settings.autoReconnect;
    // The stored value is left alone and only the applied copy is narrowed: a pointer speed of 3.0
    // takes effect as 1.7. NaN takes the default.
    applied.pointerSpeed = clampReal(settings.pointerSpeed, 0.7, 1.7, d.pointerSpeed);
    applied.relativePointerSensitivity =
        clampReal(settings.relativePointerSensitivity, 0.2, 2.5, d.relativePointerSensitivity);
    applied.scrollSensitivity = clampReal(settings.scrollSensitivity, 0.2, 3.0, d.scrollSensitivity);
    // The upper limit gives 2048 * 1,048,576 = 2,147,483,648 bytes, one more than a 32-bit int can
    // hold, so the product has to be 64-bit.
    applied.maxFileBytes = static_cast<qint64>(std::clamp(settings.maxFileSizeMb, 1, 2048)) * kBytesPerMb;
    applied.keepAliveSeconds = std::clamp(settings.keepAliveSeconds, 0, 60);
    return applied;
}

// The keys are handled in the order of this code, not of the JSON. If targetFps is a string, the
// clipboard mode, file settings and adaptive quality are already written when false is returned,
// while the scale, audio quality and keep-alive keep their old values. A caller that gets false
// must therefore still expect `values` to have changed.
bool applyRemoteSessionSettings(HostSessionValues &values, const Json &settings)
{
    if (!settings.is_object()) {
        return false;
    }
    // Each step writes at once: a mistyped later key must not undo what was read before it.
    if (const Json *mode = presentMember(settings, "clipboardSyncMode")) {
        if (!mode->is_string()) {
            return false;
        }
        values.clipboardSyncMode = toQString(mode->get_ref<const std::string &>());
    }
    if (const Json *accept = presentMember(settings, "autoAcceptFiles")) {
        if (!accept->is_boolean()) {
            return false;
        }
        values.autoAcceptFiles = accept->get<bool>();
    }
    // Absent means back to the default limit, not "keep".
    double maxFileSizeMb = 200;
    if (const Json *size = presentMember(settings, "maxFileSizeMb")) {
        if (!size->is_number()) {
            return false;
        }
        maxFileSizeMb = size->get<double>();
    }
    // Fractions are cut after clamping: 0.5 is raised to 1 MB, 10.9 becomes 10 MB and 5000 becomes
    // 2048 MB. NaN gives the same 200 as an absent key.
    values.maxFileBytes = static_cast<qint64>(clampWhole(maxFileSizeMb, 1, 2048, 200)) * kBytesPerMb;
    if (const Json *adaptive = presentMember(settings, "adaptiveQuality")) {
        if (!adaptive->is_boolean()) {
            return false;
        }
        values.adaptiveQuality = adaptive->get<bool>();
    }
    // Starts from the current value, so an absent key keeps it, though it still passes through the
    // clamp below.
    double targetFps = values.targetFps;
    if (const Json *fps = presentMember(settings, "targetFps")) {
        if (!fps->is_number()) {
            return false;
        }
        targetFps = fps->get<double>();
    }
    // The fallback, used only for NaN, is clamped too, so the result lies in 15 to 60 even if the
    // current value did not: with 90 held, both an absent key and NaN give 60.
    values.targetFps = clampWhole(targetFps, 15, 60, std::clamp(values.targetFps, 15, 60));
    double resolutionScale = values.resolutionScale;
    if (const Json *scale = presentMember(settings, "resolutionScale")) {
        if (!scale->is_number()) {
            return false;
        }
        resolutionScale = scale->get<double>();
    }
    // The inner call makes a usable fallback from the current scale, and 1.0 if that is NaN as
    // well. A received 0.25 becomes 0.4.
    values.resolutionScale = clampReal(resolutionScale, 0.4, 1.0, clampReal(values.resolutionScale, 0.4, 1.0, 1.0));
    if (const Json *audio = presentMember(settings, "audioQuality")) {
        if (!audio->is_string()) {
            return false;
        }
        // Kept as text without a lookup in the name table; senderParametersFor gives any text
        // other than "low" and "medium" its highest bitrate.
        values.audioQuality = toQString(audio->get_ref<const std::string &>());
    }
    double keepAliveSeconds = values.keepAliveSeconds;
    if (const Json *keepAlive = presentMember(settings, "keepAliveSeconds")) {
        if (!keepAlive->is_number()) {
            return false;
        }
        keepAliveSeconds = keepAlive->get<double>();
    }
    // The same 0 to 60 range as in applyViewerSettingsValues, so both ends arrive at the same
    // number from one stored whole value; change the two together.
    values.keepAliveSeconds = clampWhole(keepAliveSeconds, 0, 60, std::clamp(values.keepAliveSeconds, 0, 60));
    return true;
}

} // namespace lumo
