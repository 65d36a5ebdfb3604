/*
 * Draws the footer bar and its link chips by hand in the theme's colours and works out the bar's
 * geometry itself. A chip keeps a copy of its document, shows the label and passes that copy to
 * the dialog when clicked. The bar starts with the default documents, and setDocuments replaces
 * its own copy and those of the chips together. New labels change the chips' size hints, which
 * reaches the bar as a layout request. heightForWidth and placeContent use the same line and
 * padding constants and must stay in step, or the content no longer fits the height asked for.
 */
#include "portal/legal_footer.h"

#include "core/build_info.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "portal/legal_document_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace lumo {

namespace {

constexpr int kMaxContentWidth = 1020;
constexpr int kSidePadding = 16;
constexpr int kVerticalPadding = 8;
constexpr int kTopLine = 1;
constexpr int kLinkSpacing = 14;
constexpr int kLineSpacing = 6;
constexpr int kChipPaddingX = 6;
constexpr int kChipPaddingY = 3;
constexpr qreal kChipRadius = 6;
constexpr int kSmallTextPx = 12;

QFont smallSemiBold(QFont font)
{
    font.setPixelSize(kSmallTextPx);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont chipFont(const QFont &base)
{
    QFont font = smallSemiBold(base);
    font.setUnderline(true);
    return font;
}

} // namespace

LegalChip::LegalChip(const ThemeController &theme, LegalDocument document, QWidget *parent)
    : PaintedButton(parent), m_theme(theme)
{
    // sizeHint measures the label with this font, so it is set before the chip gets its text.
    setFont(chipFont(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
    // The dialog goes to the window this chip is in, so it is looked up at click time.
    connect(this, &QAbstractButton::clicked, this, [this] { showLegalDocumentDialog(this, m_document, m_theme); });
    setDocument(std::move(document));
}

void LegalChip::setDocument(LegalDocument document)
{
    m_document = std::move(document);
    setText(m_document.label);
    setAccessibleName(m_document.label);
    // The width depends on the label, so the surrounding layout has to measure the chip again;
    // update() alone would repaint it at the old size.
    updateGeometry();
    update();
}

QSize LegalChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 * kChipPaddingX, metrics.height() + 2 * kChipPaddingY);
}

void LegalChip::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || isHovered()) {
        QColor fill = palette.hover;
        if (isDown()) {
            // A pressed chip uses the hover colour at twice its opacity, capped at fully opaque:
            // 0.1 becomes 0.2, while 0.6 becomes 1.0.
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    }
    if (showsFocusRing()) {
        QPen focus(palette.link, 1);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel pen inside the widget; on the bare edge, half
        // of the stroke would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    }
    painter.setPen(isHovered() || isDown() ? palette.headingText : palette.mutedText);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

LegalFooter::LegalFooter(const ThemeController &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_documents(defaultLegalDocuments())
{
    setObjectName(QStringLiteral("legalFooter"));
    // Not Fixed: a fixed policy caps the height at the one-line hint, so wrapped links would be cut.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Not in a layout of this widget: placeContent() centres it at the capped width.
    m_content = new QWidget(this);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kLinkSpacing);

    auto *links = new QWidget(m_content);
    auto *flow = new FlowLayout(links, kLinkSpacing, kLineSpacing);
    m_privacyChip = new LegalChip(theme, m_documents.privacy, links);
    m_termsChip = new LegalChip(theme, m_documents.terms, links);
    m_supportChip = new LegalChip(theme, m_documents.support, links);
    flow->addWidget(m_privacyChip);
    flow->addWidget(m_termsChip);
    flow->addWidget(m_supportChip);
    QSizePolicy linksPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    linksPolicy.setHeightForWidth(true);
    links->setSizePolicy(linksPolicy);
    // The stretch of 1 gives the links the spare width and leaves the version at its own size on
    // the right.
    row->addWidget(links, 1);

    m_version = new QLabel(QStringLiteral("v") + QString::fromUtf8(build::kAppVersion), m_content);
    m_version->setObjectName(QStringLiteral("legalFooterVersion"));
    m_version->setFont(smallSemiBold(m_version->font()));
    row->addWidget(m_version, 0, Qt::AlignRight | Qt::AlignVCenter);

    connect(&theme, &ThemeController::paletteChanged, this, &LegalFooter::applyPalette);
    applyPalette();
    placeContent();
}

void LegalFooter::setDocuments(const LegalDocuments &documents)
{
    m_documents = documents;
    m_privacyChip->setDocument(documents.privacy);
    m_termsChip->setDocument(documents.terms);
    m_supportChip->setDocument(documents.support);
}

int LegalFooter::contentWidthFor(int width) const
{
    // A width of 1200 leaves 1168 after the side paddings and is capped at 1020; a width of 20
    // would give -12 and becomes 0.
    return std::clamp(width - 2 * kSidePadding, 0, kMaxContentWidth);
}

int LegalFooter::heightForWidth(int width) const
{
    const int contentWidth = contentWidthFor(width);
    int contentHeight = m_content->heightForWidth(contentWidth);
    // QWidget answers -1 when the height doesn't depend on the width. The height of the size hint
    // is used then, as the negative value would make the bar too low.
    if (contentHeight < 0) {
        contentHeight = m_content->sizeHint().height();
    }
    // With content 20 high this is 1 + 16 + 20 = 37.
    return kTopLine + 2 * kVerticalPadding + contentHeight;
}

QSize LegalFooter::sizeHint() const
{
    // The side paddings are added after the cap, and contentWidthFor takes them off again, so the
    // height is measured at the content's own width: 500 becomes 532 here and 500 there.
    const int width = std::min(m_content->sizeHint().width(), kMaxContentWidth) + 2 * kSidePadding;
    return QSize(width, heightForWidth(width));
}

QSize LegalFooter::minimumSizeHint() const
{
    const QSize content = m_content->minimumSizeHint();
    return QSize(content.width() + 2 * kSidePadding, kTopLine + 2 * kVerticalPadding + content.height());
}

bool LegalFooter::event(QEvent *event)
{
    // The content's layout asks its parent to relayout when the chips change size; this widget has
    // no layout of its own, so it passes the change on to whoever lays out the footer.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Lays the content out at the present size; if the outer layout then resizes the footer,
        // resizeEvent places it again.
        placeContent();
    }
    return QWidget::event(event);
}

void LegalFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void LegalFooter::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.fillRect(rect(), palette.scaffold);
    // Painted after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), kTopLine), palette.divider);
}

void LegalFooter::placeContent()
{
    const int contentWidth = contentWidthFor(width());
    // A footer lower than 17 pixels has no room left, and the content gets height 0 instead of a
    // negative one.
    const int available = std::max(0, height() - kTopLine - 2 * kVerticalPadding);
    // At width 1200 the content is 1020 wide and starts at 90; at width 400 it is 368 wide and
    // starts at 16, the side padding.
    const int left = (width() - contentWidth) / 2;
    m_content->setGeometry(left, kTopLine + kVerticalPadding, contentWidth, available);
}

void LegalFooter::applyPalette()
{
    // Changes one colour in a copy of the label's palette, so the others stay. The chips aren't
    // handled here because they repaint through their own connection to the theme.
    QPalette colours = m_version->palette();
    colours.setColor(QPalette::WindowText, m_theme.palette().mutedText);
    m_version->setPalette(colours);
    update();
}

} // namespace lumo
