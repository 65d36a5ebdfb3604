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
// Start-up opens one and hands it to whoever reads or writes preferences. GUI thread only.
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

} // namespace lumo
