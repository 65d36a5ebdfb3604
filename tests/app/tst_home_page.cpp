/*
 * Builds a real HomePage in its own window against a scripted backend and checks its geometry, its
 * guest-only parts, its signals and the scaling of its cards. A test puts a HomeWindow on the
 * stack, shows it, then reads widgets by object name or sends them mouse and keyboard events. The
 * card actions and the refresh come back through callbacks that count in HomeWindow, while login
 * and registration requests are caught by signal spies. The backend fixture is shared, so init()
 * resets it and scripts the ads answer again before every test and data row. Exact positions mean
 * something only once the ads are loaded and the layout has settled.
 */
#include "app/home_action_card.h"
#include "app/home_page.h"
#include "app/sign_in_prompt_card.h"
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "ui/ad_slot.h"
#include "ui/click_ripple.h"
#include "ui/gradient_button.h"
#include "core/json.h"
#include "ui/theme.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;

namespace {

const QString kAdsPath = QStringLiteral("/api/settings/group/ads");
// Tall enough that no vertical scroll bar takes width from the content.
constexpr int kWindowHeight = 2400;

// The home page in a window of its own, with counters for the two card actions.
struct HomeWindow {
    // The token is shared with the fixture, so a session that a test saves through the fixture is
    // seen by the page and the ad registry too. `ads` is built from the `token` member, which must
    // therefore stay declared before it.
    explicit HomeWindow(const test::BackendFixture &backend)
        : token(backend.config.token), ads(backend.apiClient(token), token)
    {
        page = new HomePage(theme,
                            {.openHostPage = [this] { ++hostOpened; },
                             .openViewerWorkspace = [this] { ++workspaceOpened; },
                             .onRefresh =
                                 [this] {
                                     ++refreshed;
                                     // Looks at the card at the moment the page calls back, which
                                     // is what lets a test check the order of rebuild and refresh.
                                     // `page` is set only once the HomePage constructor has
                                     // returned, so this callback must not run during
                                     // construction.
                                     signInCardAtRefresh = signInCard() != nullptr;
                                 }},
                            ads, token, &window);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the page is as wide as the window, so tests can work out the page's
        // proportions from window.width().
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }

    [[nodiscard]] bool show(int width = 900)
    {
        window.resize(width, kWindowHeight);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Delivers pending layout requests for the widgets of this thread, then everything else that
    // is queued. Laying out one level can post a request for another, so a single round may leave
    // nested layouts half done. Three rounds is a fixed number, not a wait until nothing is left.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Resizes the window until the content column is exactly `width` wide.
    [[nodiscard]] bool setContentWidth(int width)
    {
        // The side margins take about 8 % of the window: start just below where the width fits.
        for (int x = std::max(width, int(width / 0.92) - 20); x < width + 200; ++x) {
            // Widths are tried one pixel at a time: for 640 the search runs from int(695.65) - 20
            // = 675 up to 839. The lower bound of `width` itself matters only for contents under
            // about 230, where the estimate would fall below it. Each try has to settle before
            // contentWidth() is read, and the first match wins, so the window ends at the
            // narrowest tried width that fits.
            window.resize(x, kWindowHeight);
            settle();
            if (page->contentWidth() == width) {
                return true;
            }
        }
        // No tried width gave the wanted content; the window keeps the last size tried.
        return false;
    }

    // Null when the page has no action card with that object name. The tests use the result
    // unchecked, so the names here must match those the page sets.
    [[nodiscard]] HomeActionCard *card(const char *name) const
    {
        return page->findChild<HomeActionCard *>(QLatin1String(name));
    }

    // Slots are told apart by their placement, not by object name; null when none has it.
    [[nodiscard]] AdSlot *ad(const QString &placement) const
    {
        for (AdSlot *slot : page->findChildren<AdSlot *>()) {
            if (slot->placement() == placement) {
                return slot;
            }
        }
        return nullptr;
    }

    [[nodiscard]] SignInPromptCard *signInCard() const
    {
        // A dropped card is hidden at once and deleted later.
        auto *card = page->findChild<SignInPromptCard *>(QStringLiteral("signInPromptCard"));
        // isHidden() speaks of the card itself, whereas isVisible() also turns false when an
        // ancestor is hidden. A caller that needs the card on screen has to ask isVisible() as
        // well.
        return card != nullptr && !card->isHidden() ? card : nullptr;
    }

    ThemeController theme;
    std::shared_ptr<AccessToken> token;
    // The window's own: each test starts with nothing loaded.
    AdRegistry ads;
    // Declared after the theme, token and registry so that it is destroyed before them: it owns
    // the page, which was given references to those objects.
    QWidget window;
    HomePage *page = nullptr;
    int hostOpened = 0;
    int workspaceOpened = 0;
    int refreshed = 0;
    // Also false when no refresh has happened, so it says something only together with
    // `refreshed`.
    bool signInCardAtRefresh = false;
};

// Builds the answer for the ads group: an array with one entry per placement, such as the key
// "ads.remote_between". The banner goes through dumpJson() first, so `value` holds it as dumped
// text and not as a nested object.
Json bannerAds(const QString &imageUrl)
{
    Json list = Json::array();
    for (const char *placement : {"remote_between", "remote_footer"}) {
        const Json value = {{"Type", "banner"}, {"ImageUrl", imageUrl.toStdString()}, {"LinkUrl", ""}};
        list.push_back(Json{{"key", std::string("ads.") + placement}, {"value", dumpJson(value)}});
    }
    return list;
}

// Moves the real pointer over the card or away from it, onto the page's margin.
void hover(QWidget *card, bool inside)
{
    if (inside) {
        QTest::mouseMove(card, QRect(card->rect()).center());
    } else {
        // In window coordinates, this lies inside the side margin, which the layout test requires
        // to be at least 16 wide.
        QTest::mouseMove(card->window(), QPoint(2, 2));
    }
}

} // namespace

class TestHomePage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If the server does not start, Qt Test runs none of the tests.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        // Some tests save a session in the fixture's token. Those that run after them rely on this
        // reset to begin as a guest.
        m_backend.reset();
        // Both slots configured, so they take space and their place in the layout can be checked.
        m_backend.server.script("GET", kAdsPath, 200, bannerAds(m_backend.server.baseUrl() + "/ads/none.png"));
    }

    void cardsStandSideBySideFrom640_data()
    {
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<bool>("sideBySide");

        // 640 and 639 pin the switch to one pixel: switching only above 640 would fail the first
        // row, switching already at 639 the second.
        QTest::newRow("640: side by side") << 640 << true;
        QTest::newRow("639: stacked, between-ad between the cards") << 639 << false;
        QTest::newRow("880 cap on a wide window") << 880 << true;
    }

    void cardsStandSideBySideFrom640()
    {
        QFETCH(int, contentWidth);
        QFETCH(bool, sideBySide);

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        // The slots take their space once the ads are there; measuring earlier would catch a
        // layout that is about to move.
        QTRY_VERIFY(home.ads.loaded());
        QVERIFY(home.setContentWidth(contentWidth));

        // geometry() is relative to the parent, so the comparisons below hold only while cards,
        // ads and sign-in card sit directly in the same column widget.
        const QRect share = home.card("homeShareCard")->geometry();
        const QRect join = home.card("homeJoinCard")->geometry();
        const QRect between = home.ad(QStringLiteral("remote_between"))->geometry();
        const QRect footer = home.ad(QStringLiteral("remote_footer"))->geometry();
        const QRect signIn = home.signInCard()->geometry();
        QVERIFY(home.ad(QStringLiteral("remote_between"))->isVisible());
        QVERIFY(home.ad(QStringLiteral("remote_footer"))->isVisible());

        const int screenWidth = home.window.width();
        // The column's own margins leave room for the cards' shadows.
        const int room = home.card("homeShareCard")->parentWidget()->layout()->contentsMargins().left();
        if (sideBySide) {
            QCOMPARE(join.top(), share.top());
            // Halves of what the gap leaves; an odd remainder goes to one of them.
            QVERIFY(qAbs(join.width() - share.width()) <= 1);
            // The gap comes from the window's width, not the content's. A window of 680 gives 17,
            // which leaves 640 - 17 = 623 for the two cards: 311 and 312, hence the tolerance of
            // one above.
            QCOMPARE(join.left() - share.right() - 1, qRound(0.025 * screenWidth));
            QCOMPARE(share.left(), room);
            QCOMPARE(join.right(), room + contentWidth - 1);
            // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row
            // below it. Cards from 20 with a height of 200 end at 219, and the sign-in card starts
            // at 220 + 20 = 240. The taller card decides.
            QCOMPARE(signIn.top(), std::max(share.bottom(), join.bottom()) + 1 + 20);
            QCOMPARE(between.top(), signIn.bottom() + 1 + 16);
            QCOMPARE(footer.top(), between.bottom() + 1);
        } else {
            // Stacked, the between-ad moves up between the two cards, and the join card follows it
            // with no gap.
            QCOMPARE(share.width(), contentWidth);
            QCOMPARE(join.width(), contentWidth);
            QCOMPARE(between.top(), share.bottom() + 1 + 16);
            QCOMPARE(join.top(), between.bottom() + 1);
            QCOMPARE(signIn.top(), join.bottom() + 1 + 16);
            QCOMPARE(footer.top(), signIn.bottom() + 1 + 8);
        }
        // The content is centred between side margins of at least 16.
        const QWidget *column = home.card("homeShareCard")->parentWidget();
        const int left = column->mapTo(&home.window, QPoint(room, 0)).x();
        QVERIFY2(left >= 16, qPrintable(QString::number(left)));
        // Compares the left margin with what remains on the right. An odd remainder cannot be
        // split evenly: a window of 701 around 640 leaves 61, so 30 and 31.
        QVERIFY(qAbs(left - (home.window.width() - left - contentWidth)) <= 1);
    }

    // Growing past the boundary and back must rearrange the same widgets, not lose or duplicate any.
    void layoutFollowsResizesBothWays()
    {
        HomeWindow home(m_backend);
        QVERIFY(home.show());
        QVERIFY(home.setContentWidth(639));
        QVERIFY(home.setContentWidth(700));
        QVERIFY(home.setContentWidth(639));
        const QRect share = home.card("homeShareCard")->geometry();
        const QRect join = home.card("homeJoinCard")->geometry();
        QVERIFY(join.top() > share.bottom());
        // findChildren() also finds hidden widgets, so a copy left behind by a rearrangement would
        // be counted.
        QCOMPARE(home.page->findChildren<HomeActionCard *>().size(), 2);
        QCOMPARE(home.page->findChildren<SignInPromptCard *>().size(), 1);
    }

    void signInCardOnlyForGuests_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("guest") << false;
        QTest::newRow("logged in") << true;
    }

    void signInCardOnlyForGuests()
    {
        QFETCH(bool, loggedIn);
        if (loggedIn) {
            // Saved before the window exists, so the page is built for a signed-in user. Signing
            // in while the page is open is the subject of signingInDropsTheCardThenRefreshes().
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("token-1"), QStringLiteral("Ada")));
        }

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        // Needed in the signed-in row as well: before the answer is in, the slots could be
        // invisible merely because nothing had arrived.
        QTRY_VERIFY(home.ads.loaded());
        HomeWindow::settle();

        SignInPromptCard *card = home.signInCard();
        QCOMPARE(card != nullptr && card->isVisible(), !loggedIn);
        // Ads are for guests only.
        QCOMPARE(home.ad(QStringLiteral("remote_between"))->isVisible(), !loggedIn);
        QCOMPARE(home.ad(QStringLiteral("remote_footer"))->isVisible(), !loggedIn);
        // Neither card needs an account.
        QVERIFY(home.card("homeShareCard")->button()->isEnabled());
        QVERIFY(home.card("homeJoinCard")->button()->isEnabled());
    }

    void signingInDropsTheCardThenRefreshes()
    {
        HomeWindow home(m_backend);
        QVERIFY(home.show());
        QVERIFY(home.signInCard() != nullptr);

        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("token-1"), QStringLiteral("Ada")));
        // Stands in for whoever tells the page that the sign-in succeeded. The checks that follow
        // do not wait, so the page has to drop the card and call onRefresh before signedIn()
        // returns.
        home.page->signedIn();
        QCOMPARE(home.refreshed, 1);
        // The shell refreshes after the page has rebuilt, not before.
        QCOMPARE(home.signInCardAtRefresh, false);
        QVERIFY(home.signInCard() == nullptr);
        HomeWindow::settle();
        QVERIFY(!home.ad(QStringLiteral("remote_between"))->isVisible());
        QVERIFY(!home.ad(QStringLiteral("remote_footer"))->isVisible());
    }

    void signInButtonsAskForTheirPage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("login");

        QTest::newRow("Oturum Aç asks for login") << QStringLiteral("signInLoginButton") << true;
        QTest::newRow("Hesap Oluştur asks for registration") << QStringLiteral("signInRegisterButton") << false;
    }

    void signInButtonsAskForTheirPage()
    {
        QFETCH(QString, button);
        QFETCH(bool, login);

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        QSignalSpy loginSpy(home.page, &HomePage::loginRequested);
        QSignalSpy registerSpy(home.page, &HomePage::registerRequested);
        auto *target = home.signInCard()->findChild<QAbstractButton *>(button);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
        // Both spies are checked in both rows, so a button that sends the wrong signal, or both
        // signals, fails.
        QCOMPARE(loginSpy.size(), login ? 1 : 0);
        QCOMPARE(registerSpy.size(), login ? 0 : 1);
        // The button merely asks for a page; the card must still be there afterwards.
        QCOMPARE(home.page->findChildren<SignInPromptCard *>().size(), 1);
    }

    void registerButtonRipplesHoweverPressed_data()
    {
        QTest::addColumn<bool>("keyboard");

        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void registerButtonRipplesHoweverPressed()
    {
        QFETCH(bool, keyboard);

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        QSignalSpy registerSpy(home.page, &HomePage::registerRequested);
        auto *target = home.signInCard()->registerButton();
        auto *ripple = target->findChild<ClickRipple *>();
        QVERIFY(ripple);
        if (keyboard) {
            QTest::keyClick(target, Qt::Key_Space);
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
        }
        // Read at once, without a wait in which the animation could come to its end.
        QVERIFY(ripple->isRunning());
        QCOMPARE(registerSpy.size(), 1);
    }

    // Keyboard focus on "Hesap Oluştur" draws a ring of its own inside the border, not just a border
    // a pixel thicker: the line 4 px inside the top edge changes.
    void registerButtonShowsAFocusRing()
    {
        HomeWindow home(m_backend);
        QVERIFY(home.show());
        auto *target = home.signInCard()->registerButton();
        const QImage unfocused = target->grab().toImage();
        target->setFocus(Qt::TabFocusReason);
        // Exposed does not mean active: Qt gives a widget the focus only when its window becomes
        // active, so this may take a few rounds of events.
        QTRY_VERIFY(target->hasFocus());
        const QImage focused = target->grab().toImage();
        const qreal ratio = focused.devicePixelRatio();
        // grab() returns device pixels while the widget measures in logical ones. At a ratio of
        // 1.5 a button 200 wide is probed at (150, 6).
        const QPoint inside(int(target->width() / 2 * ratio), int(4 * ratio));
        QVERIFY(focused.pixel(inside) != unfocused.pixel(inside));
    }

    void cardButtonsRunTheirActions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("host");

        QTest::newRow("share") << QStringLiteral("homeShareButton") << QStringLiteral("Paylaşımı Başlat") << true;
        QTest::newRow("join") << QStringLiteral("homeJoinButton") << QStringLiteral("Bağlantıya Katıl") << false;
    }

    void cardButtonsRunTheirActions()
    {
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(bool, host);

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        auto *target = home.page->findChild<GradientButton *>(button);
        QVERIFY(target);
        QCOMPARE(target->text(), label);
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(home.hostOpened, host ? 1 : 0);
        QCOMPARE(home.workspaceOpened, host ? 0 : 1);
    }

    void pointerFeedbackScalesTheCard_data()
    {
        QTest::addColumn<bool>("onButton");
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<qreal>("afterRelease");

        QTest::newRow("card body, released over it") << false << true << HomeActionCard::kHoverScale;
        // Once the pointer has left, the card must go back to its normal size, not to the hover
        // scale.
        QTest::newRow("card body, released outside") << false << false << 1.0;
        QTest::newRow("button, released over it") << true << true << HomeActionCard::kHoverScale;
    }

    void pointerFeedbackScalesTheCard()
    {
        QFETCH(bool, onButton);
        QFETCH(bool, releaseInside);
        QFETCH(qreal, afterRelease);

        HomeWindow home(m_backend);
        QVERIFY(home.show());
        HomeActionCard *card = home.card("homeJoinCard");
        // Mouse events go straight to this widget, so the button row proves that pressing the
        // child scales the whole card.
        QWidget *target = onButton ? static_cast<QWidget *>(card->button()) : card;
        // A spot of the card's padding: no child there.
        const QPoint point = onButton ? card->button()->rect().center() : QPoint(card->width() / 2, 8);

        hover(card, true);
        // targetScale() is where the animation is heading and must change at once; scale() is the
        // current value and needs the event loop to get there. Waiting for it lets the next step
        // start from a settled card.
        QCOMPARE(card->targetScale(), HomeActionCard::kHoverScale);
        QTRY_COMPARE(card->scale(), HomeActionCard::kHoverScale);

        QTest::mousePress(target, Qt::LeftButton, {}, point);
        QCOMPARE(card->targetScale(), HomeActionCard::kPressScale);
        QTRY_COMPARE(card->scale(), HomeActionCard::kPressScale);

        // mapFrom() turns a point of the card into the target's coordinates. In the row that
        // releases outside, the target is the card itself, so the point stays 20 px above and to
        // the left of it.
        const QPoint release = releaseInside ? point : target->mapFrom(card, QPoint(-20, -20));
        QTest::mouseRelease(target, Qt::LeftButton, {}, release);
        if (!releaseInside) {
            // The release event merely carries a position. The pointer itself is still over the
            // card and has to be moved away to end the hover.
            hover(card, false);
        }
        QCOMPARE(card->targetScale(), afterRelease);
        QTRY_COMPARE(card->scale(), afterRelease);

        hover(card, false);
        QCOMPARE(card->targetScale(), 1.0);
        QTRY_COMPARE(card->scale(), 1.0);
        // Only the button acts; pressing the card itself opens nothing.
        QCOMPARE(home.workspaceOpened, onButton && releaseInside ? 1 : 0);
        QCOMPARE(home.hostOpened, 0);
    }

private:
    test::BackendFixture m_backend;
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp; without it the
// class's meta-object code would be missing.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
