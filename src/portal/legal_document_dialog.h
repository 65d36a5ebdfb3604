#pragma once

#include "ui/painted_button.h"
#include "portal/legal_documents.h"

#include <QTextBrowser>
#include <QWidget>

class QLabel;

namespace lumo {

class ThemeController;
struct AppPalette;

// The default style sheet of a legal document, per tag, in the theme's colours. Qt's rich text
// knows only part of CSS: list padding comes from the document's indent width, LegalTextBrowser
// paints the blockquote's left line, and padding around inline code is not drawn.
[[nodiscard]] QString legalStyleSheet(const AppPalette &palette);

// Opens a link from a legal document in the browser or mail client. Only absolute http, https
// and mailto addresses leave the app; anything else (files, UNC paths, scripts, custom schemes,
// blank) is dropped without a word. True when it was handed to the desktop.
bool openLegalLink(const QString &address);

// Shows the document over the content area of the context's window and returns at once. Without
// an overlay host (the context is in no window with one) nothing is shown.
void showLegalDocumentDialog(QWidget *context, const LegalDocument &document, const ThemeController &theme);

// Renders server-supplied HTML offline: nothing the document references is ever fetched (no
// images, no style sheets, local or remote), and clicked links go to openLegalLink instead of
// being followed inside the view.
class LegalTextBrowser final : public QTextBrowser {
    Q_OBJECT

public:
    explicit LegalTextBrowser(QWidget *parent = nullptr);

    // Sets the style sheet, then the HTML, keeping the scroll position.
    void setStyledHtml(const QString &styleSheet, const QString &html);

    [[nodiscard]] QVariant loadResource(int type, const QUrl &name) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_quoteLine;
    friend class LegalDocumentDialog;
};

// The close button of the dialog's title row: a cross, named by its tooltip.
class LegalCloseButton final : public PaintedButton {
    Q_OBJECT

public:
    LegalCloseButton(const ThemeController &theme, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ThemeController &m_theme;
};

// The card of a legal document's dialog: the title row with its close button over the scrolling
// document, in the theme's colours. showLegalDocumentDialog puts it on the shared dialog barrier, so
// it is modal like every other dialog; a click beside it, the close button or Escape closes it.
class LegalDocumentDialog final : public QWidget {
    Q_OBJECT

public:
    LegalDocumentDialog(LegalDocument document, const ThemeController &theme, QWidget *parent = nullptr);

    [[nodiscard]] const LegalDocument &document() const { return m_document; }
    [[nodiscard]] LegalTextBrowser *browser() const { return m_browser; }
    [[nodiscard]] LegalCloseButton *closeButton() const { return m_closeButton; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyPalette();
    void renderDocument();

    const ThemeController &m_theme;
    LegalDocument m_document;
    QLabel *m_title = nullptr;
    LegalCloseButton *m_closeButton = nullptr;
    LegalTextBrowser *m_browser = nullptr;
};

} // namespace lumo
