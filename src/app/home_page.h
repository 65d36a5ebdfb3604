#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;

namespace lumo {

class AccessToken;
class AdRegistry;
class AdSlot;
class HomeActionCard;
class SignInPromptCard;
class ThemeController;

// What the home page's buttons lead to; the page knows nothing of the shell that provides them. A
// card whose action is empty shows its button disabled.
struct HomePageActions {
    std::function<void()> openHostPage;
    std::function<void()> openViewerWorkspace;
    // After a login or registration from the sign-in card, once the page has rebuilt.
    std::function<void()> onRefresh;
};

// The first page of the shell and the only one a guest sees: a card to share this computer, a card
// to connect to another one, for guests a sign-in card, and two ad slots. Its two cards arrive
// with a staggered entrance each time the page is created.
class HomePage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 880;
    // From this content width on the two cards stand side by side.
    static constexpr int kWideFrom = 640;

    // The page's ad slots use `ads` (the window's registry); the page follows who `token` says is
    // signed in (none: a guest).
    HomePage(ThemeController &theme, HomePageActions actions, AdRegistry &ads, std::shared_ptr<const AccessToken> token,
             QWidget *parent = nullptr);
    ~HomePage() override;

    // Width of the centred content column, which decides the layout.
    [[nodiscard]] int contentWidth() const { return m_contentWidth; }

    // Follows the account after a login or logout: the sign-in card only for a guest, the ad slots
    // decided again.
    void rebuild();
    // For the login and registration pages opened from the sign-in card, when they end with success.
    void signedIn();

    // The cards' entrance; it starts the first time the page is really on screen, not while a
    // switcher still shows a snapshot of it.
    [[nodiscard]] const QVariantAnimation *entrance() const { return m_entrance; }

Q_SIGNALS:
    void loginRequested();
    void registerRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] int sideMargin() const;
    [[nodiscard]] int columnWidthFor(int bodyWidth) const;
    // Between the side-by-side cards.
    [[nodiscard]] int cardGap() const;
    void applyColumnWidth(int width);
    void arrange();

    ThemeController &m_theme;
    HomePageActions m_actions;
    std::shared_ptr<const AccessToken> m_token;
    QVariantAnimation *m_entrance = nullptr; // 0..1 over 1200 ms, once
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QHBoxLayout *m_cardRow = nullptr; // the side-by-side cards, while wide; owned by the column's layout
    HomeActionCard *m_shareCard = nullptr;
    HomeActionCard *m_joinCard = nullptr;
    SignInPromptCard *m_signInCard = nullptr; // guests only
    AdSlot *m_betweenAd = nullptr;
    AdSlot *m_footerAd = nullptr;
    int m_contentWidth = -1;
    int m_cardGap = 0;
    bool m_wide = false;
    bool m_entranceStarted = false;
};

} // namespace lumo
