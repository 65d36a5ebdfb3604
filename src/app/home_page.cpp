/*
 * Builds a scrolling page whose cards and ad slots sit in one centred column, side by side or
 * stacked depending on its width. The constructor creates the widgets and ends with rebuild(),
 * which decides on the sign-in card and calls arrange(). When the body is laid out,
 * CentredColumnLayout gets a width from columnWidthFor() and passes it to applyColumnWidth()
 * before it measures the height; a change of mode leads back to arrange(). These steps share
 * m_contentWidth, m_wide and m_cardRow. One animation, started by the first showEvent(), drives
 * both cards' entrance.
 */
#include "app/home_page.h"

#include "app/home_action_card.h"
#include "app/sign_in_prompt_card.h"
#include "core/access_token.h"
#include "ui/ad_slot.h"
#include "ui/animation_curves.h"
#include "ui/button_action.h"
#include "ui/gradient_button.h"
#include "ui/layout_helpers.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace lumo {

namespace {

struct HomePageStyle {
    std::chrono::milliseconds entranceDuration{1200};
    // The from and to values are fractions of entranceDuration: the share card moves from 0 to 780
    // ms and the join card from 240 to 1080 ms, so the two overlap.
    qreal shareFrom = 0;
    qreal shareTo = 0.65;
    qreal joinFrom = 0.2;
    qreal joinTo = 0.9;
    // Keep this at least as large as HomeActionCard::kShadowRoom: the column reaches that far into
    // the margin, and with less room it would stick out of the body and lose its shadows.
    int minSideMargin = 16;
    qreal sideMarginFraction = 0.04; // of the content area's width
    int verticalMargin = 20;
    qreal cardGapFraction = 0.025; // between the side-by-side cards, of the content area's width
    int signInGapWide = 20;
    int adGapWide = 16;
    int adGapNarrow = 16;
    int signInGapNarrow = 16;
    int footerGapNarrow = 8;
};

const HomePageStyle &pageStyle()
{
    static const HomePageStyle s;
    return s;
}

// Lays the body out as one column, centred and as wide as `columnWidthFor` says, with the vertical
// margins above and below. `beforePlace` learns the width first, so the column can change its own
// arrangement before its height is asked for.
class CentredColumnLayout final : public QLayout {
public:
    CentredColumnLayout(QWidget *body, QWidget *column, std::function<int(int)> columnWidthFor,
                        std::function<void(int)> beforePlace)
        : QLayout(body), m_item(new QWidgetItem(column)), m_columnWidthFor(std::move(columnWidthFor)),
          m_beforePlace(std::move(beforePlace))
    {
        setContentsMargins(0, 0, 0, 0);
        // The column was created without a parent; this makes it a child of the body. The
        // QWidgetItem only refers to it, so deleting the item leaves the widget alone.
        addChildWidget(column);
    }

    ~CentredColumnLayout() override { delete m_item; }

    // addItem() receives ownership, and this layout holds just the column from its constructor, so
    // anything else is deleted rather than leaked.
    void addItem(QLayoutItem *item) override { delete item; }
    [[nodiscard]] int count() const override { return m_item != nullptr ? 1 : 0; }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0) {
            return nullptr;
        }
        // The caller now owns the item. With m_item null, count() is 0, the destructor deletes
        // nothing, and the size methods fall back to the bare margins.
        return std::exchange(m_item, nullptr);
    }

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        if (m_item == nullptr) {
            return 2 * pageStyle().verticalMargin;
        }
        return columnHeight(m_columnWidthFor(width)) + 2 * pageStyle().verticalMargin;
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const int width = HomePage::kMaxContentWidth;
        return {width, heightForWidth(width)};
    }
    // A minimum width of 0 lets the scroll area narrow the body with its viewport. The height it
    // needs comes from heightForWidth() instead, which is what makes the page scroll.
    [[nodiscard]] QSize minimumSize() const override { return {0, 2 * pageStyle().verticalMargin}; }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (m_item == nullptr) {
            return;
        }
        const int width = m_columnWidthFor(rect.width());
        // This has to come before columnHeight() below, because it may replace the column's
        // layout, and stacked cards need a different height from cards in a row.
        m_beforePlace(width);
        // The column reaches into the side margins by the cards' shadow room (its own layout
        // margins), so the shadows aren't cut off at its edges.
        const int room = HomeActionCard::kShadowRoom;
        // With the body and the content area both 1000 px wide, the side margin is 40 and the
        // width is capped at 880, so x is 60 - 12 = 48 and the column is 904 wide; the cards
        // themselves start at 60.
        const int x = rect.x() + (rect.width() - width) / 2 - room;
        m_item->setGeometry(QRect(x, rect.y() + pageStyle().verticalMargin, width + 2 * room, columnHeight(width)));
    }

private:
    [[nodiscard]] int columnHeight(int width) const
    {
        const int outer = width + 2 * HomeActionCard::kShadowRoom;
        return m_item->hasHeightForWidth() ? m_item->heightForWidth(outer) : m_item->sizeHint().height();
    }

    QLayoutItem *m_item = nullptr;
    std::function<int(int)> m_columnWidthFor;
    std::function<void(int)> m_beforePlace;
};

} // namespace

HomePage::HomePage(ThemeController &theme, HomePageActions actions, AdRegistry &ads,
                   std::shared_ptr<const AccessToken> token, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_actions(std::move(actions)), m_token(std::move(token))
{
    const HomePageStyle &s = pageStyle();
    setObjectName(QStringLiteral("homePage"));

    // Created before the cards, as setAnimation() needs it. It keeps the default linear curve; the
    // easing is in each card's tween.
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(int(s.entranceDuration.count()));
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("homeColumn"));

    // These texts are fixed: they don't go through translation.
    m_shareCard = new HomeActionCard(
        theme,
        {.icon = HomeGlyph::remoteDesktop,
         .title = QStringLiteral("Bu Cihazı Paylaşın"),
         .description = QStringLiteral("Ekranınızı güvenli şekilde paylaşın ve bağlantı kodunu karşı tarafla iletin."),
         .buttonLabel = QStringLiteral("Paylaşımı Başlat"),
         .onPressed = m_actions.openHostPage},
        m_column);
    m_shareCard->setObjectName(QStringLiteral("homeShareCard"));
    m_shareCard->button()->setObjectName(QStringLiteral("homeShareButton"));
    m_shareCard->setAnimation(
        m_entrance, {.from = 0, .to = 1, .begin = s.shareFrom, .end = s.shareTo, .curve = curves::easeOutCubic()});

    m_joinCard = new HomeActionCard(
        theme,
        {.icon = HomeGlyph::join,
         .title = QStringLiteral("Uzak Cihaza Bağlanın"),
         .description = QStringLiteral("Diğer cihazdaki ekranı görüntüleyin ve gerektiğinde kontrol edin."),
         .buttonLabel = QStringLiteral("Bağlantıya Katıl"),
         .onPressed = m_actions.openViewerWorkspace},
        m_column);
    m_joinCard->setObjectName(QStringLiteral("homeJoinCard"));
    m_joinCard->button()->setObjectName(QStringLiteral("homeJoinButton"));
    m_joinCard->setAnimation(
        m_entrance, {.from = 0, .to = 1, .begin = s.joinFrom, .end = s.joinTo, .curve = curves::easeOutCubic()});

    m_betweenAd = new AdSlot(AdSize::banner, QStringLiteral("remote_between"), ads, m_column);
    m_footerAd = new AdSlot(AdSize::banner, QStringLiteral("remote_footer"), ads, m_column);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("homeBody"));
    // Passing the body as parent installs the layout on it and gives it ownership, so no pointer
    // is kept.
    new CentredColumnLayout(
        body, m_column, [this](int bodyWidth) { return columnWidthFor(bodyWidth); },
        [this](int width) { applyColumnWidth(width); });

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(body);
    // After setWidget, which turns it on: the page paints the background.
    body->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    // The margins and the gap between the cards follow the content area's width.
    auto *watcher = new ContentAreaWatcher(this);
    connect(watcher, &ContentAreaWatcher::changed, this, [this, body] {
        // Only the gap: rebuilding the arrangement every few pixels of a resize would be wasted.
        if (m_cardRow != nullptr && cardGap() != m_cardGap) {
            m_cardGap = cardGap();
            m_cardRow->setSpacing(m_cardGap);
        }
        // The side margins depend on the content area's width, not on the body's own, so the
        // layout is told to compute them again even if the body kept its size.
        if (QLayout *bodyLayout = body->layout()) {
            bodyLayout->invalidate();
        }
    });
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));

    rebuild();
}

HomePage::~HomePage()
{
    // The cards follow the controller: stop it before the children go, so no frame reaches a card
    // that is half torn down.
    m_entrance->stop();
    disconnect(m_entrance, nullptr, nullptr, nullptr);
}

void HomePage::rebuild()
{
    // Without a token the visitor counts as a guest. Repeated calls are fine: a guest's existing
    // card is kept, and once signed in there is no card left to remove.
    if (m_token && m_token->isLoggedIn()) {
        // The card's own sign-in flow may be what got us here: it goes once that has returned.
        if (SignInPromptCard *card = std::exchange(m_signInCard, nullptr)) {
            // Deletion waits for the event loop and the card is still a child of the column, so it
            // is hidden now. The member is already null, which keeps arrange() from placing it
            // again.
            card->hide();
            card->deleteLater();
        }
    } else if (m_signInCard == nullptr) {
        m_signInCard = new SignInPromptCard(m_theme, m_column);
        connect(m_signInCard, &SignInPromptCard::loginRequested, this, &HomePage::loginRequested);
        connect(m_signInCard, &SignInPromptCard::registerRequested, this, &HomePage::registerRequested);
    }
    m_betweenAd->refresh();
    m_footerAd->refresh();
    arrange();
}

void HomePage::signedIn()
{
    // The page is up to date before the callback runs. The shell's callback calls rebuild() once
    // more, which finds the card already gone.
    rebuild();
    if (m_actions.onRefresh) {
        runButtonAction(m_actions.onRefresh);
    }
}

int HomePage::sideMargin() const
{
    const HomePageStyle &s = pageStyle();
    // A 300 px area gives 12, raised to the minimum of 16; 1000 px gives 40.
    const qreal fraction = s.sideMarginFraction * screenWidth(this);
    return int(std::lround(std::clamp<qreal>(fraction, s.minSideMargin, QWIDGETSIZE_MAX)));
}

int HomePage::cardGap() const
{
    const qreal gap = pageStyle().cardGapFraction * screenWidth(this);
    return int(std::lround(std::clamp<qreal>(gap, 0, QWIDGETSIZE_MAX)));
}

int HomePage::columnWidthFor(int bodyWidth) const
{
    // In a 700 px area and body the margins are 28 each, leaving 644, enough for cards side by
    // side; at 690 px, 634 is left and they stack. A body narrower than its margins gives 0, not a
    // negative width.
    return std::clamp(bodyWidth - 2 * sideMargin(), 0, kMaxContentWidth);
}

void HomePage::applyColumnWidth(int width)
{
    const bool wide = width >= kWideFrom;
    // The width starts at -1, so the first real one always arranges. Later only crossing kWideFrom
    // does: 639 to 640 rearranges, 700 to 710 doesn't.
    const bool changed = wide != m_wide || m_contentWidth < 0;
    // Stored before arrange(), which reads it to choose the mode.
    m_contentWidth = width;
    if (changed) {
        arrange();
    }
}

void HomePage::arrange()
{
    const HomePageStyle &s = pageStyle();
    m_wide = m_contentWidth >= kWideFrom;
    // Only the arrangement goes: the widgets stay children of the column.
    delete m_column->layout();
    // The row was nested in the layout just deleted, so the pointer would dangle. Null also tells
    // the resize handler that there is no gap to adjust.
    m_cardRow = nullptr;
    auto *column = new QVBoxLayout(m_column);
    // These margins take back the room that CentredColumnLayout adds to the column's width; both
    // must use kShadowRoom, or the cards won't match contentWidth().
    column->setContentsMargins(HomeActionCard::kShadowRoom, 0, HomeActionCard::kShadowRoom, 0);
    column->setSpacing(0);
    if (m_wide) {
        m_cardGap = cardGap();
        m_cardRow = new QHBoxLayout;
        m_cardRow->setSpacing(m_cardGap);
        // Equal stretch shares the width evenly, and the top alignment lets each card keep its own
        // height instead of growing to match the taller one.
        m_cardRow->addWidget(m_shareCard, 1, Qt::AlignTop);
        m_cardRow->addWidget(m_joinCard, 1, Qt::AlignTop);
        column->addLayout(m_cardRow);
        if (m_signInCard != nullptr) {
            column->addSpacing(s.signInGapWide);
            column->addWidget(m_signInCard);
        }
        column->addSpacing(s.adGapWide);
        column->addWidget(m_betweenAd);
        column->addWidget(m_footerAd);
    } else {
        // Stacked, the first ad really stands between the two cards; in the wide arrangement it
        // follows them and the sign-in card.
        column->addWidget(m_shareCard);
        column->addSpacing(s.adGapNarrow);
        column->addWidget(m_betweenAd);
        column->addWidget(m_joinCard);
        if (m_signInCard != nullptr) {
            column->addSpacing(s.signInGapNarrow);
            column->addWidget(m_signInCard);
        }
        column->addSpacing(s.footerGapNarrow);
        column->addWidget(m_footerAd);
    }
    // Spare height collects below the last ad instead of spreading the cards apart.
    column->addStretch(1);
}

void HomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once per page: coming back to home makes a new page, which plays it again.
    if (!m_entranceStarted && isVisible()) {
        m_entranceStarted = true;
        m_entrance->start();
    }
}

void HomePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The viewport and the body don't fill their own backgrounds, so this colour shows behind the
    // whole scrolled content.
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
