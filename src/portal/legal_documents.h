#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// One legal text of the footer. The label is fixed per document; title and HTML come from the
// server's "legal" group or the built-in defaults.
struct LegalDocument {
    QString label;
    QString title;
    QString html;

    friend bool operator==(const LegalDocument &, const LegalDocument &) = default;
};

// The three documents, always shown in this order.
struct LegalDocuments {
    LegalDocument privacy;
    LegalDocument terms;
    LegalDocument support;

    friend bool operator==(const LegalDocuments &, const LegalDocuments &) = default;
};

[[nodiscard]] LegalDocuments defaultLegalDocuments();

// Reads the reply body of GET "/api/settings/group/legal"; none when it isn't a JSON array (the
// documents then stay as they were). Items of the wrong shape are skipped one by one.
[[nodiscard]] std::optional<LegalDocuments> legalDocumentsFromGroup(const Json &body);

// Loads the group through `client`; none on any failure (or without a client). Never throws.
QCoro::Task<std::optional<LegalDocuments>> fetchLegalDocuments(std::shared_ptr<ApiClient> client);

} // namespace lumo
