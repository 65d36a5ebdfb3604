#pragma once

#include "ui/painted_button.h"
#include "portal/legal_documents.h"

#include <QWidget>

class QLabel;

namespace lumo {

class ThemeController;

// One footer link: the document's label, underlined; a click opens the document's dialog over the
// content area of the chip's window.
class LegalChip final : public PaintedButton {
    Q_OBJECT

public:
    LegalChip(const ThemeController &theme, LegalDocument document, QWidget *parent = nullptr);

    void setDocument(LegalDocument document);
    [[nodiscard]] const LegalDocument &document() const { return m_document; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ThemeController &m_theme;
    LegalDocument m_document;
};

// The bar below every page of the main window: links to the three legal documents (each opens
// its document in a dialog over the content area) and the version. Colours follow the theme.
class LegalFooter final : public QWidget {
    Q_OBJECT

public:
    explicit LegalFooter(const ThemeController &theme, QWidget *parent = nullptr);

    void setDocuments(const LegalDocuments &documents);
    [[nodiscard]] const LegalDocuments &documents() const { return m_documents; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The content keeps at most kMaxContentWidth and stays centred; no layout does that directly.
    [[nodiscard]] int contentWidthFor(int width) const;
    void placeContent();
    void applyPalette();

    const ThemeController &m_theme;
    LegalDocuments m_documents;
    QWidget *m_content = nullptr;
    LegalChip *m_privacyChip = nullptr;
    LegalChip *m_termsChip = nullptr;
    LegalChip *m_supportChip = nullptr;
    QLabel *m_version = nullptr;
};

} // namespace lumo
