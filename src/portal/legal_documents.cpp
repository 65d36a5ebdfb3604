/*
 * Turns the reply of the "legal" settings group into three legal texts, with built-in texts
 * standing in for what the reply lacks. fetchLegalDocuments awaits the reply and hands it to
 * legalDocumentsFromGroup, which first gathers the items into a hash by key and then looks up a
 * title and an HTML entry per document. The order of the items therefore doesn't matter, except
 * between items with the same key.
 */
#include "portal/legal_documents.h"

#include "core/settings_group.h"

#include <QHash>
#include <QLoggingCategory>

#include <array>

namespace lumo {

Q_LOGGING_CATEGORY(lcLegal, "lumo.portal.legal")

namespace {

// Ties a document to its two entries in the group. The member pointer lets one loop address the
// same document in the defaults and in the result.
struct DocumentKeys {
    LegalDocument LegalDocuments::*member;
    QString titleKey;
    QString htmlKey;
};

const std::array<DocumentKeys, 3> &documentKeys()
{
    static const std::array<DocumentKeys, 3> keys{{
        {&LegalDocuments::privacy, QStringLiteral("legal.privacy_title"), QStringLiteral("legal.privacy_content_html")},
        {&LegalDocuments::terms, QStringLiteral("legal.terms_title"), QStringLiteral("legal.terms_content_html")},
        {&LegalDocuments::support, QStringLiteral("legal.support_title"), QStringLiteral("legal.support_content_html")},
    }};
    return keys;
}

// A key or value of any JSON type becomes text; absent and null are the empty text.
QString entryText(const Json &item, const char *name)
{
    const auto it = item.find(name);
    if (it == item.end() || it->is_null()) {
        return {};
    }
    // A string is taken as it stands, since dumping it would add JSON quotes; a number such as 5
    // becomes the text "5".
    if (it->is_string()) {
        return toQString(it->get_ref<const std::string &>());
    }
    return toQString(dumpJson(*it));
}

} // namespace

LegalDocuments defaultLegalDocuments()
{
    return LegalDocuments{
        .privacy = {.label = QStringLiteral("Gizlilik"),
                    .title = QStringLiteral("Gizlilik Politikasi"),
                    .html = QStringLiteral("<p>Gizlilik metni bulunamadi.</p>")},
        .terms = {.label = QStringLiteral("Kullanım Koşulları"),
                  .title = QStringLiteral("Hizmet Sartlari"),
                  .html = QStringLiteral("<p>Hizmet sartlari metni bulunamadi.</p>")},
        .support = {.label = QStringLiteral("Destek"),
                    .title = QStringLiteral("Destek"),
                    .html = QStringLiteral("<p>Destek metni bulunamadi.</p>")},
    };
}

std::optional<LegalDocuments> legalDocumentsFromGroup(const Json &body)
{
    if (!body.is_array()) {
        return std::nullopt;
    }
    QHash<QString, QString> entries;
    for (const Json &item : body) {
        if (!item.is_object()) {
            continue;
        }
        const QString key = entryText(item, "key");
        if (key.isEmpty()) {
            continue;
        }
        // A repeated key replaces the earlier value, so the last item wins.
        entries.insert(key, entryText(item, "value"));
    }

    const LegalDocuments defaults = defaultLegalDocuments();
    // Starting from the defaults keeps the labels, which the loop doesn't touch.
    LegalDocuments documents = defaults;
    for (const DocumentKeys &keys : documentKeys()) {
        const LegalDocument &fallback = defaults.*keys.member;
        LegalDocument &document = documents.*keys.member;
        const QString title = entries.value(keys.titleKey).trimmed();
        document.title = title.isEmpty() ? fallback.title : title;
        // An empty HTML entry is a deliberate empty page, unlike a blank title.
        const auto html = entries.constFind(keys.htmlKey);
        // A null value counts as present too: it was stored as empty text and gives an empty page.
        // The default is for a key that never came.
        document.html = html != entries.cend() ? *html : fallback.html;
    }
    return documents;
}

QCoro::Task<std::optional<LegalDocuments>> fetchLegalDocuments(std::shared_ptr<ApiClient> client)
{
    // The footer keeps its defaults on any failure, so nothing may escape from here.
    try {
        // A failure of the awaited request is rethrown at this co_await, inside the try.
        const Json body = co_await fetchSettingsGroup(std::move(client), QStringLiteral("legal"));
        co_return legalDocumentsFromGroup(body);
    } catch (const std::exception &error) {
        qCInfo(lcLegal) << "legal texts not loaded:" << error.what();
    } catch (...) {
        qCInfo(lcLegal) << "legal texts not loaded";
    }
    co_return std::nullopt;
}

} // namespace lumo
