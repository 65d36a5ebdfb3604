/*
 * Keeps the offered languages, the current code and the translation tables, and fills them from
 * the server's settings group. loadLocale() applies the stored code first;
 * fetchServerTranslations() then turns the group into key and value texts, updates the languages,
 * settles the current code against them and replaces the tables. translate() reads the tables as
 * they stand, so widgets read their texts again on changed(). The coroutines take a liveness token
 * before they await and touch members afterwards only if it still holds.
 */
#include "core/localization_service.h"

#include "core/api_client.h"
#include "core/json.h"
#include "core/preferences.h"
#include "core/settings_group.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

namespace lumo {

Q_LOGGING_CATEGORY(lcLocalization, "lumo.core.localization")

namespace {

const QString kLanguagesKey = QStringLiteral("localization.languages");
const QString kDefaultLocaleKey = QStringLiteral("localization.default_locale");
const QString kTranslationsKey = QStringLiteral("localization.translations");

QString normalizedCode(const QString &code)
{
    return code.trimmed().toLower();
}

// A scalar as its text ("12" for 12); null, objects and arrays give the empty text.
QString scalarText(const Json &value)
{
    // Strings are handled before the dump below, which would give them JSON quotes and escapes.
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string &>());
    }
    if (value.is_null() || value.is_structured() || value.is_discarded()) {
        return {};
    }
    return toQString(dumpJson(value));
}

// The member `lower` when present, else `upper`; absent gives the empty text.
QString memberText(const Json &object, std::string_view lower, std::string_view upper)
{
    // Presence decides, not content: a lower-case member that is null or empty still hides the
    // upper-case one.
    return lenient::text(object, object.contains(lower) ? lower : upper);
}

// The group's items as key -> value, or none when the body is not a list of objects.
std::optional<QHash<QString, QString>> collectItems(const Json &body)
{
    if (!body.is_array()) {
        return std::nullopt;
    }
    QHash<QString, QString> items;
    for (const Json &item : body) {
        // One entry that isn't an object rejects the whole body, so a half-understood group never
        // replaces the current state. An empty list is still valid and gives an empty hash.
        if (!item.is_object()) {
            return std::nullopt;
        }
        const QString key = memberText(item, "key", "Key");
        if (key.isEmpty()) {
            continue;
        }
        // A repeated key keeps its last value.
        items.insert(key, memberText(item, "value", "Value"));
    }
    return items;
}

std::optional<QString> valueOf(const QHash<QString, QString> &items, const QString &key)
{
    const auto it = items.constFind(key);
    if (it == items.cend()) {
        return std::nullopt;
    }
    return *it;
}

Json parseLenient(const QString &text)
{
    return parseJson(text.toUtf8());
}

} // namespace

LocalizationService::LocalizationService(std::shared_ptr<Preferences> preferences, std::weak_ptr<ApiClient> client)
    : m_preferences(std::move(preferences)), m_client(std::move(client))
{
}

// The order matters: fixUpCurrentCode() falls back to the first entry, "tr" until the server's
// list replaces this one.
QList<AppLanguage> LocalizationService::builtInLanguages()
{
    return {{QStringLiteral("tr"), QStringLiteral("Türkçe")}, {QStringLiteral("en"), QStringLiteral("English")}};
}

// Looks in the current language's table only: a key missing from "tr" gives the fallback even if
// "en" has it. The text comes back untrimmed; trimming serves just the blank test.
QString LocalizationService::translate(const QString &key, const QString &fallback) const
{
    const auto language = m_translations.constFind(m_currentCode);
    if (language == m_translations.cend()) {
        return fallback;
    }
    const auto text = language->constFind(key);
    if (text == language->cend() || text->trimmed().isEmpty()) {
        return fallback;
    }
    return *text;
}

// Compares exactly, so callers pass a code that went through normalizedCode(): "TR" doesn't match
// the entry "tr".
bool LocalizationService::isLanguageSupported(const QString &code) const
{
    return std::any_of(m_languages.cbegin(), m_languages.cend(),
                       [&code](const AppLanguage &language) { return language.code == code; });
}

QCoro::Task<> LocalizationService::loadLocale()
{
    const auto alive = m_liveness.token();
    const std::optional<QString> stored = m_preferences->string(QString::fromLatin1(prefs::kLocaleCode));
    if (stored && !stored->trimmed().isEmpty()) {
        // Not checked against the languages yet: the server may offer it.
        m_currentCode = normalizedCode(*stored);
        m_codeIsChosen = true;
    }
    // A group that can't be loaded is logged in there and doesn't throw its ApiError here, so
    // changed() still announces the stored language.
    co_await fetchServerTranslations();
    if (!alive) {
        co_return;
    }
    Q_EMIT changed();
}

// Doesn't emit changed() itself; loadLocale() does that once the whole state is settled. Without a
// client, fetchSettingsGroup() throws an ApiError, which takes the same path as a failed request.
QCoro::Task<> LocalizationService::fetchServerTranslations()
{
    const auto alive = m_liveness.token();
    std::optional<QHash<QString, QString>> items;
    try {
        items = collectItems(co_await fetchSettingsGroup(m_client.lock(), QStringLiteral("localization")));
        if (!items) {
            qCWarning(lcLocalization) << "localization group is not a list of objects; keeping the current texts";
        }
    } catch (const ApiError &error) {
        qCWarning(lcLocalization) << "localization group not loaded:" << error.message();
    }
    if (!alive) {
        co_return;
    }

    if (items) {
        const QList<AppLanguage> languages = parseLanguages(valueOf(*items, kLanguagesKey));
        // An absent, unreadable or empty list keeps the previous languages, so m_languages never
        // becomes empty. The list is replaced before the codes below are checked against it.
        if (!languages.isEmpty()) {
            m_languages = languages;
        }
        const QString defaultCode = normalizedCode(items->value(kDefaultLocaleKey));
        if (!defaultCode.isEmpty()) {
            const bool currentUnusable = m_currentCode.isEmpty() || !isLanguageSupported(m_currentCode);
            // The server's default replaces a code nobody chose. With default "tr", the initial
            // "en" becomes "tr", while an "en" read from storage stays as long as it is offered.
            const bool defaultBeatsBuiltIn = !m_codeIsChosen && isLanguageSupported(defaultCode);
            if (currentUnusable || defaultBeatsBuiltIn) {
                m_currentCode = defaultCode;
            }
        }
    }
    // Needed after a failed load too: a stored "de" was accepted unchecked, and with only the
    // built-in languages it becomes "tr" here. The stored preference itself isn't rewritten.
    fixUpCurrentCode();
    if (items) {
        // Replaces the tables as a whole. Unlike the languages, absent or unreadable translations
        // clear the old ones, and translate() then gives its fallbacks.
        m_translations = parseTranslations(valueOf(*items, kTranslationsKey));
        qCInfo(lcLocalization) << "loaded" << m_languages.size() << "languages and" << m_translations.size()
                               << "translation tables; language" << m_currentCode;
    }
}

void LocalizationService::fixUpCurrentCode()
{
    if (!isLanguageSupported(m_currentCode)) {
        // constFirst() needs a non-empty list, which the built-in start value and the check in
        // fetchServerTranslations() guarantee.
        m_currentCode = m_languages.constFirst().code;
    }
}

// `code` is taken by value because a coroutine can outlive the caller's argument.
QCoro::Task<> LocalizationService::changeLanguage(QString code)
{
    const QString next = normalizedCode(code);
    if (next.isEmpty() || !isLanguageSupported(next) || next == m_currentCode) {
        co_return;
    }
    // Set before the write, so translate() answers in the new language while the write is pending.
    // Marking the code as chosen keeps a later fetch from putting the server's default in its
    // place.
    m_currentCode = next;
    m_codeIsChosen = true;
    const auto alive = m_liveness.token();
    // A copy: the write completes even if this service goes meanwhile.
    const std::shared_ptr<Preferences> preferences = m_preferences;
    co_await preferences->setString(QString::fromLatin1(prefs::kLocaleCode), next);
    qCInfo(lcLocalization) << "language changed to" << next;
    if (!alive) {
        co_return;
    }
    Q_EMIT changed();
}

QList<AppLanguage> LocalizationService::parseLanguages(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty()) {
        return {};
    }
    try {
        const Json list = parseLenient(*text);
        if (!list.is_array()) {
            return {};
        }
        QList<AppLanguage> languages;
        // An element is a bare code or an object: "de" gives code "de" with name "DE", and
        // {"code": " FR "} gives "fr" with name "FR". Other element types leave the code empty and
        // are dropped below. Repeated codes are kept.
        for (const Json &element : list) {
            AppLanguage language;
            if (element.is_string()) {
                language.code = normalizedCode(scalarText(element));
                language.name = language.code.toUpper();
            } else if (element.is_object()) {
                language.code = normalizedCode(lenient::text(element, "code"));
                language.name = lenient::text(element, "name").trimmed();
                if (language.name.isEmpty()) {
                    language.name = language.code.toUpper();
                }
            }
            if (!language.code.isEmpty()) {
                languages.append(language);
            }
        }
        return languages;
    } catch (const std::exception &error) {
        qCWarning(lcLocalization) << "languages not readable:" << error.what();
        return {};
    }
}

LocalizationService::Translations LocalizationService::parseTranslations(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty()) {
        return {};
    }
    try {
        const Json tables = parseLenient(*text);
        if (!tables.is_object()) {
            return {};
        }
        Translations translations;
        for (const auto &[language, table] : tables.items()) {
            // A language whose value isn't an object is skipped without losing the others.
            if (!table.is_object()) {
                continue;
            }
            QHash<QString, QString> texts;
            for (const auto &[key, value] : table.items()) {
                // Null or nested values are stored as empty texts, which translate() treats like
                // missing ones.
                texts.insert(toQString(key), scalarText(value));
            }
            // Codes are normalized to match m_currentCode. If "EN" and "en" both occur, the later
            // table replaces the earlier one; they aren't merged.
            translations.insert(normalizedCode(toQString(language)), texts);
        }
        return translations;
    } catch (const std::exception &error) {
        qCWarning(lcLocalization) << "translations not readable:" << error.what();
        return {};
    }
}

} // namespace lumo
