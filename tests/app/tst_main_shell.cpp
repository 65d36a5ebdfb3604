/*
 * Checks how MainShell stacks its pages: the home page at the bottom, the host and viewer pages
 * pushed on top of it, and the back requests that pop them. The shell is built from a theme and a
 * ShellServices bundle, which page-opening tests get from a ServiceLocator that init() creates
 * anew. Those tests have to call registerServices() before shellServices(), because a shell
 * without the registered services opens no further page.
 */
#include "app/home_page.h"
#include "app/main_shell.h"
#include "app/register_services.h"
#include "app/service_locator.h"
#include "core/ad_registry.h"
#include "core/api_client.h"
#include "ui/gradient_button.h"
#include "ui/theme.h"
#include "remote/host/host_page.h"
#include "remote/host/host_page_parts.h"
#include "remote/workspace/viewer_workspace_page.h"
#include "support/backend_fixture.h"

#include <QPointer>
#include <QTest>

using namespace lumo;

namespace {

// The window's own ad registry on `backend` unless the test brings one.
ShellServices withAds(ShellServices services, const test::BackendFixture &backend)
{
    if (!services.ads) {
        services.ads = std::make_shared<AdRegistry>(backend.apiClient(), nullptr);
    }
    return services;
}

// A shell with the given services, shown.
struct ShellWindow {
    explicit ShellWindow(const test::BackendFixture &backend, ShellServices services = {})
        : shell(theme, withAds(std::move(services), backend))
    {
        shell.resize(900, 700);
        shell.show();
    }

    [[nodiscard]] GradientButton *button(const QString &name) const { return shell.findChild<GradientButton *>(name); }

    // Declared before the shell, which is built with it and must be destroyed first.
    ThemeController theme;
    MainShell shell;
};

} // namespace

class TestMainShell final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        // A fresh process: nothing registered but where the backend is.
        m_services = std::make_unique<ServiceLocator>();
        m_services->registerLazySingleton<ApiEndpoint>(
            [this] { return std::make_shared<ApiEndpoint>(m_backend.server.baseUrl()); });
    }

    void homePageIsTheBottomPage()
    {
        ShellWindow window(m_backend);
        QCOMPARE(window.shell.pageCount(), 1);
        QVERIFY(qobject_cast<HomePage *>(window.shell.currentPage()));
        QCOMPARE(window.shell.currentPage()->objectName(), QStringLiteral("homePage"));
        // Popping the last page must do nothing, so the shell is never left empty.
        window.shell.popPage();
        QCOMPARE(window.shell.pageCount(), 1);
    }

    void cardButtonsPushTheirPageAndBackPops_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("backButton"); // empty: the page's back signal

        QTest::newRow("share opens the host page, its back arrow pops it")
            << QStringLiteral("homeShareButton") << QStringLiteral("hostPage") << QStringLiteral("hostBack");
        QTest::newRow("join opens the viewer workspace, its back request pops it")
            << QStringLiteral("homeJoinButton") << QStringLiteral("viewerWorkspacePage") << QString();
    }

    void cardButtonsPushTheirPageAndBackPops()
    {
        QFETCH(QString, button);
        QFETCH(QString, pageName);
        QFETCH(QString, backButton);

        registerServices(*m_services);
        ShellWindow window(m_backend, shellServices(*m_services));
        QVERIFY(QTest::qWaitForWindowExposed(&window.shell));

        QTest::mouseClick(window.button(button), Qt::LeftButton);
        QCOMPARE(window.shell.pageCount(), 2);
        // A QPointer turns null when the page is deleted, which the last check of this test relies
        // on.
        QPointer<QWidget> page = window.shell.currentPage();
        QCOMPARE(page->objectName(), pageName);

        if (backButton.isEmpty()) {
            // The page is known here only as a QWidget, so its signal is called by name; the
            // result is false if it has no such signal.
            QVERIFY(QMetaObject::invokeMethod(page, "backRequested"));
        } else {
            QTest::mouseClick(page->findChild<QAbstractButton *>(backButton), Qt::LeftButton);
        }
        QCOMPARE(window.shell.pageCount(), 1);
        QCOMPARE(window.shell.currentPage()->objectName(), QStringLiteral("homePage"));
        // The stack shrinks at once, but the page object may be deleted later from the event loop,
        // hence the wait.
        QTRY_VERIFY(page.isNull());
    }

    // A page under another one may still ask to go back; that must not pop the page above it.
    void backFromACoveredPagePopsNothing()
    {
        registerServices(*m_services);
        ShellWindow window(m_backend, shellServices(*m_services));
        QPointer<HostPage> host = window.shell.openHostPage();
        QPointer<ViewerWorkspacePage> workspace = window.shell.openViewerWorkspace();
        QVERIFY(host && workspace);
        // Home, host and workspace, with the workspace on top.
        QCOMPARE(window.shell.pageCount(), 3);

        Q_EMIT host->backRequested();
        QCOMPARE(window.shell.pageCount(), 3);
        QCOMPARE(window.shell.currentPage(), workspace.data());

        // The host's earlier request must not be remembered: popping the workspace uncovers the
        // host page, not the home page.
        Q_EMIT workspace->backRequested();
        QCOMPARE(window.shell.currentPage(), host.data());
    }

    void withoutTheSessionServiceTheHomePageStays()
    {
        // Nothing registered: start-up hands the shell nothing to build the pages with.
        ThemeController theme;
        MainShell shell(theme, shellServices(*m_services));
        // Opening must return null and push nothing, so the count below is still the home page
        // alone.
        QCOMPARE(shell.openHostPage(), nullptr);
        QCOMPARE(shell.openViewerWorkspace(), nullptr);
        QCOMPARE(shell.pageCount(), 1);
    }

private:
    // Declared before the locator, whose endpoint factory reads the server's address from here.
    test::BackendFixture m_backend;
    std::unique_ptr<ServiceLocator> m_services;
};

QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
