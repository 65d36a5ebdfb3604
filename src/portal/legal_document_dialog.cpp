#include "portal/legal_document_dialog.h"

#include "core/external_links.h"
#include "ui/dialog_card.h"
#include "ui/glyphs.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace lumo {

Q_LOGGING_CATEGORY(lcLegalDialog, "lumo.portal.legal")

namespace {

constexpr int kMaxCardWidth = 760;
constexpr int kMaxCardHeight = 620;
constexpr int kHostMargin = 24; // barrier visible around the card on small hosts
constexpr int kCardPadding = 20;
constexpr qreal kCardRadius = 16;
constexpr int kTitlePx = 18;
constexpr int kListIndent = 20;
constexpr int kQuoteLineWidth = 3;
constexpr int kQuoteGap = 10;
constexpr int kScrollHandleAlpha = 70;

bool isQuoteBlock(const QTextBlock &block)
{
    return block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0;
}

} // namespace

QString legalStyleSheet(const AppPalette &palette)
{
    // Qt ignores padding on lists and blocks: lists indent by the document's indent width (20), the
    // quote's padding becomes margin beside the painted line, and inline code gets no padding.
    return QStringLiteral("body { font-size: 14px; line-height: 155%; margin: 0px; padding: 0px; color: %1; }\n"
                          "p { margin-top: 0px; margin-bottom: 14px; }\n"
                          "h1 { font-size: 22px; font-weight: bold; color: %2; }\n"
                          "h2 { font-size: 20px; font-weight: bold; color: %2; }\n"
                          "h3 { font-size: 18px; font-weight: bold; color: %2; }\n"
                          "a { text-decoration: underline; color: %3; }\n"
                          "li { margin-bottom: 8px; }\n"
                          "ul { margin-bottom: 14px; padding-left: 20px; }\n"
                          "ol { margin-bottom: 14px; padding-left: 20px; }\n"
                          "code { font-family: 'Cascadia Mono', Consolas, 'DejaVu Sans Mono', monospace; "
                          "background-color: %4; }\n"
                          "blockquote { margin-top: 0px; margin-bottom: 14px; margin-left: %5px; margin-right: 0px; "
                          "padding-left: 10px; }\n")
        .arg(cssColour(palette.bodyText), cssColour(palette.headingText), cssColour(palette.link),
             cssColour(palette.codeBackground), QString::number(kQuoteLineWidth + kQuoteGap));
}

bool openLegalLink(const QString &address)
{
    return openExternalLink(address);
}

void showLegalDocumentDialog(QWidget *context, const LegalDocument &document, const ThemeController &theme)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcLegalDialog) << "no overlay host for the legal document dialog";
        return;
    }
    auto *card = new LegalDocumentDialog(document, theme);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = kMaxCardWidth;
    behaviour.cardHeight = kMaxCardHeight;
    behaviour.windowMargin = kHostMargin;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    route->setObjectName(QStringLiteral("legalDocumentBarrier"));
    const auto close = [route] { route->finish([] {}); };
    QObject::connect(card, &LegalDocumentDialog::closeRequested, route, close);
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, close);
    host->insert(route, OverlayFit::fill);
    // In the text, so the keyboard scrolls it and Tab walks its links.
    route->open(card->browser());
}

LegalTextBrowser::LegalTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("legalDocumentBody"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(0);
    document()->setIndentWidth(kListIndent);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openLegalLink(url.toString()); });
}

void LegalTextBrowser::setStyledHtml(const QString &styleSheet, const QString &html)
{
    const int scroll = verticalScrollBar()->value();
    document()->setDefaultStyleSheet(styleSheet);
    // Qt applies the "body" rule only to an explicit <body>, and server texts are usually bare
    // fragments; a second <body> in a full document is harmless.
    setHtml(QStringLiteral("<body>") + html);
    verticalScrollBar()->setValue(scroll);
}

QVariant LegalTextBrowser::loadResource(int type, const QUrl &)
{
    // The HTML comes from the server: fetching what it points at would leak that the document was
    // opened (tracking images) or read local files into the view. The answers must be empty but not
    // null: on a null answer Qt falls back to reading local paths itself (QTextDocument for any
    // resource, the image handler once more for images that came out null).
    if (type == QTextDocument::ImageResource) {
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    return QVariant(QByteArray());
}

void LegalTextBrowser::paintEvent(QPaintEvent *event)
{
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!isQuoteBlock(block)) {
            continue;
        }
        const QRectF box = layout->blockBoundingRect(block).translated(offset);
        if (!box.intersects(QRectF(event->rect())) || block.layout()->lineCount() == 0) {
            continue;
        }
        // The quote's left margin holds the line and the gap; measured from where the text starts.
        const qreal textLeft = block.layout()->position().x() + block.layout()->lineAt(0).x() + offset.x();
        painter.fillRect(QRectF(textLeft - kQuoteGap - kQuoteLineWidth, box.top(), kQuoteLineWidth, box.height()),
                         m_quoteLine);
    }
}

LegalCloseButton::LegalCloseButton(const ThemeController &theme, QWidget *parent)
    : PaintedButton(parent), m_theme(theme)
{
    setToolTip(QStringLiteral("Kapat"));
    setAccessibleName(QStringLiteral("Kapat"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
}

void LegalCloseButton::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isDown() || showsFocusRing()) {
        QColor fill = palette.hover;
        if (isDown()) {
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const qreal side = std::min(width(), height()) * 0.6;
    const QRectF box(QPointF(width() - side, height() - side) / 2, QSizeF(side, side));
    paintGlyph(painter, Glyph::close, box, palette.headingText);
}

LegalDocumentDialog::LegalDocumentDialog(LegalDocument document, const ThemeController &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_document(std::move(document))
{
    setObjectName(QStringLiteral("legalDocumentCard"));
    setAccessibleName(m_document.title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding - 4, kCardPadding, kCardPadding);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    m_title = new QLabel(m_document.title, this);
    m_title->setObjectName(QStringLiteral("legalDocumentTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(kTitlePx);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleRow->addWidget(m_title, 1);
    m_closeButton = new LegalCloseButton(theme, this);
    m_closeButton->setObjectName(QStringLiteral("legalDocumentClose"));
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_browser = new LegalTextBrowser(this);
    column->addWidget(m_browser, 1);

    connect(m_closeButton, &QAbstractButton::clicked, this, &LegalDocumentDialog::closeRequested);
    connect(&theme, &ThemeController::paletteChanged, this, &LegalDocumentDialog::applyPalette);
    // The text colours jump to the new theme once; re-parsing the HTML on every animation step
    // would be wasted work for a change nobody sees.
    connect(&theme, &ThemeController::modeChanged, this, &LegalDocumentDialog::renderDocument);

    applyPalette();
    renderDocument();
}

void LegalDocumentDialog::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.popupBackground);
    painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
}

void LegalDocumentDialog::mousePressEvent(QMouseEvent *event)
{
    // A press on the card (its padding included) is not a press beside it.
    event->accept();
}

void LegalDocumentDialog::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void LegalDocumentDialog::applyPalette()
{
    const AppPalette &palette = m_theme.palette();
    QPalette colours = m_title->palette();
    colours.setColor(QPalette::WindowText, palette.headingText);
    m_title->setPalette(colours);

    QPalette browserColours = m_browser->palette();
    browserColours.setColor(QPalette::Base, Qt::transparent);
    browserColours.setColor(QPalette::Text, palette.bodyText);
    browserColours.setColor(QPalette::Link, palette.link);
    m_browser->setPalette(browserColours);
    const QString scrollBar = dialogScrollBarStyle(withAlpha(palette.headingText, kScrollHandleAlpha));
    if (m_browser->styleSheet() != scrollBar) {
        m_browser->setStyleSheet(scrollBar);
    }
    update();
}

void LegalDocumentDialog::renderDocument()
{
    const AppPalette target = paletteFor(m_theme.mode());
    m_browser->m_quoteLine = target.quoteLine;
    m_browser->setStyledHtml(legalStyleSheet(target), m_document.html);
}

} // namespace lumo
