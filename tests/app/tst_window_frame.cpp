/*
 * Exercises the custom window frame: title bar, page content, legal footer and the resize bands
 * around them. Most tests build a FramedWindow, show it, then send input or change a state and
 * compare geometry, visibility or signals. Legal texts come from a scripted backend, so a test
 * scripts the reply before it creates the frame that asks for it. Footer visibility goes through
 * footerVisibleNotifier(), which is shared by all tests and therefore set back to true around each
 * one. Results that depend on the window system or the network are polled with the QTRY macros.
 */
#include "app/caption_button.h"
#include "app/resize_edges.h"
#include "app/title_bar.h"
#include "app/window_frame.h"
#include "ui/bool_notifier.h"
#include "ui/theme.h"
#include "portal/legal_footer.h"
#include "support/backend_fixture.h"

#include <QAccessible>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace lumo;

namespace {

// Used both to script the reply and to wait for the request, so the two cannot drift apart.
const QString kLegalPath = QStringLiteral("/api/settings/group/legal");

// A top-level window whose whole content is a frame, the way the main window holds it.
struct FramedWindow {
    explicit FramedWindow(const test::BackendFixture &backend)
    {
        auto *layout = new QVBoxLayout(&window);
        // Without margins the frame fills the window, so its outer pixels are also the window's.
        layout->setContentsMargins(0, 0, 0, 0);
        content = new QWidget;
        content->setObjectName(QStringLiteral("pageContent"));
        frame = new WindowFrame(content, theme, backend.apiClient(), &window);
        layout->addWidget(frame);
        // The drag tests depend on these sizes: 900 wide with a minimum of 400 leaves 500 to
        // shrink.
        window.setMinimumSize(400, 300);
        window.resize(900, 600);
    }

    // Returns false if the window is not exposed in time. Positions and sizes should be read only
    // after this succeeds.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Finds a descendant by object name, hidden ones included, and gives nullptr if there is none
    // of that name and type.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return window.findChild<T *>(name);
    }

    // Declared before the window, because members are destroyed in reverse order: the window and
    // the frame inside it go first, while the theme they were given still exists.
    ThemeController theme;
    QWidget window;
    // Neither pointer owns anything; both widgets sit in the window's child tree and are deleted
    // with it.
    QWidget *content = nullptr;
    WindowFrame *frame = nullptr;
};

// Lowers the footer while it lives and raises it again as it goes, as the viewer workspace does.
class FooterHidingPage final : public QWidget {
public:
    FooterHidingPage() { footerVisibleNotifier().setValue(false); }
    ~FooterHidingPage() override { footerVisibleNotifier().setValue(true); }
};

// The count is checked first because all_of is true for an empty list. isVisibleTo() asks whether
// a band would show if the frame did, so the answer does not depend on the window being on screen.
bool allBandsShown(const WindowFrame &frame)
{
    const auto &bands = frame.resizeEdges()->bands();
    return bands.size() == 8 &&
           std::all_of(bands.begin(), bands.end(), [&](const ResizeBand *band) { return band->isVisibleTo(&frame); });
}

// Not the opposite of allBandsShown(): with only some bands shown, both return false.
bool noBandShown(const WindowFrame &frame)
{
    const auto &bands = frame.resizeEdges()->bands();
    return std::none_of(bands.begin(), bands.end(), [&](const ResizeBand *band) { return band->isVisibleTo(&frame); });
}

} // namespace

class TestWindowFrame final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        // The notifier outlives each test, so a value left by an earlier one would decide whether
        // the next frame starts with a footer.
        footerVisibleNotifier().setValue(true);
    }

    // QtTest calls this even after a failed check has left the test early, so a hidden footer is
    // not carried over.
    void cleanup() { footerVisibleNotifier().setValue(true); }

    // "Guncelle" is reached with Tab from the page and shows that it has the focus; Return checks.
    void updateButtonIsReachedByKeyboard()
    {
        FramedWindow w(m_backend);
        auto *field = new QLineEdit(w.content);
        QVERIFY(w.show());
        auto *update = w.window.findChild<UpdateButton *>();
        QVERIFY(update != nullptr);
        QSignalSpy checks(w.frame->titleBar(), &TitleBar::checkUpdateRequested);
        // Taken before the Tab walk, as the picture to compare with once the button has the focus.
        const QImage unfocused = update->grab().toImage();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Each Tab goes to whichever widget has the focus now. The limit of 30 ends the walk if
        // the button is not in the tab order, and the check below then fails.
        for (int i = 0; i < 30 && !update->hasFocus(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(update->hasFocus());
        QVERIFY2(update->grab().toImage() != unfocused, "the focused button looks the same");
        QTest::keyClick(update, Qt::Key_Return);
        QTRY_COMPARE(checks.count(), 1);
    }

    void footerFollowsTheNotifier_data()
    {
        QTest::addColumn<bool>("visibleAtStart");
        QTest::newRow("footer wanted at start") << true;
        QTest::newRow("workspace already open at start") << false;
    }

    void footerFollowsTheNotifier()
    {
        QFETCH(bool, visibleAtStart);
        // Set before the frame exists, so the frame has to read the current value when it is built
        // and cannot rely on a change signal.
        footerVisibleNotifier().setValue(visibleAtStart);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        LegalFooter *footer = w.frame->footer();
        QCOMPARE(footer->isVisibleTo(w.frame), visibleAtStart);

        const int frameHeight = w.frame->height();
        footerVisibleNotifier().setValue(true);
        QTRY_VERIFY(footer->isVisible());
        QTRY_COMPARE(w.content->geometry().top(), TitleBar::kHeight);
        // QRect::bottom() is top + height - 1, the last row inside. A content area with top 40 and
        // height 100 has bottom 139, so the footer has to begin at 140.
        QTRY_COMPARE(w.content->geometry().bottom() + 1, footer->geometry().top());
        const int footerHeight = footer->height();
        QVERIFY(footerHeight > 0);
        const int bottomMargin = w.frame->resizeEdges()->sideMargins().bottom();
        // The heights must add up with no gap: title bar, content, footer and the bottom strip
        // kept free for the resize band.
        QCOMPARE(w.content->height(), frameHeight - TitleBar::kHeight - footerHeight - bottomMargin);

        // The content takes the footer's room while the footer is hidden.
        footerVisibleNotifier().setValue(false);
        // Only the footer's height goes to the content. The bottom margin stays, since the band
        // there is still needed.
        QTRY_COMPARE(w.content->height(), frameHeight - TitleBar::kHeight - bottomMargin);
        QVERIFY(!footer->isVisible());
        QVERIFY(!w.frame->isFooterVisible());

        footerVisibleNotifier().setValue(true);
        QTRY_COMPARE(w.content->height(), frameHeight - TitleBar::kHeight - footerHeight - bottomMargin);
        QVERIFY(w.frame->isFooterVisible());
    }

    void windowClosedWhileTheWorkspaceHidesTheFooter()
    {
        // Kept outside the inner block so that it outlives the window, whose destruction at the
        // end of that block is what is being tested.
        ThemeController theme;
        {
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            // The page is constructed as an argument, so it has already set the notifier to false
            // when the frame's constructor runs.
            auto *frame = new WindowFrame(new FooterHidingPage, theme, m_backend.apiClient(), &window);
            layout->addWidget(frame);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!frame->isFooterVisible());
        }
        // The page raised the notifier while the frame around it was going: nothing reached it.
        QVERIFY(footerVisibleNotifier().value());
    }

    void legalDocumentsReachTheFooter_data()
    {
        QTest::addColumn<bool>("footerShownDuringLoad");
        QTest::newRow("footer shown") << true;
        QTest::newRow("footer hidden while the texts arrive") << false;
    }

    void legalDocumentsReachTheFooter()
    {
        QFETCH(bool, footerShownDuringLoad);
        // Scripted before the frame is created, since the frame requests the texts itself. Only a
        // privacy title and a terms text are sent, which leaves the support document to its
        // default.
        m_backend.server.script("GET", kLegalPath, 200,
                                nlohmann::ordered_json::array({
                                    {{"key", "legal.privacy_title"}, {"value", "Gizlilik Sozlesmesi"}},
                                    {{"key", "legal.terms_content_html"}, {"value", "<p>Kosullar</p>"}},
                                }));
        footerVisibleNotifier().setValue(footerShownDuringLoad);
        FramedWindow w(m_backend);
        QVERIFY(w.show());

        // Waiting for the request first keeps a load that has not begun from being taken for one
        // that has finished.
        QVERIFY(m_backend.server.waitForRequests(kLegalPath, 1));
        QTRY_VERIFY(!w.frame->isLegalLoading());
        const LegalDocuments &documents = w.frame->footer()->documents();
        QCOMPARE(documents.privacy.title, QStringLiteral("Gizlilik Sozlesmesi"));
        QCOMPARE(documents.terms.html, QStringLiteral("<p>Kosullar</p>"));
        QCOMPARE(documents.support, defaultLegalDocuments().support);
        QCOMPARE(w.frame->legalDocuments(), documents);

        // For the row with the hidden footer this shows that texts which arrived in the meantime
        // are still there once it appears.
        footerVisibleNotifier().setValue(true);
        QTRY_VERIFY(w.frame->footer()->isVisible());
        QCOMPARE(w.frame->footer()->documents().privacy.title, QStringLiteral("Gizlilik Sozlesmesi"));
    }

    void failedLegalLoadKeepsTheDefaults()
    {
        // A server error must end the loading state as well, otherwise the wait for
        // isLegalLoading() below would time out.
        m_backend.server.script("GET", kLegalPath, 500, {{"error", "boom"}});
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        QVERIFY(m_backend.server.waitForRequests(kLegalPath, 1));
        QTRY_VERIFY(!w.frame->isLegalLoading());
        QCOMPARE(w.frame->footer()->documents(), defaultLegalDocuments());
    }

    // The reply lands after the frame is gone: nothing may touch the deleted footer.
    void legalReplyAfterTheFrameIsGone()
    {
        m_backend.server.script("GET", kLegalPath, 200,
                                nlohmann::ordered_json::array({{{"key", "legal.privacy_title"}, {"value", "Late"}}}),
                                300);
        {
            FramedWindow w(m_backend);
            QVERIFY(w.show());
            QVERIFY(m_backend.server.waitForRequests(kLegalPath, 1));
        }
        // The wait is longer than the 300 given to the script and keeps the event loop running, so
        // the late reply is handled within this test. There is no value to compare; touching a
        // deleted object would show as a crash.
        QTest::qWait(600);
    }

    void resizeBandsFollowTheWindowState_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("fullScreen");

        QTest::newRow("maximised") << Qt::WindowMaximized << true << false;
        QTest::newRow("full screen") << Qt::WindowFullScreen << false << true;
        // Minimising changes neither flag, so the bands and the maximise button are expected as in
        // a normal window.
        QTest::newRow("minimised keeps the bands") << Qt::WindowMinimized << false << false;
    }

    void resizeBandsFollowTheWindowState()
    {
        QFETCH(Qt::WindowState, state);
        QFETCH(bool, maximized);
        QFETCH(bool, fullScreen);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        QVERIFY(allBandsShown(*w.frame));
        auto *maximize = w.child<CaptionButton>(QStringLiteral("maximizeButton"));
        auto *restore = w.child<CaptionButton>(QStringLiteral("restoreButton"));

        w.window.setWindowState(state);
        // The frame learns of the new state through events, so its flags are polled first; what
        // follows from them is then compared directly.
        QTRY_COMPARE(w.frame->isWindowMaximized(), maximized);
        QTRY_COMPARE(w.frame->isWindowFullScreen(), fullScreen);
        // Both helpers are asked because a partly hidden set of bands would satisfy neither, and
        // one of the two comparisons would fail.
        QCOMPARE(noBandShown(*w.frame), maximized || fullScreen);
        QCOMPARE(allBandsShown(*w.frame), !maximized && !fullScreen);
        QCOMPARE(restore->isVisibleTo(w.frame), maximized);
        QCOMPARE(maximize->isVisibleTo(w.frame), !maximized);

        w.window.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!w.frame->isWindowMaximized());
        QTRY_VERIFY(!w.frame->isWindowFullScreen());
        QVERIFY(allBandsShown(*w.frame));
        QVERIFY(maximize->isVisibleTo(w.frame));
        QVERIFY(!restore->isVisibleTo(w.frame));
    }

    // A window that is already maximised when the frame first shows starts without bands.
    void stateIsReadWhenTheFrameIsShown()
    {
        FramedWindow w(m_backend);
        // Set before the first show, so the frame must look up the state when it appears.
        w.window.setWindowState(Qt::WindowMaximized);
        QVERIFY(w.show());
        QTRY_VERIFY(w.frame->isWindowMaximized());
        QVERIFY(noBandShown(*w.frame));
    }

    void bandsCoverEveryEdge()
    {
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        // right() and bottom() are the last pixels inside, 899 and 599 for a 900 by 600 frame, so
        // the probes touch the very edge without leaving it.
        const QRect area = w.frame->rect();
        const QList<QPoint> probes{area.topLeft(),
                                   QPoint(area.center().x(), 0),
                                   area.topRight(),
                                   QPoint(0, area.center().y()),
                                   QPoint(area.right(), area.center().y()),
                                   area.bottomLeft(),
                                   QPoint(area.center().x(), area.bottom()),
                                   area.bottomRight()};
        // Collects the names of the bands that were hit. Eight different names from eight probes
        // mean that no band covers the place of another.
        QSet<QString> hit;
        for (const QPoint &probe : probes) {
            auto *band = qobject_cast<ResizeBand *>(w.frame->childAt(probe));
            QVERIFY2(band != nullptr, qPrintable(QStringLiteral("no band at %1,%2").arg(probe.x()).arg(probe.y())));
            hit.insert(band->objectName());
        }
        QCOMPARE(hit.size(), 8);
        // The middle belongs to the page.
        QCOMPARE(w.frame->childAt(area.center()), w.content);
    }

    // A press on the outermost pixels of the page (a scroll bar, the edge of a remote picture) must
    // reach the page, not start a window resize.
    void pageEdgesLieOutsideTheBands_data()
    {
        QTest::addColumn<bool>("footerVisible");
        QTest::addColumn<QString>("edge");

        // Two footer states times five places give ten rows. The top is left out because the title
        // bar lies there, not the page.
        for (const bool footer : {true, false}) {
            const QString suffix = footer ? QStringLiteral(", footer shown") : QStringLiteral(", footer hidden");
            for (const QString &edge : {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("bottom"),
                                        QStringLiteral("bottomLeft"), QStringLiteral("bottomRight")}) {
                QTest::addRow("%s", qPrintable(edge + suffix)) << footer << edge;
            }
        }
    }

    void pageEdgesLieOutsideTheBands()
    {
        QFETCH(bool, footerVisible);
        QFETCH(QString, edge);
        footerVisibleNotifier().setValue(footerVisible);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        // The lowest thing on the page's side of the frame: the footer while it shows.
        QWidget *lowest = footerVisible ? static_cast<QWidget *>(w.frame->footer()) : w.content;
        QTRY_COMPARE(lowest->isVisible(), true);
        // geometry() is relative to a widget's parent, while childAt() below expects frame
        // coordinates, hence the mapping.
        const QRect page(w.content->mapTo(w.frame, QPoint(0, 0)), w.content->size());
        const QRect below(lowest->mapTo(w.frame, QPoint(0, 0)), lowest->size());
        const QHash<QString, QPoint> probes{
            {QStringLiteral("left"), QPoint(page.left(), page.center().y())},
            {QStringLiteral("right"), QPoint(page.right(), page.center().y())},
            {QStringLiteral("bottom"), QPoint(below.center().x(), below.bottom())},
            {QStringLiteral("bottomLeft"), QPoint(below.left(), below.bottom())},
            {QStringLiteral("bottomRight"), QPoint(below.right(), below.bottom())},
        };
        const QPoint probe = probes.value(edge);
        QWidget *hit = w.frame->childAt(probe);
        // A null hit passes this check and is caught by the next one, since nullptr is neither of
        // the widgets nor a descendant.
        QVERIFY2(qobject_cast<ResizeBand *>(hit) == nullptr,
                 qPrintable(QStringLiteral("band %1 at %2,%3").arg(hit->objectName()).arg(probe.x()).arg(probe.y())));
        // Inside the footer the probe may land on one of its child widgets, which counts as the
        // footer.
        QVERIFY(hit == lowest || hit == w.content || lowest->isAncestorOf(hit));
    }

    // Without a system resize (offscreen) the band resizes the window itself, never below its minimum.
    void draggingABandResizesTheWindow_data()
    {
        QTest::addColumn<QString>("band");
        QTest::addColumn<QPoint>("drag");
        // The rectangle only carries four differences. A negative width such as -500 is not a real
        // area, but width() returns it unchanged.
        QTest::addColumn<QRect>("expectedChange"); // added to x, y, width, height

        QTest::newRow("right grows") << QStringLiteral("resizeEdge_right") << QPoint(50, 0) << QRect(0, 0, 50, 0);
        QTest::newRow("bottom shrinks") << QStringLiteral("resizeEdge_bottom") << QPoint(0, -40) << QRect(0, 0, 0, -40);
        QTest::newRow("top-left grows up and left")
            << QStringLiteral("resizeEdge_topLeft") << QPoint(-30, -20) << QRect(-30, -20, 30, 20);
        // Moving the left edge by 800 would leave a width of 100. It stops at 400, so x moves by
        // 500 and the width drops by 500, which keeps the right edge in place.
        QTest::newRow("left stops at the minimum width")
            << QStringLiteral("resizeEdge_left") << QPoint(800, 0) << QRect(500, 0, -500, 0);
    }

    void draggingABandResizesTheWindow()
    {
        QFETCH(QString, band);
        QFETCH(QPoint, drag);
        QFETCH(QRect, expectedChange);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        auto *grip = w.child<ResizeBand>(band);
        QVERIFY(grip != nullptr);
        const QRect before = w.window.geometry();
        const QPoint start = grip->rect().center();

        QTest::mousePress(grip, Qt::LeftButton, {}, start);
        // The whole drag is a single jump, so the minimum has to hold even when the pointer goes
        // far past it at once.
        QTest::mouseMove(grip, start + drag);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, start + drag);

        const QRect expected(before.x() + expectedChange.x(), before.y() + expectedChange.y(),
                             before.width() + expectedChange.width(), before.height() + expectedChange.height());
        QTRY_COMPARE(w.window.geometry(), expected);
    }

    void captionButtonsAreNamedForScreenReaders_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");

        QTest::newRow("minimise") << QStringLiteral("minimizeButton") << QStringLiteral("Simge durumuna kucult");
        QTest::newRow("maximise") << QStringLiteral("maximizeButton") << QStringLiteral("Ekrani kapla");
        QTest::newRow("restore") << QStringLiteral("restoreButton") << QStringLiteral("Geri yukle");
        QTest::newRow("close") << QStringLiteral("closeButton") << QStringLiteral("Kapat");
        QTest::newRow("update") << QStringLiteral("updateButton") << QStringLiteral("Guncelle");
    }

    void captionButtonsAreNamedForScreenReaders()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        // The restore button is hidden in a normal window, yet it is found and must already have
        // its name and role.
        QWidget *widget = w.child(button);
        QVERIFY(widget != nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->role(), QAccessible::Button);
    }

    // One continuous sequence: each step starts from the window state the previous one left, and
    // closing comes last because it hides the window.
    void titleBarButtonsActOnTheWindow()
    {
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        // Listens on the frame, not on the title bar, so the click must be passed on through the
        // frame's own signal.
        QSignalSpy updateRequests(w.frame, &WindowFrame::updateCheckRequested);

        QTest::mouseClick(w.child(QStringLiteral("updateButton")), Qt::LeftButton);
        QCOMPARE(updateRequests.size(), 1);

        QTest::mouseClick(w.child(QStringLiteral("maximizeButton")), Qt::LeftButton);
        QTRY_VERIFY(w.window.isMaximized());
        // The next click goes to this button, so it has to be visible first.
        QTRY_VERIFY(w.child(QStringLiteral("restoreButton"))->isVisible());

        QTest::mouseClick(w.child(QStringLiteral("restoreButton")), Qt::LeftButton);
        QTRY_VERIFY(!w.window.isMaximized());
        QTRY_VERIFY(w.child(QStringLiteral("maximizeButton"))->isVisible());

        // A double click on the name toggles maximised and back.
        QWidget *dragArea = w.child(QStringLiteral("titleDragArea"));
        QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(80, 16));
        QTRY_VERIFY(w.window.isMaximized());
        QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(80, 16));
        QTRY_VERIFY(!w.window.isMaximized());

        QTest::mouseClick(w.child(QStringLiteral("minimizeButton")), Qt::LeftButton);
        QTRY_VERIFY(w.window.isMinimized());
        // Pressed again (from the taskbar, say) it brings the window back.
        w.frame->toggleMinimize();
        QTRY_VERIFY(!w.window.isMinimized());

        QTest::mouseClick(w.child(QStringLiteral("closeButton")), Qt::LeftButton);
        // The window is a member of the fixture object, so closing only hides it and it can still
        // be queried here.
        QTRY_VERIFY(!w.window.isVisible());
    }

    void draggingTheTitleMovesTheWindow_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("normal window follows") << false;
        QTest::newRow("full screen stays put") << true;
    }

    void draggingTheTitleMovesTheWindow()
    {
        QFETCH(bool, fullScreen);
        FramedWindow w(m_backend);
        QVERIFY(w.show());
        if (fullScreen) {
            w.window.setWindowState(Qt::WindowFullScreen);
            QTRY_VERIFY(w.frame->isWindowFullScreen());
        }
        QWidget *dragArea = w.child(QStringLiteral("titleDragArea"));
        // Read after any switch to full screen, so the comparison at the end measures the drag
        // alone.
        const QPoint before = w.window.pos();
        const QPoint start(200, 16);
        // The press must land on the drag strip itself, across the bar's whole height.
        QWidget *titleBar = w.child(QStringLiteral("titleBar"));
        // childAt() returns the innermost child at a point. A label or another widget lying over
        // the strip would be returned instead and would take the press.
        QCOMPARE(titleBar->childAt(dragArea->mapTo(titleBar, start)), dragArea);
        QCOMPARE(titleBar->childAt(dragArea->mapTo(titleBar, QPoint(200, 1))), dragArea);
        QTest::mousePress(dragArea, Qt::LeftButton, {}, start);
        QTest::mouseMove(dragArea, start + QPoint(40, 25));
        QTest::mouseRelease(dragArea, Qt::LeftButton, {}, start + QPoint(40, 25));
        // A full-screen window must ignore the drag; a normal one moves by exactly the pointer's
        // 40 and 25 pixels.
        QTRY_COMPARE(w.window.pos(), fullScreen ? before : before + QPoint(40, 25));
    }

private:
    // One server for the whole class, started in initTestCase() and reset before each test.
    test::BackendFixture m_backend;
};

QTEST_MAIN(TestWindowFrame)
#include "tst_window_frame.moc"
