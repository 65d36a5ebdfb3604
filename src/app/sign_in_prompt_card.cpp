/*
 * Draws the sign-in card and its outlined button, and turns use of the card's two buttons into
 * loginRequested and registerRequested. The constructor builds the labels and buttons once; a
 * palette change from ThemeController then recolours the labels through applyPalette, while the
 * painted parts read the palette afresh on every paint. The widgets keep a reference to the theme,
 * so it has to outlive them. Sizes come from two shared constant structs, which keeps the size
 * hints and the painting in step.
 */
#include "app/sign_in_prompt_card.h"

#include "ui/click_ripple.h"
#include "ui/gradient_button.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// Measures of the card in logical pixels, except borderOpacity, which is a 0..1 share.
struct SignInPromptStyle {
    qreal radius = 20;
    qreal borderWidth = 1;
    qreal borderOpacity = 0.15;
    int padding = 24;
    int iconSize = 36;
    int titleGap = 12;
    int titlePixelSize = 16;
    int textGap = 6;
    int textPixelSize = 13;
    int buttonsGap = 20;
    int buttonSpacing = 12;
};

const SignInPromptStyle &promptStyle()
{
    static const SignInPromptStyle s;
    return s;
}

// sizeHint() and paintEvent() both add up these widths, so a new element in the row has to be
// counted in both.
struct PromptOutlinedButtonStyle {
    int height = 48;
    qreal radius = 14;
    qreal borderWidth = 1;
    int iconSize = 18;
    int iconGap = 8;
    int labelPixelSize = 15;
    int horizontalPadding = 16;
    int hoverAlpha = 20;
    qreal focusRingGap = 3; // between the border and the focus ring inside it
};

const PromptOutlinedButtonStyle &outlinedStyle()
{
    static const PromptOutlinedButtonStyle s;
    return s;
}

// Replaces the colour's own alpha rather than multiplying it; values outside 0..1 are clamped
// first.
QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return colour;
}

// The account icon above the title.
class AccountIcon final : public QWidget {
public:
    // It has no palette connection of its own: the card's update() in applyPalette also repaints
    // the children lying in its area.
    AccountIcon(const ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        setFixedSize(promptStyle().iconSize, promptStyle().iconSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintHomeGlyph(painter, HomeGlyph::account, QRectF(rect()), m_theme.palette().primary);
    }

private:
    const ThemeController &m_theme;
};

} // namespace

PromptOutlinedButton::PromptOutlinedButton(const ThemeController &theme, HomeGlyph glyph, const QString &label,
                                           QWidget *parent)
    : PaintedButton(parent), m_theme(theme), m_glyph(glyph), m_ripple(new ClickRipple(this))
{
    setText(label);
    // The height is fixed while the width may grow, so the layout only ever stretches the button
    // sideways.
    setFixedHeight(outlinedStyle().height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
    // pressed() is emitted from inside the base class's mouse handler, so a mouse press still has
    // its point stored when this runs.
    connect(this, &QAbstractButton::pressed, this, [this] {
        // Keyboard activation has no press point: splash from the middle.
        m_ripple->start(m_mousePressPoint.value_or(QRectF(rect()).center()));
        m_mousePressPoint.reset();
    });
}

QFont PromptOutlinedButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(outlinedStyle().labelPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

// The width that shows the whole label: a 100 wide text gives 100 + 18 + 8 + 2 * 16 = 158.
QSize PromptOutlinedButton::sizeHint() const
{
    const PromptOutlinedButtonStyle &s = outlinedStyle();
    const int label = QFontMetrics(labelFont()).horizontalAdvance(text());
    return {label + s.iconSize + s.iconGap + 2 * s.horizontalPadding, s.height};
}

// Zero width lets a narrow card squeeze the button below its hint; paintEvent() then elides the
// label.
QSize PromptOutlinedButton::minimumSizeHint() const
{
    return {0, outlinedStyle().height};
}

void PromptOutlinedButton::mousePressEvent(QMouseEvent *event)
{
    // The point must be stored before the base call, which emits pressed() for the left button.
    m_mousePressPoint = event->position();
    PaintedButton::mousePressEvent(event);
    // Other mouse buttons emit no pressed(), so the point would stay behind and misplace the
    // splash of a later keyboard press.
    m_mousePressPoint.reset();
}

void PromptOutlinedButton::paintEvent(QPaintEvent *)
{
    const PromptOutlinedButtonStyle &s = outlinedStyle();
    const QColor accent = m_theme.palette().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width (0.5) is taken off each side to keep the
    // outline inside the widget.
    const qreal inset = s.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, s.radius, s.radius);
    // The tint and the ripple go down first, so that the outline, icon and label stay on top of
    // them.
    if (isHovered() || isDown()) {
        painter.fillPath(shape, withOpacity(accent, s.hoverAlpha / 255.0));
    }
    m_ripple->paint(painter, shape, accent);
    painter.setPen(QPen(accent, s.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // A ring of its own inside the border: a slightly thicker border is too little to see.
    paintFocusRing(painter, box.adjusted(s.focusRingGap, s.focusRingGap, -s.focusRingGap, -s.focusRingGap),
                   s.radius - s.focusRingGap, accent);

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    // Space left for the text: a button 120 wide has 120 - 32 - 18 - 8 = 62. The lower bound of 0
    // covers widths smaller than the fixed parts.
    const int room = std::max(0, width() - 2 * s.horizontalPadding - s.iconSize - s.iconGap);
    const QString label = metrics.elidedText(text(), Qt::ElideRight, room);
    const qreal labelWidth = metrics.horizontalAdvance(label);
    // Icon, gap and label are centred as one group, using the width of the elided text rather than
    // the full one.
    qreal x = box.center().x() - (s.iconSize + s.iconGap + labelWidth) / 2;
    paintHomeGlyph(painter, m_glyph, QRectF(x, box.center().y() - s.iconSize / 2.0, s.iconSize, s.iconSize), accent);
    x += s.iconSize + s.iconGap;
    painter.setFont(font);
    painter.setPen(accent);
    // The spare pixel of width keeps rounding from cutting the last letter.
    painter.drawText(QRectF(x, box.top(), labelWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

SignInPromptCard::SignInPromptCard(const ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    const SignInPromptStyle &s = promptStyle();
    setObjectName(QStringLiteral("signInPromptCard"));

    m_title = new QLabel(QStringLiteral("Hesabınız var mı?"), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(s.titlePixelSize);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);

    m_text =
        new QLabel(QStringLiteral("Kurumsal hesabınızla oturum açın veya yeni hesap oluşturarak devam edin."), this);
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setWordWrap(true);
    QFont textFont = m_text->font();
    textFont.setPixelSize(s.textPixelSize);
    m_text->setFont(textFont);

    m_login = new GradientButton(QStringLiteral("Oturum Aç"), this);
    m_login->setObjectName(QStringLiteral("signInLoginButton"));
    m_login->setIcon(Glyph::chevronRight);
    m_login->setOnPressed([this] { Q_EMIT loginRequested(); });

    m_register = new PromptOutlinedButton(theme, HomeGlyph::personAdd, QStringLiteral("Hesap Oluştur"), this);
    m_register->setObjectName(QStringLiteral("signInRegisterButton"));
    connect(m_register, &QAbstractButton::clicked, this, &SignInPromptCard::registerRequested);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(s.buttonSpacing);
    // Equal stretch factors share the row evenly between the buttons, as far as their minimum
    // widths allow.
    buttons->addWidget(m_login, 1, Qt::AlignVCenter);
    buttons->addWidget(m_register, 1, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.padding, s.padding, s.padding, s.padding);
    // Spacing is zero because each gap below has its own size and is added explicitly.
    layout->setSpacing(0);
    layout->addWidget(new AccountIcon(theme, this), 0, Qt::AlignHCenter);
    layout->addSpacing(s.titleGap);
    layout->addWidget(m_title);
    layout->addSpacing(s.textGap);
    layout->addWidget(m_text);
    layout->addSpacing(s.buttonsGap);
    layout->addLayout(buttons);

    connect(&m_theme, &ThemeController::paletteChanged, this, &SignInPromptCard::applyPalette);
    // The first colouring has to wait until both labels exist.
    applyPalette();
}

void SignInPromptCard::applyPalette()
{
    const AppPalette &p = m_theme.palette();
    // Starting from the label's current palette changes the text colour alone and keeps its other
    // roles.
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, p.headingText);
    m_title->setPalette(title);
    QPalette text = m_text->palette();
    text.setColor(QPalette::WindowText, p.mutedText);
    m_text->setPalette(text);
    // The card's surface and border are read from the palette in paintEvent(), so they need a
    // repaint to follow the theme.
    update();
}

void SignInPromptCard::paintEvent(QPaintEvent *)
{
    const SignInPromptStyle &s = promptStyle();
    const AppPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = s.borderWidth / 2;
    painter.setPen(QPen(withOpacity(p.primary, s.borderOpacity), s.borderWidth));
    painter.setBrush(p.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), s.radius, s.radius);
}

} // namespace lumo
