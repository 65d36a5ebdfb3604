#include "app/animated_switcher.h"
#include "app/home_page.h"
#include "app/main_shell.h"
#include "app/root_app.h"
#include "app/splash_screen.h"
#include "app/window_frame.h"
#include "core/localization_service.h"
#include "ui/overlay_host.h"
#include "core/preferences.h"
#include "ui/theme.h"
#include "portal/legal_footer.h"
#include "remote/workspace/detached_viewer_window.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QFileDialog>
#include <QTest>
#include <QVariantAnimation>

#include <chrono>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

const QString kLocalizationPath = QStringLiteral("/api/settings/group/localization");

DetachedWindowLaunch viewerLaunch()
{
    return {QStringLiteral("2"), {QStringLiteral("sess-9"), QStringLiteral("7654321"), QStringLiteral("pw")}};
}

QString currentPage(const RootApp &root)
{
    return root.home()->current() != nullptr ? root.home()->current()->objectName() : QString();
}

} // namespace

class TestRootApp final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        m_localization = std::make_shared<LocalizationService>(m_backend.config.preferences, m_backend.client);
    }

    // The splash cross-fades into the shell over snapshots; the home cards' entrance must wait for
    // the live page, or the cards are nearly in place by the time the page is really shown.
    void homeEntranceStartsWhenTheFadeHasEnded()
    {
        RootApp root(std::nullopt, {}, nullptr, 10ms);
        root.resize(1280, 720);
        bool checkedDuringFade = false;
        connect(&root, &RootApp::shellShown, this, [&](MainShell *shell) {
            const HomePage *home = shell->findChild<HomePage *>();
            QVERIFY(home != nullptr);
            QVERIFY(root.home()->isFading());
            QCOMPARE(home->entrance()->state(), QAbstractAnimation::Stopped);
            QCOMPARE(home->entrance()->currentTime(), 0);
            checkedDuringFade = true;
        });
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY(root.shell() != nullptr);
        QVERIFY(checkedDuringFade);
        const HomePage *home = root.shell()->findChild<HomePage *>();
        QTRY_VERIFY(!root.home()->isFading());
        QTRY_VERIFY(home->entrance()->state() == QAbstractAnimation::Running || home->entrance()->currentTime() > 0);
    }

    void mainWindowShowsTheSplashThenOneShell()
    {
        RootApp root(std::nullopt);
        root.resize(1280, 720);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        QCOMPARE(currentPage(root), QStringLiteral("splashScreen"));
        QVERIFY(root.isInitialising());
        QCOMPARE(root.shellKey(), 0);
        QVERIFY(root.findChild<MainShell *>() == nullptr);
        // The pages sit inside the frame, in the overlay layer between title bar and footer.
        QVERIFY(root.frame() != nullptr);
        QCOMPARE(root.frame()->content(), root.overlayHost());
        QVERIFY(root.overlayHost()->isAncestorOf(root.home()));
        QVERIFY(root.findChild<LegalFooter *>() != nullptr);

        // Well before the 3 s are over, the splash is still there.
        QTest::qWait(2000);
        QCOMPARE(currentPage(root), QStringLiteral("splashScreen"));

        QTRY_COMPARE_WITH_TIMEOUT(currentPage(root), QStringLiteral("mainShell"), 4500);
        QVERIFY(!root.isInitialising());
        QCOMPARE(root.shellKey(), 1);
        QTRY_VERIFY(!root.home()->isFading());
        QTRY_VERIFY(root.findChild<SplashScreen *>() == nullptr);
        QCOMPARE(root.findChildren<MainShell *>().size(), 1);
        QVERIFY(root.shell()->isVisible());
        QCOMPARE(root.shell()->geometry(), root.home()->rect());

        // And the splash never comes back.
        MainShell *const shell = root.shell();
        QTest::qWait(300);
        QCOMPARE(root.home()->current(), shell);
        QCOMPARE(root.findChildren<MainShell *>().size(), 1);
    }

    void themeToggleKeepsShellAndFrame()
    {
        RootApp root(std::nullopt, {}, nullptr, 10ms);
        root.resize(1280, 720);
        root.show();
        QTRY_VERIFY(root.shell() != nullptr);
        QTRY_VERIFY(!root.home()->isFading());
        MainShell *const shell = root.shell();
        WindowFrame *const frame = root.frame();
        const AppPalette light = paletteFor(ThemeMode::light);
        const AppPalette dark = paletteFor(ThemeMode::dark);
        QTRY_COMPARE(root.palette().color(QPalette::Window), dark.scaffold);

        root.toggleThemeMode();
        QCOMPARE(root.theme().mode(), ThemeMode::light);
        QTRY_COMPARE(root.palette().color(QPalette::Window), light.scaffold);
        QTRY_COMPARE(m_backend.config.preferences->string(QString::fromLatin1(prefs::kThemeMode)),
                     QStringLiteral("light"));
        // Standard widgets inside the pages inherit the window's palette.
        QCOMPARE(shell->palette().color(QPalette::Text), light.onSurface);

        root.toggleThemeMode();
        QTRY_COMPARE(root.palette().color(QPalette::Window), dark.scaffold);
        QTRY_COMPARE(m_backend.config.preferences->string(QString::fromLatin1(prefs::kThemeMode)),
                     QStringLiteral("dark"));

        QCOMPARE(root.shell(), shell);
        QCOMPARE(root.home()->current(), shell);
        QCOMPARE(root.findChildren<MainShell *>().size(), 1);
        QCOMPARE(root.frame(), frame);
        QCOMPARE(root.shellKey(), 1);
    }

    void storedLightThemeIsAppliedAtStart_data()
    {
        QTest::addColumn<bool>("detached");
        QTest::newRow("main window") << false;
        QTest::newRow("detached viewer window") << true;
    }

    void storedLightThemeIsAppliedAtStart()
    {
        QFETCH(bool, detached);
        test::await(
            m_backend.config.preferences->setString(QString::fromLatin1(prefs::kThemeMode), QStringLiteral("light")));

        RootApp root(detached ? std::optional(viewerLaunch()) : std::nullopt);
        QTRY_COMPARE(root.theme().mode(), ThemeMode::light);
        QTRY_COMPARE(root.palette().color(QPalette::Window), paletteFor(ThemeMode::light).scaffold);
    }

    void detachedWindowShowsItsViewerPageAtOnce()
    {
        RootApp root(viewerLaunch());
        // No event processing yet: the page is there from the first frame.
        QCOMPARE(currentPage(root), QStringLiteral("detachedViewerPage"));
        auto *page = qobject_cast<DetachedViewerWindow *>(root.home()->current());
        QVERIFY(page != nullptr);
        QCOMPARE(page->launch().session.id, QStringLiteral("sess-9"));
        QVERIFY(!root.isInitialising());
        QCOMPARE(root.locale().language(), QLocale::Turkish);
        QVERIFY(root.frame() == nullptr);
        QVERIFY(root.overlayHost() != nullptr && root.overlayHost()->isAncestorOf(page));

        root.resize(1280, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QVERIFY(root.findChild<QWidget *>(QStringLiteral("titleBar")) == nullptr);
        QVERIFY(root.findChild<QWidget *>(QStringLiteral("legalFooter")) == nullptr);
        QVERIFY(root.findChild<SplashScreen *>() == nullptr);
        // The page fills the window: no chrome around it.
        QCOMPARE(page->size(), root.size());

        // No splash timer either: the page stays.
        QTest::qWait(200);
        QCOMPARE(root.home()->current(), page);
    }

    // The main window follows the chosen language; a detached window keeps "tr" and loads nothing.
    void onlyTheMainWindowFollowsTheLanguage()
    {
        LocalizationService &localization = *m_localization;
        test::await(localization.changeLanguage(QStringLiteral("tr")));

        // Both given the same service: only the main window loads and follows it.
        RootApp detached(viewerLaunch(), withLocalization());
        RootApp main(std::nullopt, withLocalization());
        QVERIFY(m_backend.server.waitForRequests(kLocalizationPath, 1));
        QTRY_COMPARE(main.locale().language(), QLocale::Turkish);

        test::await(localization.changeLanguage(QStringLiteral("en")));
        QTRY_COMPARE(main.locale().language(), QLocale::English);
        QCOMPARE(detached.locale().language(), QLocale::Turkish);
        // Only the main window asked for the translations.
        QCOMPARE(m_backend.server.requests(kLocalizationPath).size(), 1);
    }

    // Qt's own texts (the file dialogs) are in the language the window's texts are in: Turkish while
    // every text is its Turkish fallback, English once English translations are in force, Turkish
    // in a detached window; and they go with the window.
    void qtOwnTextsFollowTheWindowLanguage()
    {
        const QString turkish = QStringLiteral("Arama konumu:");
        const QString english = QStringLiteral("Look in:");
        LocalizationService &localization = *m_localization;
        {
            RootApp main(std::nullopt, withLocalization());
            QCOMPARE(QFileDialog::tr("Look in:"), turkish);
            QVERIFY(m_backend.server.waitForRequests(kLocalizationPath, 1));
            test::await(localization.changeLanguage(QStringLiteral("en")));
            QTRY_COMPARE(QFileDialog::tr("Look in:"), english);
            test::await(localization.changeLanguage(QStringLiteral("tr")));
            QTRY_COMPARE(QFileDialog::tr("Look in:"), turkish);
        }
        QCOMPARE(QFileDialog::tr("Look in:"), english);
        RootApp detached(viewerLaunch(), withLocalization());
        QCOMPARE(QFileDialog::tr("Look in:"), turkish);
    }

    // New translations for the same language must still reach the pages so they re-read their texts.
    void pagesHearEveryTranslationChange()
    {
        RootApp main(std::nullopt, withLocalization());
        QVERIFY(m_backend.server.waitForRequests(kLocalizationPath, 1));
        auto *probe = new LanguageProbe(main.overlayHost());
        const int before = probe->languageChanges;

        Q_EMIT m_localization->changed();
        QCOMPARE(probe->languageChanges, before + 1);
    }

private:
    class LanguageProbe final : public QWidget {
    public:
        using QWidget::QWidget;
        int languageChanges = 0;

    protected:
        void changeEvent(QEvent *event) override
        {
            if (event->type() == QEvent::LanguageChange) {
                ++languageChanges;
            }
            QWidget::changeEvent(event);
        }
    };

    // The test's localization on the backend, as start-up hands it to a window.
    [[nodiscard]] ShellServices withLocalization() const
    {
        ShellServices services;
        services.localization = m_localization;
        return services;
    }

    test::BackendFixture m_backend;
    std::shared_ptr<LocalizationService> m_localization;
};

QTEST_MAIN(TestRootApp)
#include "tst_root_app.moc"
