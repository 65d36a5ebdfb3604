/*
 * Clicks a window's own title bar controls and waits for the window state, size and resize bands
 * to match, with a live window manager in between. The backend and window manager start once for
 * the run, while each test gets a fresh window that must be exposed and active before the test
 * body begins. State changes arrive through the event loop, so they are polled with timeouts; once
 * one has landed, dependent values are checked directly.
 */
#include "app/app_window.h"
#include "app/root_app.h"
#include "app/window_frame.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/window_manager.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>

using namespace lumo;

// The frame against a real window manager on the xcb platform: the buttons ask, the window
// manager acts, and the frame follows what it reports.
class TestWindowFrameWm final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here also skips every test function, so none of them has to check for a display
        // or window manager again.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server on the xcb platform (run under xvfb-run)");
        }
        if (test::WindowManager::executable().isEmpty()) {
            QSKIP("openbox is not installed (scripts/install-deps.sh installs it)");
        }
        QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
        // Must come before the start below: with another manager already running, the later wait
        // on runs() would succeed without proving anything about this one.
        QVERIFY2(!test::WindowManager::runs(), "another window manager already runs on this display");

        QVERIFY2(m_windowManager.start(), qPrintable(m_windowManager.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(test::WindowManager::runs(), 10000);
        QVERIFY2(test::WindowManager::waitUntilManaging(), "the window manager never showed a window");
    }

    // Runs even when initTestCase skipped or failed, so stop() can be reached without a preceding
    // start().
    void cleanupTestCase() { m_windowManager.stop(); }

    void init()
    {
        m_backend.reset();
        m_window = std::make_unique<AppWindow>();
        test::await(m_window->setUp(false));
        m_root = new RootApp(std::nullopt);
        m_window->setContent(m_root);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Managed and focused by the window manager before anything is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 5000);
        m_frame = m_root->frame();
        QVERIFY(m_frame != nullptr);
        QTRY_VERIFY(m_frame->isVisible());
    }

    void cleanup()
    {
        m_window.reset();
        m_frame = nullptr;
        // Cleared with the window so that no pointer from one test carries over into the next.
        m_root = nullptr;
    }

    void maximiseAndRestoreButtons()
    {
        QWidget *maximize = button("maximizeButton");
        const QSize normalSize = m_window->size();
        QVERIFY(bandsShown());

        QTest::mouseClick(maximize, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isMaximized(), 5000);
        // State and geometry can change at different moments, so the size is polled separately
        // after the maximised flag.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), m_window->screen()->availableGeometry().size(), 5000);
        QVERIFY(m_frame->isWindowMaximized());
        QTRY_VERIFY(button("restoreButton")->isVisible());
        QVERIFY(!maximize->isVisible());
        QVERIFY(!bandsShown());

        QTest::mouseClick(button("restoreButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), normalSize, 5000);
        QVERIFY(!m_frame->isWindowMaximized());
        QTRY_VERIFY(maximize->isVisible());
        QVERIFY(bandsShown());
    }

    void doubleClickOnTheTitleToggles()
    {
        QWidget *dragArea = button("titleDragArea");
        const QSize normalSize = m_window->size();

        QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(90, 16));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), m_window->screen()->availableGeometry().size(), 5000);
        QVERIFY(!bandsShown());

        QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(90, 16));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), normalSize, 5000);
        QVERIFY(bandsShown());
    }

    void minimiseButtonMinimises()
    {
        QTest::mouseClick(button("minimizeButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isMinimized(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->windowHandle()->isExposed(), 5000);

        // A minimised window has no visible button to click, so the way back goes through the
        // frame's own call.
        m_frame->toggleMinimize();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMinimized(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private:
    QWidget *button(const char *name) const
    {
        // Searches all descendants by object name and gives null when nothing matches; callers use
        // the result unchecked, so renaming a button breaks these tests.
        auto *widget = m_window->findChild<QWidget *>(QString::fromLatin1(name));
        return widget;
    }

    [[nodiscard]] bool bandsShown() const
    {
        const QList<QWidget *> bands =
            m_frame->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^resizeEdge_")));
        // The count matters because all_of is true for an empty list: with 0 bands found this
        // yields false, not true. A false result therefore means a different count or at least one
        // hidden band.
        return bands.size() == 8 &&
               std::all_of(bands.begin(), bands.end(), [](QWidget *band) { return band->isVisible(); });
    }

    test::BackendFixture m_backend;
    test::WindowManager m_windowManager;
    std::unique_ptr<AppWindow> m_window;
    RootApp *m_root = nullptr;
    WindowFrame *m_frame = nullptr;
};

// Without a display QApplication can't even start, so that case skips before it is created.
int main(int argc, char **argv)
{
    // With DISPLAY unset and the offscreen platform chosen, the application does start and
    // initTestCase does the skipping. Otherwise the exit code is 0, so a missing display does not
    // count as a failure.
    if (qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
        qInfo("SKIP: needs an X server (run under xvfb-run)");
        return 0;
    }
    QApplication app(argc, argv);
    TestWindowFrameWm test;
    // Needed because main is written by hand; QTEST_MAIN would otherwise record the source path
    // used for finding test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_frame_wm.moc"
