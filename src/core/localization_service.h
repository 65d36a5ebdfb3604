#pragma once

#include "core/async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ApiClient;
class Preferences;

namespace prefs {
inline constexpr char kLocaleCode[] = "lumo_locale_code";
} // namespace prefs

// One language the language menu offers.
struct AppLanguage {
    QString code; // lower case, e.g. "tr"
    QString name;

    bool operator==(const AppLanguage &) const = default;
};

// The offered languages, the chosen one and the translations of the server's "localization" group.
// Start-up builds one per window and hands it to the widgets that show translated texts: the main
// window loads it, a detached window keeps the built-in state and so shows the Turkish fallbacks.
// GUI thread only.
class LocalizationService final : public QObject {
    Q_OBJECT

public:
    // Language code -> translation key -> text.
    using Translations = QHash<QString, QHash<QString, QString>>;

    // The chosen language is stored in `preferences`. The server's texts are fetched through
    // `client`, which this service only watches (the process's services keep it alive); without one
    // they aren't fetched.
    explicit LocalizationService(std::shared_ptr<Preferences> preferences, std::weak_ptr<ApiClient> client = {});

    // Never empty.
    [[nodiscard]] const QList<AppLanguage> &languages() const { return m_languages; }
    [[nodiscard]] const QString &currentCode() const { return m_currentCode; }
    [[nodiscard]] const Translations &translations() const { return m_translations; }

    // The text for `key` in the current language, or `fallback` when there is none or it is blank.
    [[nodiscard]] QString translate(const QString &key, const QString &fallback) const;
    [[nodiscard]] bool isLanguageSupported(const QString &code) const;

    // Applies the stored language, loads the server's group, then emits changed() once. A failure
    // to read the stored language propagates (without changed()); the load itself never fails.
    QCoro::Task<> loadLocale();
    // Loads the group and updates languages, current code and translations; never fails.
    QCoro::Task<> fetchServerTranslations();
    // Switches to a supported language other than the current one and stores it. A failed write
    // propagates with the new code already in force, and then changed() is not emitted.
    QCoro::Task<> changeLanguage(QString code);

    // Both never throw; bad input gives an empty result.
    [[nodiscard]] static QList<AppLanguage> parseLanguages(const std::optional<QString> &text);
    [[nodiscard]] static Translations parseTranslations(const std::optional<QString> &text);

Q_SIGNALS:
    // The language or the translations changed; every translated text should be read again.
    void changed();

private:
    [[nodiscard]] static QList<AppLanguage> builtInLanguages();
    void fixUpCurrentCode();

    QList<AppLanguage> m_languages = builtInLanguages();
    QString m_currentCode = QStringLiteral("en");
    Translations m_translations;
    // A code read from storage or picked by the user is kept while it is offered; the built-in
    // one gives way to the server's default language.
    bool m_codeIsChosen = false;
    std::shared_ptr<Preferences> m_preferences;
    std::weak_ptr<ApiClient> m_client;
    Liveness m_liveness;
};

} // namespace lumo
