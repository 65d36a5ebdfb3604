#pragma once

#include "portal/legal_documents.h"

#include <QWidget>

namespace lumo {

class ThemeController;

// The bar below every page of the main window: links to the three legal documents (each opens
// its document in a dialog over the content area) and the version. Colours follow the theme.
class LegalFooter final : public QWidget {
    Q_OBJECT

public:
    explicit LegalFooter(const ThemeController &theme, QWidget *parent = nullptr);

    void setDocuments(const LegalDocuments &documents);
    [[nodiscard]] const LegalDocuments &documents() const { return m_documents; }

private:
    const ThemeController &m_theme;
    LegalDocuments m_documents;
};

} // namespace lumo
