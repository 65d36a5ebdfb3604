#include "ui/outlined_action_button.h"
#include "remote/session/remote_session_api.h"
#include "remote/viewer/viewer_session_controller.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/viewer/viewer_view_parts.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"

#include <QPointer>
#include <QTest>

#include <memory>

using lumo::ViewerSessionParams;
using lumo::ViewerSessionView;

// The session view against the dev backend: which face shows when, and what its close action does.
class TestViewerSessionView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    void init()
    {
        m_backend.reset();
        m_api = m_backend.sessionApi();
    }

    void faceFollowsTheSession_data()
    {
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<QString>("preparingFace");
        QTest::newRow("new tab") << false << QStringLiteral("connecting");
        QTest::newRow("handed back") << true << QStringLiteral("resuming");
    }

    void faceFollowsTheSession()
    {
        QFETCH(bool, resumed);
        QFETCH(QString, preparingFace);
        // Validation answers late, so the preparing face can be seen first.
        m_backend.server.script("POST", QStringLiteral("/api/remote/sessions/validate"), 200,
                                {{"sessionId", "s-1"}, {"valid", false}}, 300);
        QWidget window;
        window.resize(900, 600);
        int closes = 0;
        ViewerSessionParams params{
            QStringLiteral("tab-1"), QStringLiteral("1234567"), QStringLiteral("1234"), resumed, std::nullopt,
            [&closes] { ++closes; }};
        auto *view = new ViewerSessionView(m_api, params);
        lumo::test::buildOverlayWindow(window, view);
        window.show();

        const auto visibleFace = [view]() -> QString {
            if (auto *face = view->findChild<lumo::ViewerErrorView *>(); face && face->isVisible()) {
                return QStringLiteral("error");
            }
            if (auto *face = view->findChild<lumo::ViewerResumingView *>(); face && face->isVisible()) {
                return QStringLiteral("resuming");
            }
            if (auto *face = view->findChild<lumo::ViewerConnectingView *>(); face && face->isVisible()) {
                return QStringLiteral("connecting");
            }
            return QStringLiteral("picture");
        };
        QCOMPARE(visibleFace(), preparingFace);
        QVERIFY(QTest::qWaitFor([&] { return visibleFace() == QStringLiteral("error"); }, 10000));
        auto *error = view->findChild<lumo::ViewerErrorView *>();
        QCOMPARE(view->controller()->statusText(), QStringLiteral("Kod veya sifre hatali!"));
        QTest::mouseClick(error->closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
    }

private:
    lumo::test::BackendFixture m_backend;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
};

QTEST_MAIN(TestViewerSessionView)
#include "tst_viewer_session_view.moc"
