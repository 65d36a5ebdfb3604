/*
 * Drives a real session view inside an overlay window and checks what the user would see: the
 * visible face, the toasts and the confirm dialog. One backend server serves the whole run, while
 * its scripted replies, the services and the window are renewed for each test row. A test scripts
 * the server first, then builds the view, then acts on it through signals, synthetic input or the
 * command bus. Toasts are looked up under the current overlay, so a view has to be built before
 * any toast check.
 */
#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"
#include "ui/outlined_action_button.h"
#include "ui/overlay_host.h"
#include "ui/toast_view.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/session/remote_session_api.h"
#include "core/notice_kind.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/channels/session_recorder.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/viewer/viewer_view_parts.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>

using lumo::NoticeKind;
using lumo::ToastType;
using lumo::ViewerSessionParams;
using lumo::ViewerSessionView;

// Needed for the enums to serve as QTest data columns.
Q_DECLARE_METATYPE(lumo::NoticeKind)
Q_DECLARE_METATYPE(lumo::ToastType)
Q_DECLARE_METATYPE(lumo::ViewerEvent)

namespace {

// Reads one string value from a queued message. Parsing runs with exceptions off, so malformed
// text gives an empty string, as does an absent key; a comparison in the test then fails instead
// of the program ending.
QString field(const QString &encoded, const char *key)
{
    const lumo::Json message = lumo::Json::parse(encoded.toStdString(), nullptr, false);
    return message.is_object() ? QString::fromStdString(message.value(key, std::string())) : QString();
}

} // namespace

// The session view against the dev backend: which face shows when, how the session's notices
// become toasts, that input goes to the session and what its close action does.
class TestViewerSessionView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; if the server does not start, QTest skips the test slots.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    // Runs before every data row, not just every slot. The new command bus keeps commands from
    // reaching anything subscribed in an earlier row.
    void init()
    {
        m_backend.reset();
        m_services = lumo::ViewerServices{m_backend.sessionApi(), std::make_shared<lumo::ViewerCommandBus>()};
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 600);
    }
    // Runs after failed rows too, so the next row never shares a window with this one.
    void cleanup() { m_window.reset(); }

    void faceFollowsTheSession_data()
    {
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<QString>("preparingFace");
        QTest::newRow("new tab") << false << QStringLiteral("connecting");
        QTest::newRow("handed back") << true << QStringLiteral("resuming");
    }

    // A reply with status 200 but valid set to false must end as wrong credentials, not as a
    // connection error. The row's resumed flag decides only which face is shown while that reply
    // is pending.
    void faceFollowsTheSession()
    {
        QFETCH(bool, resumed);
        QFETCH(QString, preparingFace);
        // Validation answers late, so the preparing face can be seen first.
        m_backend.server.script("POST", QStringLiteral("/api/remote/sessions/validate"), 200,
                                {{"sessionId", "s-1"}, {"valid", false}}, 300);
        int closes = 0;
        ViewerSessionView *view = makeView(resumed, [&closes] { ++closes; });

        // Returns the first visible face, with the error face taking precedence. "picture" is the
        // fallback when none of the three is visible, not a check of the video surface. isVisible
        // is true only in a shown window, which makeView takes care of.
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
        // Has to come before any wait: once events are processed the late reply can arrive and
        // replace this face.
        QCOMPARE(visibleFace(), preparingFace);
        QVERIFY(QTest::qWaitFor([&] { return visibleFace() == QStringLiteral("error"); }, 10000));
        auto *error = view->findChild<lumo::ViewerErrorView *>();
        // The status line and the toast carry the same words here, but they come from separate
        // texts, so both are checked.
        QCOMPARE(lumo::viewerStatusText(view->session()->status()), QStringLiteral("Kod veya sifre hatali!"));
        QVERIFY(hasToast(QStringLiteral("Kod veya sifre hatali!"), ToastType::error));
        QTest::mouseClick(error->closeButton(), Qt::LeftButton);
        // One click must call the close callback exactly once; a second call would fail the
        // comparison.
        QCOMPARE(closes, 1);
    }

    void noticesBecomeToastsOfTheirKind_data()
    {
        QTest::addColumn<NoticeKind>("kind");
        QTest::addColumn<ToastType>("toast");
        QTest::newRow("success") << NoticeKind::success << ToastType::success;
        QTest::newRow("error") << NoticeKind::error << ToastType::error;
        QTest::newRow("warning") << NoticeKind::warning << ToastType::warning;
        QTest::newRow("info") << NoticeKind::info << ToastType::info;
    }

    // Emits the channels' signal directly, so no connection is needed. The check follows without a
    // wait, which means the toast has to be created synchronously.
    void noticesBecomeToastsOfTheirKind()
    {
        QFETCH(NoticeKind, kind);
        QFETCH(ToastType, toast);
        ViewerSessionView *view = makeView();
        Q_EMIT view->channels()->notice(kind, QStringLiteral("Dosya alindi: /tmp/a.txt"));
        QVERIFY(hasToast(QStringLiteral("Dosya alindi: /tmp/a.txt"), toast));
    }

    // The detail is what the session sends and the text is what the user reads: the bare code
    // 1234567 is grouped on the way, while the host's reason passes unchanged.
    void sessionReportsBecomeToasts_data()
    {
        QTest::addColumn<lumo::ViewerEvent>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ToastType>("toast");
        QTest::newRow("connected, code grouped") << lumo::ViewerEvent::connected << QStringLiteral("1234567")
                                                 << QStringLiteral("1 234 567 baglandi!") << ToastType::success;
        QTest::newRow("connect error") << lumo::ViewerEvent::connectError << QString()
                                       << QStringLiteral("Baglanti hatasi!") << ToastType::error;
        QTest::newRow("host's reason as it came")
            << lumo::ViewerEvent::endedByHost << QStringLiteral("Host baglanti istegini reddetti.")
            << QStringLiteral("Host baglanti istegini reddetti.") << ToastType::warning;
    }

    // Emitting the session's own signal covers the full path from event to words and kind, and
    // from kind to toast type.
    void sessionReportsBecomeToasts()
    {
        QFETCH(lumo::ViewerEvent, event);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QFETCH(ToastType, toast);
        ViewerSessionView *view = makeView();
        Q_EMIT view->session()->notice(lumo::ViewerNotice{event, detail});
        QVERIFY(hasToast(text, toast));
    }

    void viewShowsWhatTheSessionItIsHandedReports()
    {
        // The view runs whatever session it is handed: here one whose backend fails the validation.
        m_backend.server.script("POST", QStringLiteral("/api/remote/sessions/validate"), 500, {{"message", "down"}});
        const lumo::ViewerServices services = m_services;
        // Filled by the factory below, which captures it by reference; it lets the test compare
        // the session it made with the one the view uses.
        lumo::ViewerSession *handed = nullptr;
        const lumo::ViewerSessionFactory makeSession = [&](const ViewerSessionParams &params, QObject *parent) {
            handed = lumo::viewerSessionFactory(services)(params, parent);
            return handed;
        };
        ViewerSessionParams params{QStringLiteral("tab-2"), QStringLiteral("7654321"), QStringLiteral("1234")};
        auto *view = new ViewerSessionView(makeSession, params);
        m_overlay = lumo::test::buildOverlayWindow(*m_window, view);
        m_window->show();
        // Also proves that the factory has been called by now, as handed would still be null
        // otherwise.
        QCOMPARE(view->session(), handed);

        // findChild returns hidden widgets too, so the face can be fetched before the failure and
        // then polled until it becomes visible.
        auto *error = view->findChild<lumo::ViewerErrorView *>();
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
        const QList<QLabel *> labels = error->findChildren<QLabel *>();
        // The face names the status, method and path of the failed request, while the toast below
        // keeps to a fixed phrase without them.
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
            return label->text() ==
                   QStringLiteral("Baglanamadi: Server replied 500 (POST /api/remote/sessions/validate)");
        }));
        QTRY_VERIFY(hasToast(QStringLiteral("Baglanti hatasi!"), ToastType::error));
    }

    // Keys and wheel over the picture go out through the session (queued while nothing is open);
    // when the connection goes, what was held is forgotten, so no release of it follows later.
    void inputGoesToTheSessionAndIsForgottenWithTheConnection()
    {
        // The connect fails after the keys went in: a failed connect tears down.
        m_backend.server.script("POST", QStringLiteral("/api/remote/sessions/validate"), 500, {{"message", "down"}},
                                300);
        // Built only after the reply is scripted, so that its validation meets the delayed failure
        // and leaves time for the input.
        ViewerSessionView *view = makeView();
        lumo::VideoSurface *surface = view->videoSurface();
        // sendEvent delivers to the surface directly and returns when it is handled, so neither
        // keyboard focus nor a wait is needed before the queues are read.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(surface, &press);
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(surface, &wheel);
        const lumo::ViewerSession *session = view->session();
        // The key press goes to the reliable queue and the wheel step to the realtime one, a
        // single entry each.
        QCOMPARE(session->reliableQueue().size(), 1);
        QCOMPARE(field(session->reliableQueue().entries().front(), "type"), QStringLiteral("keyDown"));
        QCOMPARE(session->realtimeQueue().size(), 1);

        QVERIFY(QTest::qWaitFor([&] { return session->failed(); }, 10000));
        QVERIFY(hasToast(QStringLiteral("Baglanti hatasi!"), ToastType::error));
        // The unsent keyDown must be dropped with the failed connect, or it would still be waiting
        // in the queue.
        QVERIFY(session->reliableQueue().isEmpty());
        // Losing focus makes the surface release keys. The three modifiers are released although
        // none was pressed here; a key still remembered as held would add a fourth entry, so the
        // exact list proves that A was forgotten.
        QFocusEvent focusOut(QEvent::FocusOut);
        QCoreApplication::sendEvent(surface, &focusOut);
        QStringList released;
        for (const QString &entry : session->reliableQueue().entries()) {
            QCOMPARE(field(entry, "type"), QStringLiteral("keyUp"));
            released.append(field(entry, "key"));
        }
        QCOMPARE(released, (QStringList{"Shift", "Control", "Alt"}));
    }

    // The tab chip's record command reaches this tab's session; the host's request is asked in the
    // dialog over the view.
    void recordingReachesTheView()
    {
        ViewerSessionView *view = makeView();
        // Both tabs share one bus. The view is tab-1, so it has to ignore this first command; the
        // single toast counted below shows that only the second one took effect.
        m_services.commands->post(QStringLiteral("other-tab"), lumo::ViewerSessionCommand::toggleRecord);
        m_services.commands->post(QStringLiteral("tab-1"), lumo::ViewerSessionCommand::toggleRecord);
        QTRY_VERIFY(hasToast(QStringLiteral("Kayit icin aktif baglanti gerekli."), ToastType::warning));
        QCOMPARE(m_overlay->findChildren<lumo::ToastView *>().size(), 1);

        // Hands the recorder a host request directly, without a connection.
        view->channels()->recorder()->handleSignal(lumo::Json{{"type", "record-request"}, {"requestId", "9"}});
        lumo::ConfirmDialogView *dialog = nullptr;
        // The assignment is repeated on each poll, so dialog holds the found view once the wait
        // succeeds.
        QTRY_VERIFY((dialog = m_overlay->findChild<lumo::ConfirmDialogView *>()) != nullptr);
        QCOMPARE(dialog->options().title, QStringLiteral("Kayit Onayi"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Hayir"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(hasToast(QStringLiteral("Kayit talebi onaylandi."), ToastType::success));
    }

private:
    // Builds the view as tab-1 and points m_overlay at its window. Script the server before
    // calling this. Tests use the returned pointer but do not delete it, and it must not be kept
    // past cleanup.
    ViewerSessionView *makeView(bool resumed = false, std::function<void()> onClose = {})
    {
        ViewerSessionParams params{
            QStringLiteral("tab-1"), QStringLiteral("1234567"), QStringLiteral("1234"), resumed, std::nullopt,
            std::move(onClose)};
        auto *view = new ViewerSessionView(lumo::viewerSessionFactory(m_services), params);
        m_overlay = lumo::test::buildOverlayWindow(*m_window, view);
        m_window->show();
        return view;
    }

    // Looks once, without waiting, for a toast with exactly this text and type; other toasts do
    // not matter. Wrap it in QTRY_VERIFY where the toast arrives later.
    [[nodiscard]] bool hasToast(const QString &message, ToastType type) const
    {
        const QList<lumo::ToastView *> toasts = m_overlay->findChildren<lumo::ToastView *>();
        return std::any_of(toasts.cbegin(), toasts.cend(), [&](const lumo::ToastView *toast) {
            return toast->message() == message && toast->type() == type;
        });
    }

    // Declared first and so destroyed last, after the services and the window.
    lumo::test::BackendFixture m_backend;
    lumo::ViewerServices m_services;
    std::unique_ptr<QWidget> m_window;
    // Not owned here. It is set anew with each view, so after cleanup it must not be used until
    // the next one is built.
    lumo::OverlayHost *m_overlay = nullptr;
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestViewerSessionView)
#include "tst_viewer_session_view.moc"
