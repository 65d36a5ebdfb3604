#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace lumo {

// Preference keys owned by the core; features add theirs next to their own code.
namespace prefs {
inline constexpr char kAccessToken[] = "lumo_access_token";
inline constexpr char kFullName[] = "lumo_full_name";
inline constexpr char kProfilePhotoPath[] = "lumo_profile_photo_path";
inline constexpr char kApiBaseUrl[] = "lumo_api_base_url";
} // namespace prefs

class PreferencesError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one key-value store of the application: an INI file for "Lumo"/"LumoDesktop" under the user's
// config location (XDG_CONFIG_HOME on Linux, so a run can be isolated). QSettings locks and merges
// the file, which keeps the main window and detached windows (separate processes) from clobbering
// each other. Reads come from QSettings' cache; every write is flushed before it completes.
class Preferences final {
public:
    explicit Preferences(std::unique_ptr<QSettings> settings);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // Opens the application's own file.
    [[nodiscard]] static std::unique_ptr<Preferences> openDefault();

    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QVariant value(const QString &key) const;
    // The stored text, or none when absent or stored as something else (a list, a byte array).
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    [[nodiscard]] QString fileName() const;

    // Throw PreferencesError when the file can't be written.
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setInteger(QString key, qint64 value);
    QCoro::Task<> remove(QString key);

private:
    void flush();

    std::unique_ptr<QSettings> m_settings;
};

// The store opened for this process, or nullptr until start-up (or a first write) opened it.
[[nodiscard]] Preferences *openedPreferences();
// Opens the store if it isn't open yet and yields it.
QCoro::Task<Preferences *> openPreferences();
// Same, for callers that only need the store open (so later reads see stored values). Idempotent.
QCoro::Task<> warmPreferencesCache();

// Tests only: forget the opened store so that "not open yet" can be exercised again.
void closePreferencesForTesting();

} // namespace lumo
