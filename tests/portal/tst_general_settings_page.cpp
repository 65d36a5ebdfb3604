/*
 * Drives the general settings page through a real window, the way a user or a screen reader would,
 * and checks what it shows, stores and announces. SettingsWindow builds the theme, localization,
 * toast service, overlay host and page, and the tests find controls by accessible role and visible
 * label. A choice of corner is followed from the segment through the page into the toast service,
 * then to the confirming toast and the preferences text. Preferences are process-wide state shared
 * by the tests, so they are reset around each one, and a corner that should count as already
 * stored must be written before the window is built.
 */
#include "core/async.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "platform/notifications/fake/fake_desktop_notifier.h"
#include "portal/general_settings_page.h"
#include "portal/settings_section_card.h"
#include "support/accessible_lookup.h"
#include "support/await.h"
#include "support/test_env.h"
#include "ui/gradient_button.h"
#include "ui/overlay_host.h"
#include "ui/painted_button.h"
#include "ui/theme.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"

#include <QAccessibleActionInterface>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

using namespace lumo;

// The data tables below carry these types as columns, which QTest moves through Qt's meta-type
// system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(lumo::ToastPlacement)

namespace {

// Compared whole with the toast's message, so these must match the page's Turkish fallback texts
// letter for letter, including the plain ASCII spelling.
const QString kTopRightDone = QStringLiteral("Toast konumu sag ust olarak guncellendi.");
const QString kBottomRightDone = QStringLiteral("Toast konumu sag alt olarak guncellendi.");

// Holds a preferences read open until released.
class ReadGate final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // A signal isn't remembered: emitted before the reader waits for it, it is lost and the read
    // never ends.
    void released();
};

// The page inside a window's content area, with the window's toast service, as the shell shows it.
struct SettingsWindow {
    // The host gets the toast service before the page exists, and page and host share that one
    // service, so a toast raised by the page appears in this window. The layout makes the window
    // the owner of the host, which is why nothing here deletes it.
    explicit SettingsWindow(std::shared_ptr<ToastService> service) : toasts(std::move(service))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost;
        host->setToastService(toasts);
        layout->addWidget(host);
        page = new GeneralSettingsPage(theme, localization, toasts);
        host->setContent(page);
        window.resize(1100, 800);
        window.show();
    }

    // Searches from the window, not from the page, so it covers everything inside it. Callers
    // check the result for null before they click.
    [[nodiscard]] QWidget *control(QAccessible::Role role, const QString &name)
    {
        return test::findAccessible(&window, role, name);
    }
    [[nodiscard]] QList<ToastView *> shownToasts() const { return toasts->liveToasts(); }

    // Members are destroyed in reverse order, so the window and its child widgets go first, while
    // the theme, localization and toast service they were given still exist. Keep these above the
    // window.
    ThemeController theme;
    // Nothing loaded: the Turkish fallbacks.
    LocalizationService localization{nullptr};
    std::shared_ptr<ToastService> toasts;
    QWidget window;
    OverlayHost *host = nullptr;
    GeneralSettingsPage *page = nullptr;
};

// Each call makes a separate service, which lets a test stand in for a restart by calling it
// again. Without a reader the corner comes from the preferences; a test that needs to control when
// the read ends passes its own.
std::shared_ptr<ToastService> storedToasts(ToastService::PlacementReader reader = {})
{
    return std::make_shared<ToastService>(Preferences::openDefault(), std::make_unique<platform::FakeDesktopNotifier>(),
                                          std::move(reader));
}

// Waits for the write to finish, so a snapshot of the preferences or a window made afterwards
// already sees the value.
void store(const QString &placement)
{
    test::await(Preferences::openDefault()->setString(QString::fromLatin1(prefs::kToastPlacement), placement));
}

// These are the names the segments are looked up by, so they must equal the visible labels.
QString segmentLabel(ToastPlacement placement)
{
    return placement == ToastPlacement::topRight ? QStringLiteral("Sag Ust") : QStringLiteral("Sag Alt");
}

} // namespace

// Each test builds its own window and service on the stack; only the isolated configuration
// outlives a test.
class TestGeneralSettingsPage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before every data row, not just every function, so a corner stored by one
    // row can't become the starting point of the next.
    void init() { m_config.resetProcessState(); }
    void cleanup() { m_config.resetProcessState(); }

    // Every control and text found by role and visible label.
    void controls()
    {
        SettingsWindow w(storedToasts());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.control(QAccessible::Button, QStringLiteral("Şimdi kontrol et")) != nullptr);
        QVERIFY(w.control(QAccessible::RadioButton, QStringLiteral("Sag Ust")) != nullptr);
        QVERIFY(w.control(QAccessible::RadioButton, QStringLiteral("Sag Alt")) != nullptr);
        // The literals are UTF-8, hence fromUtf8 for the Turkish letters. The text is also the
        // failure message, which tells which one was not found.
        for (const char *text :
             {"Masaüstü güncelleme kontrolü otomatik olarak her 15 dakikada bir çalışır.", "Bildirim Konumu",
              "Uygulama ici toast mesajlarinin ekranda gorunecegi konumu secin.", "Sürüm", "v1.2.17"}) {
            QVERIFY2(w.control(QAccessible::StaticText, QString::fromUtf8(text)) != nullptr, text);
        }
        const auto cards = w.page->findChildren<SettingsSectionCard *>();
        // The titles are checked by position, so adding a card or changing the order of the cards
        // breaks this.
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0]->title(), QStringLiteral("Genel Ayarlar"));
        QCOMPARE(cards[1]->title(), QStringLiteral("Uygulama Bilgisi"));
        QVERIFY(w.page->checkNowButton()->width() >= 230);
        QVERIFY(w.page->checkNowButton()->height() >= 44);
    }

    // The content grows with the window up to its maximum, so texts don't wrap in a narrow column.
    void contentTakesTheWidthUpToItsMaximum_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("contentWidth");
        // QTest requires a value of exactly the column's type, hence the cast to int. The narrow
        // row expects 700 - 48 = 652.
        QTest::newRow("wide window: the maximum") << 1500 << int(GeneralSettingsPage::kMaxContentWidth);
        QTest::newRow("narrow window: all but the padding") << 700 << 700 - 2 * 24;
    }

    // The centring check allows one pixel because halving rounds: with 49 pixels left over, 24 go
    // on one side and 25 on the other.
    void contentTakesTheWidthUpToItsMaximum()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, contentWidth);
        SettingsWindow w(storedToasts());
        w.window.resize(windowWidth, 900);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto *content = w.page->findChild<QWidget *>(QStringLiteral("settingsContent"));
        QVERIFY(content != nullptr);
        auto *scroll = w.page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        QVERIFY(scroll != nullptr);
        // What the scroll area gives its content row, less the page's padding on both sides.
        const int room = scroll->widget()->width() - 2 * 24;
        // The window system may grant less than the requested size, so the expectation is capped
        // by the room really there: a scroll widget 690 wide leaves 642, and 642 is expected
        // instead of 652. It retries because the resize comes after the window was shown and the
        // layout follows later.
        QTRY_VERIFY2(
            content->width() == std::min(contentWidth, room),
            qPrintable(QStringLiteral("%1 of %2 (window %3)").arg(content->width()).arg(room).arg(w.window.width())));
        // Centred.
        QVERIFY(std::abs(content->mapTo(scroll->widget(), QPoint()).x() -
                         (scroll->widget()->width() - content->width()) / 2) <= 1);
    }

    // "Şimdi kontrol et" asks for a manual check each time; the page runs none itself.
    void checkNowAsksForACheck()
    {
        SettingsWindow w(storedToasts());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Must be connected before the clicks, as a spy records only what is emitted after its
        // creation.
        QSignalSpy requests(w.page, &GeneralSettingsPage::updateCheckRequested);
        QWidget *button = w.control(QAccessible::Button, QStringLiteral("Şimdi kontrol et"));
        QVERIFY(button != nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // The second click proves that the first neither disables the button nor swallows later
        // requests.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requests.size(), 2);
        QVERIFY(button->isEnabled());
    }

    // A click on a segment: what the page shows, what is stored, which toast confirms it and where.
    void choosingACorner_data()
    {
        // An empty optional means that nothing is written beforehand, so the page starts from its
        // default corner.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ToastPlacement>("clicked");
        QTest::addColumn<ToastPlacement>("shown");
        // An empty text marks a row where nothing may change: no toast and no write.
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("activation"); // a mouse click, or a screen reader's action

        // Only a marker for the test body; the other two values are real accessibility action
        // names and are passed on as they are.
        const QString click = QStringLiteral("click");
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString press = QAccessibleActionInterface::pressAction();
        QTest::newRow("nothing stored, Sag Alt: stored and confirmed at the bottom")
            << std::optional<QString>() << ToastPlacement::bottomRight << ToastPlacement::bottomRight
            << kBottomRightDone << click;
        QTest::newRow("bottomRight stored, Sag Ust: stored and confirmed at the top")
            << std::optional<QString>(QStringLiteral("bottomRight")) << ToastPlacement::topRight
            << ToastPlacement::topRight << kTopRightDone << click;
        QTest::newRow("the selected segment again: no change, no toast")
            << std::optional<QString>(QStringLiteral("bottomRight")) << ToastPlacement::bottomRight
            << ToastPlacement::bottomRight << QString() << click;
        QTest::newRow("default segment again: stays selected, nothing written")
            << std::optional<QString>() << ToastPlacement::topRight << ToastPlacement::topRight << QString() << click;
        QTest::newRow("screen reader toggles Sag Alt: stored and confirmed")
            << std::optional<QString>() << ToastPlacement::bottomRight << ToastPlacement::bottomRight
            << kBottomRightDone << toggle;
        QTest::newRow("screen reader presses Sag Ust: stored and confirmed")
            << std::optional<QString>(QStringLiteral("bottomRight")) << ToastPlacement::topRight
            << ToastPlacement::topRight << kTopRightDone << press;
        QTest::newRow("screen reader toggles the selected segment: it stays selected")
            << std::optional<QString>() << ToastPlacement::topRight << ToastPlacement::topRight << QString() << toggle;
    }

    // Checks run in the order the effects must appear: segment and service at once without
    // retrying, then the toast, then the stored text, then a fresh service.
    void choosingACorner()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(ToastPlacement, clicked);
        QFETCH(ToastPlacement, shown);
        QFETCH(QString, toast);
        QFETCH(QString, activation);

        if (stored) {
            store(*stored);
        }
        // Taken before the window is built, so a write made merely by opening the page would also
        // show up as a difference.
        const QByteArray before = m_config.preferencesText();
        SettingsWindow w(storedToasts());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // An empty optional equals no string, so rows with nothing stored expect topRight.
        const ToastPlacement initial =
            stored == QStringLiteral("bottomRight") ? ToastPlacement::bottomRight : ToastPlacement::topRight;
        // The stored corner arrives asynchronously. Clicking before it is shown would test a
        // change from the default instead of from the stored value.
        QTRY_COMPARE(w.page->selectedPlacement(), initial);
        QTRY_VERIFY(w.page->segment(initial)->isChecked());

        QWidget *segment = w.control(QAccessible::RadioButton, segmentLabel(clicked));
        QVERIFY(segment != nullptr);
        if (activation == QLatin1String("click")) {
            QTest::mouseClick(segment, Qt::LeftButton);
        } else {
            QVERIFY(test::doAccessibleAction(segment, activation));
        }
        // Shown at once, and never an empty choice.
        QCOMPARE(w.page->selectedPlacement(), shown);
        QVERIFY(w.page->segment(shown)->isChecked());
        // Exactly one segment may be checked, so the opposite one is tested too.
        QVERIFY(
            !w.page->segment(shown == ToastPlacement::topRight ? ToastPlacement::bottomRight : ToastPlacement::topRight)
                 ->isChecked());
        // In force at once for every later toast.
        QCOMPARE(w.toasts->placement(), shown);

        // Absence can't be waited for, so pending events run once to let a queued toast appear
        // before the check.
        if (toast.isEmpty()) {
            QCoreApplication::processEvents();
            QVERIFY(w.shownToasts().isEmpty());
            QCOMPARE(m_config.preferencesText(), before);
            return;
        }
        QTRY_COMPARE(w.shownToasts().size(), 1);
        ToastView *view = w.shownToasts().first();
        QCOMPARE(view->message(), toast);
        QCOMPARE(view->type(), ToastType::success);
        // Already in the new corner.
        QCOMPARE(view->placement(), shown);
        // The toast must lie wholly in its half: with a host 800 high the middle is 400, so a
        // bottom toast has its top below 400 and a top toast its bottom edge above it.
        const int middle = w.host->height() / 2;
        QTRY_VERIFY(shown == ToastPlacement::bottomRight ? view->geometry().top() > middle
                                                         : view->geometry().bottom() < middle);
        // No retry here: by the time the toast is up, the value must already be stored, or the
        // toast would confirm something that hasn't happened.
        QVERIFY(
            m_config.preferencesText().contains("lumo_ui_toast_placement=" + ToastService::storedText(shown).toUtf8()));

        // A later start (a fresh toast service reading the store) keeps the corner.
        auto restarted = storedToasts();
        QCOMPARE(test::await(restarted->currentToastPlacement()), shown);
    }

    // The first read of the stored corner: shown once it arrives, unless the user chose meanwhile.
    void storedCornerIsReadOnce_data()
    {
        QTest::addColumn<bool>("userChoosesFirst");
        QTest::newRow("bottomRight arrives: Sag Ust first, then Sag Alt") << false;
        QTest::newRow("user picks Sag Ust while the read runs: the read doesn't undo it") << true;
    }

    // The gate keeps the read pending while the test looks at the default and, in the second row,
    // makes a choice; only then is the stored value let through.
    void storedCornerIsReadOnce()
    {
        QFETCH(bool, userChoosesFirst);

        auto gate = std::make_shared<ReadGate>();
        SettingsWindow w(storedToasts([gate]() -> QCoro::Task<std::optional<QString>> {
            // The lambda's captures belong to the lambda object, not to the coroutine. This local
            // copy lives in the coroutine frame and keeps the gate alive across the wait.
            const std::shared_ptr<ReadGate> held = gate;
            co_await qCoro(held.get(), &ReadGate::released);
            co_return QStringLiteral("bottomRight");
        }));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QCOMPARE(w.page->selectedPlacement(), ToastPlacement::topRight);
        QVERIFY(w.page->segment(ToastPlacement::topRight)->isChecked());

        if (userChoosesFirst) {
            // The read is still running: the stored corner is not known yet, so the top one is a change.
            w.page->onToastPlacementSelected({});
            // Not awaited, so the read is released right after the choice was started.
            spawn(w.page->selectPlacement(ToastPlacement::topRight));
        }
        Q_EMIT gate->released();
        const ToastPlacement expected = userChoosesFirst ? ToastPlacement::topRight : ToastPlacement::bottomRight;
        QTRY_COMPARE(w.toasts->placement(), expected);
        // In the second row the service may hold the expected corner from the start. Running
        // pending events gives a late read result the chance to overwrite it, which the checks
        // below would catch.
        QCoreApplication::processEvents();
        QCOMPARE(w.page->selectedPlacement(), expected);
        QVERIFY(w.page->segment(expected)->isChecked());
    }

private:
    // Created with the test object, so it is in place before the first init.
    test::IsolatedConfig m_config;
};

// Widgets need a full QApplication, which this main provides. The moc include below is needed
// because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestGeneralSettingsPage)
#include "tst_general_settings_page.moc"
