/*
 * Tests toasts from the service down to the widget: the stored corner, the view's own countdown
 * and entrance, limits under a flood, and the desktop notifications that accompany toasts in a
 * minimised window. Before each test or data row, init() resets the preferences and restart()
 * builds a new service around a fake notifier. A test then usually opens a ToastWindow on that
 * service, calls showToast() with the page inside it, and reads the resulting views back from the
 * overlay host. Tests of the placement read replace the stored value with a coroutine that waits
 * on a ReadGate, so they decide when the read ends. Toasts delete themselves as the event loop
 * runs, so pointers kept across a wait are QPointers.
 */
#include "core/async.h"
#include "ui/overlay_host.h"
#include "core/preferences.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"
#include "platform/notifications/fake/fake_desktop_notifier.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorosignal.h>

using namespace lumo;
using namespace std::chrono_literals;

// Lets both enums travel as test data: addColumn, the rows and QFETCH pass values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(lumo::ToastPlacement)
Q_DECLARE_METATYPE(lumo::ToastType)

namespace {

// A shown top-level window whose content area is an overlay host with one page in it; the host
// shows its toasts through `toasts`.
class ToastWindow final {
public:
    // The host and page are created without a parent. The layout makes the host a child of the
    // window, so destroying the window member also destroys the host.
    explicit ToastWindow(std::shared_ptr<ToastService> toasts)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost;
        host->setToastService(std::move(toasts));
        layout->addWidget(host);
        page = new QWidget;
        host->setContent(page);
        window.resize(800, 600);
        window.show();
    }

    // Keeps the order of the host's entries, which the tests rely on: first() is the oldest toast
    // and last() the newest. A toast that is already dismissing is still listed until its widget
    // is gone.
    [[nodiscard]] QList<ToastView *> toasts() const
    {
        QList<ToastView *> views;
        for (QWidget *entry : host->entries()) {
            if (auto *view = qobject_cast<ToastView *>(entry)) {
                views.append(view);
            }
        }
        return views;
    }

    // The host's direct child that a click at `point` would reach first.
    [[nodiscard]] QWidget *topEntryAt(QPoint point) const
    {
        // childAt() returns the deepest widget, perhaps a button inside a toast, so the loop
        // climbs until the parent is the host. The result is null when nothing lies at the point.
        QWidget *hit = host->childAt(point);
        while (hit != nullptr && hit->parentWidget() != host) {
            hit = hit->parentWidget();
        }
        return hit;
    }

    QWidget window;
    // Plain pointers into the window's widget tree; they are valid as long as this object lives
    // and must not be deleted separately.
    OverlayHost *host = nullptr;
    QWidget *page = nullptr;
};

// Holds a placement read open until the test lets it finish.
class ReadGate final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // A signal is not remembered: it must be emitted after a reader has begun to wait, or that
    // reader stays suspended.
    void released();
};

// The flag is set only once the awaited load has finished, so a test can tell a waiting caller
// from a finished one. Both pointers are used after the suspension, so what they point to must
// outlive the coroutine.
QCoro::Task<> markWhenLoaded(ToastService *toasts, bool *done)
{
    co_await toasts->ensureToastPlacementLoaded();
    *done = true;
}

// Leaves `seen` empty until the placement is known, which separates "still waiting" from an answer
// that happens to be the default corner.
QCoro::Task<> recordCurrentPlacement(ToastService *toasts, std::optional<ToastPlacement> *seen)
{
    *seen = co_await toasts->currentToastPlacement();
}

// Jumps the entrance to its last frame instead of waiting for it. A failing QVERIFY here marks the
// test as failed but returns from this helper only, so the caller carries on.
void finishEntrance(ToastView *view)
{
    auto *animation = view->findChild<QVariantAnimation *>();
    QVERIFY(animation != nullptr);
    animation->setCurrentTime(animation->duration());
}

} // namespace

class TestToastService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row as well as every plain test, so no stored corner carries over.
    // The reset comes first because restart() opens the preferences.
    void init()
    {
        m_config.resetProcessState();
        restart();
    }

    void cleanup()
    {
        // The service owns the notifier, so the borrowed pointer is cleared before the service is
        // released.
        m_notifier = nullptr;
        m_toasts.reset();
    }

    // Only the exact text "bottomRight" selects the bottom corner; each near miss falls back to
    // the top one.
    void storedPlacementMustMatchExactly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ToastPlacement>("expected");
        QTest::newRow("bottomRight") << QVariant(QStringLiteral("bottomRight")) << ToastPlacement::bottomRight;
        QTest::newRow("topRight") << QVariant(QStringLiteral("topRight")) << ToastPlacement::topRight;
        QTest::newRow("capital first letter") << QVariant(QStringLiteral("BottomRight")) << ToastPlacement::topRight;
        QTest::newRow("all lower case") << QVariant(QStringLiteral("bottomright")) << ToastPlacement::topRight;
        QTest::newRow("trailing space") << QVariant(QStringLiteral("bottomRight ")) << ToastPlacement::topRight;
        // A QVariant holding an empty QString is still valid, so this row writes an empty text.
        // The "nothing stored" row uses an invalid QVariant and skips the write altogether.
        QTest::newRow("empty text") << QVariant(QString()) << ToastPlacement::topRight;
        QTest::newRow("other text") << QVariant(QStringLiteral("x")) << ToastPlacement::topRight;
        QTest::newRow("nothing stored") << QVariant() << ToastPlacement::topRight;
    }

    void storedPlacementMustMatchExactly()
    {
        QFETCH(QVariant, stored);
        QFETCH(ToastPlacement, expected);
        if (stored.isValid()) {
            test::await(
                m_config.preferences->setString(QString::fromLatin1(prefs::kToastPlacement), stored.toString()));
            restart(); // read back from the file, as a new process would
        }
        QCOMPARE(test::await(m_toasts->currentToastPlacement()), expected);
    }

    // Checks the saved choice in four places: the service's value, the file's text, a toast shown
    // right afterwards, and a new service that has to read the file.
    void savedChoiceIsInForceAtOnceAndAfterARestart()
    {
        test::await(m_toasts->saveToastPlacement(ToastPlacement::bottomRight));
        QCOMPARE(m_toasts->placement(), ToastPlacement::bottomRight);
        QVERIFY(m_config.preferencesText().contains("lumo_ui_toast_placement=bottomRight"));

        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Kaydedildi"), ToastType::success);
        QCOMPARE(w.toasts().size(), 1);
        QCOMPARE(w.toasts().first()->placement(), ToastPlacement::bottomRight);

        restart();
        QCOMPARE(test::await(m_toasts->currentToastPlacement()), ToastPlacement::bottomRight);
    }

    void failedWriteLeavesTheChoiceInForce()
    {
        // A folder where the preferences file should be: the write fails even for root.
        QVERIFY(QDir().mkpath(m_config.preferencesFile()));
        // The write error must reach the caller through the awaited task, while the checks below
        // show that the new corner applies for this session anyway.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 test::await(m_toasts->saveToastPlacement(ToastPlacement::bottomRight)));
        QCOMPARE(m_toasts->placement(), ToastPlacement::bottomRight);
        QCOMPARE(test::await(m_toasts->currentToastPlacement()), ToastPlacement::bottomRight);
        // Frees the path again, since a folder left there would block later writes to the
        // preferences file.
        QVERIFY(QDir(m_config.preferencesFile()).removeRecursively());
    }

    // Three callers and a toast arrive while one read is held open. The callers must wait for that
    // single read, whereas the toast must appear without waiting.
    void callersDuringTheReadShareIt()
    {
        int reads = 0;
        ReadGate gate;
        // A lambda coroutine finds its captures in the closure object, so the closure, `reads` and
        // `gate` must all still exist when the suspended read resumes.
        restart([&reads, &gate]() -> QCoro::Task<std::optional<QString>> {
            ++reads;
            co_await qCoro(&gate, &ReadGate::released);
            co_return QStringLiteral("bottomRight");
        });

        bool firstDone = false;
        bool secondDone = false;
        std::optional<ToastPlacement> seen;
        spawn(markWhenLoaded(m_toasts.get(), &firstDone));
        spawn(markWhenLoaded(m_toasts.get(), &secondDone));
        spawn(recordCurrentPlacement(m_toasts.get(), &seen));
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Erken"), ToastType::info);
        // The count of 1 shows two things: the read has started and is waiting at the gate, and
        // the later callers did not start another.
        QCOMPARE(reads, 1);
        QVERIFY(!firstDone && !secondDone && !seen);
        // Built before the read finished: the default corner.
        QCOMPARE(w.toasts().first()->placement(), ToastPlacement::topRight);

        Q_EMIT gate.released();
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(seen, std::optional(ToastPlacement::bottomRight));
        // A call made after the read has finished must use the known result as well, so the count
        // stays at 1.
        test::await(m_toasts->ensureToastPlacementLoaded());
        QCOMPARE(reads, 1);
    }

    // The held read will answer bottomRight, but the user saves topRight meanwhile. If the late
    // answer were applied, the final placement would be bottomRight, so the comparison at the end
    // catches it.
    void choiceMadeDuringTheReadIsNotUndoneByIt()
    {
        ReadGate gate;
        restart([&gate]() -> QCoro::Task<std::optional<QString>> {
            co_await qCoro(&gate, &ReadGate::released);
            co_return QStringLiteral("bottomRight");
        });
        bool loaded = false;
        spawn(markWhenLoaded(m_toasts.get(), &loaded));
        // This await returns while the gate is still shut, so saving must not depend on the read
        // being finished.
        test::await(m_toasts->saveToastPlacement(ToastPlacement::topRight));

        Q_EMIT gate.released();
        QTRY_VERIFY(loaded);
        QCOMPARE(m_toasts->placement(), ToastPlacement::topRight);
    }

    // Toasts are stacked in the same corner rather than listed below each other: all three share a
    // top and a right edge, and the newest covers the older ones.
    void toastsLeaveOnTheirOwnNewestOnTop()
    {
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Birinci"), ToastType::success);
        showToast(w.page, QStringLiteral("Ikinci, biraz daha uzun bir mesaj"), ToastType::warning);
        showToast(w.page, QStringLiteral("Ucuncu"), ToastType::info);
        const QList<ToastView *> toasts = w.toasts();
        QCOMPARE(toasts.size(), 3);
        QCOMPARE(toasts[2]->message(), QStringLiteral("Ucuncu"));
        for (ToastView *toast : toasts) {
            QCOMPARE(toast->duration(), 3000ms);
            QCOMPARE(toast->restingCardGeometry().top(), ToastView::kEdgeMargin);
            // Uses x + width because QRect::right() is one pixel less than the true edge.
            QCOMPARE(toast->restingCardGeometry().x() + toast->restingCardGeometry().width(),
                     w.host->width() - ToastView::kEdgeMargin);
        }
        const QPoint overlap = toasts[0]->restingCardGeometry().center();
        QCOMPARE(w.topEntryAt(overlap), toasts[2]);

        // Shorter countdowns, same rule: each counts from its own start, none waits for another.
        const QPointer<ToastView> first = toasts[0];
        // Each toast deletes itself after leaving, so a QPointer turning null is the sign that it
        // has gone.
        const QPointer<ToastView> second = toasts[1];
        const QPointer<ToastView> third = toasts[2];
        // The gaps keep the stages apart: when the first has gone after about 300 ms, the second
        // still has most of its 1500 ms left, and the third's 60 s cannot run out during the test.
        first->setDuration(300ms);
        second->setDuration(1500ms);
        third->setDuration(60s);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
        QVERIFY(second && !second->isDismissing());
        QVERIFY(third);
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 5000);
        QVERIFY(third && !third->isDismissing());
        QCOMPARE(w.topEntryAt(overlap), third.data());
        third->dismiss();
        QTRY_VERIFY(third.isNull());
        QVERIFY(w.host->entries().isEmpty());
    }

    void clickLeavesOnceAndTheTimerFindsItGone_data()
    {
        QTest::addColumn<bool>("onCloseButton");
        QTest::addColumn<bool>("duringEntrance");
        QTest::newRow("card, at rest") << false << false;
        QTest::newRow("close button, at rest") << true << false;
        QTest::newRow("card, while entering") << false << true;
    }

    // Builds the view directly and inserts it into the host, bypassing showToast(), so that the
    // test can install its own dismiss callback and count its calls.
    void clickLeavesOnceAndTheTimerFindsItGone()
    {
        QFETCH(bool, onCloseButton);
        QFETCH(bool, duringEntrance);
        ToastWindow w(m_toasts);
        auto *view = new ToastView(QStringLiteral("Dosya gonderildi"), ToastType::success, ToastPlacement::topRight);
        int dismissals = 0;
        // This callback only counts and does not delete the view, which lets the test dismiss it a
        // second time after it has left.
        view->setOnDismiss([&dismissals] { ++dismissals; });
        w.host->insert(view, OverlayFit::free);
        // The 800 ms countdown is long enough for the click to come first and short enough to
        // expire within the 1200 ms wait below.
        view->setDuration(800ms);
        if (!duringEntrance) {
            finishEntrance(view);
        }

        if (onCloseButton) {
            QCOMPARE(view->closeButton()->accessibleName(), QStringLiteral("Kapat"));
            QTest::mouseClick(view->closeButton(), Qt::LeftButton);
        } else {
            // Left of centre: on the card wherever it is, away from the close button.
            QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 4, view->height() / 2));
        }
        QVERIFY(view->isDismissing());
        QTRY_COMPARE(dismissals, 1);

        // Past the countdown and a second dismiss: nothing more happens.
        QTest::qWait(1200);
        view->dismiss();
        QTest::qWait(500);
        QCOMPARE(dismissals, 1);
        // Nothing else removed the view, so it is deleted here, while the host it belongs to still
        // exists.
        delete view;
    }

    void entersFromItsSideAndKeepsItsCorner_data()
    {
        QTest::addColumn<ToastPlacement>("placement");
        QTest::newRow("top right") << ToastPlacement::topRight;
        QTest::newRow("bottom right") << ToastPlacement::bottomRight;
    }

    void entersFromItsSideAndKeepsItsCorner()
    {
        QFETCH(ToastPlacement, placement);
        test::await(m_toasts->saveToastPlacement(placement));
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Baglanti kesildi."), ToastType::warning);
        ToastView *view = w.toasts().first();
        QCOMPARE(view->placement(), placement);

        auto *animation = view->findChild<QVariantAnimation *>();
        // Pausing stops the clock from moving the card on between setting the time and measuring
        // its position.
        animation->pause();
        animation->setCurrentTime(40);
        // Offset of the moving card from its resting place. Positive x means it comes from the
        // right; negative y means from above, expected for the top corner, and positive y from
        // below, for the bottom one.
        const QPoint drift = view->geometry().center() - view->restingCardGeometry().center();
        QVERIFY(drift.x() > 0);
        QVERIFY(placement == ToastPlacement::topRight ? drift.y() < 0 : drift.y() > 0);

        animation->setCurrentTime(animation->duration());
        QCOMPARE(view->geometry().center(), view->restingCardGeometry().center());

        // The first size equals the window's initial one; the second shrinks it, so a card that
        // kept its old position would miss the right edge by 280 pixels.
        for (const QSize size : {QSize(800, 600), QSize(520, 380)}) {
            w.window.resize(size);
            // The layout has no margins, so the host ends up exactly as large as the window. The
            // new size may arrive only with later events, hence the retry.
            QTRY_COMPARE(w.host->size(), size);
            const QRect card = view->restingCardGeometry();
            QVERIFY(card.width() >= ToastView::kMinWidth && card.width() <= ToastView::kMaxWidth);
            QCOMPARE(card.x() + card.width(), size.width() - ToastView::kEdgeMargin);
            if (placement == ToastPlacement::topRight) {
                QCOMPARE(card.top(), ToastView::kEdgeMargin);
            } else {
                QCOMPARE(card.y() + card.height(), size.height() - ToastView::kEdgeMargin);
            }
            QCOMPARE(view->geometry().center(), card.center());
        }
    }

    // Screen readers get the toast's kind as the name and its message as the description.
    void cardAnnouncesTitleAndMessage()
    {
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Kod veya sifre hatali!"), ToastType::error);
        ToastView *view = w.toasts().first();
        QCOMPARE(view->accessibleName(), QStringLiteral("Hata"));
        QCOMPARE(view->accessibleDescription(), QStringLiteral("Kod veya sifre hatali!"));
    }

    // An empty expectedStart means the line breaks depend on the font, so just the count, the
    // ending and the widths are checked.
    void messageShowsAtMostSixLines_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expectedStart");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<bool>("isCut");

        QStringList ten;
        for (int i = 1; i <= 10; ++i) {
            ten << QStringLiteral("satir %1").arg(i);
        }
        QTest::newRow("one short line") << QStringLiteral("Kaydedildi") << QStringList{QStringLiteral("Kaydedildi")}
                                        << 1 << false;
        QTest::newRow("six lines") << ten.mid(0, 6).join(QLatin1Char('\n')) << ten.mid(0, 6) << 6 << false;
        // Ten lines are cut to six. Only the first five are compared word for word, because the
        // sixth ends in an ellipsis.
        QTest::newRow("ten lines") << ten.join(QLatin1Char('\n')) << ten.mid(0, 5) << 6 << true;
        // "\r\n" counts as one break and a lone "\r" as another, giving three lines; treating
        // "\r\n" as two breaks would add an empty fourth.
        QTest::newRow("windows line breaks") << QStringLiteral("a\r\nb\rc") << QStringList{"a", "b", "c"} << 3 << false;
        // There is no space to wrap at, so the word itself has to be split to stay within the
        // width.
        QTest::newRow("one endless word") << QString(3000, QLatin1Char('x')) << QStringList() << 6 << true;
        QTest::newRow("huge message") << QStringLiteral("kelime ").repeated(20000) << QStringList() << 6 << true;
        QTest::newRow("empty") << QString() << QStringList() << 0 << false;
    }

    void messageShowsAtMostSixLines()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, expectedStart);
        QFETCH(int, lineCount);
        QFETCH(bool, isCut);
        QFont font;
        font.setPixelSize(13);
        constexpr int width = 300;

        const QStringList lines = ToastView::messageLines(message, font, width);
        QCOMPARE(lines.size(), lineCount);
        QCOMPARE(lines.mid(0, expectedStart.size()), expectedStart);
        // An empty message yields no lines, and last() must not be called on an empty list.
        if (lineCount > 0) {
            QCOMPARE(lines.last().endsWith(QChar(0x2026)), isCut);
        }
        const QFontMetrics metrics(font);
        for (const QString &line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        }
    }

    void minimisedWindowAlsoGetsADesktopNotification_data()
    {
        QTest::addColumn<ToastType>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("success") << ToastType::success << QStringLiteral("Lumo - Basarili");
        QTest::newRow("error") << ToastType::error << QStringLiteral("Lumo - Hata");
        QTest::newRow("warning") << ToastType::warning << QStringLiteral("Lumo - Uyari");
        QTest::newRow("info") << ToastType::info << QStringLiteral("Lumo - Bilgi");
    }

    void minimisedWindowAlsoGetsADesktopNotification()
    {
        QFETCH(ToastType, type);
        QFETCH(QString, title);
        ToastWindow w(m_toasts);
        w.window.showMinimized();
        // The page is passed rather than the window, so the check has to look at the window that
        // contains it.
        QVERIFY(ToastService::isWindowMinimized(w.page));

        showToast(w.page, QStringLiteral("Baglanti kurulamadi!"), type);
        QCOMPARE(w.toasts().size(), 1);
        // The notification may arrive after showToast() returns, so the test waits for it; front()
        // below needs at least one entry.
        QTRY_COMPARE(m_notifier->notifications().size(), std::size_t(1));
        const auto &shown = m_notifier->notifications().front();
        QCOMPARE(QString::fromStdU16String(shown.title), title);
        QCOMPARE(QString::fromStdU16String(shown.body), QStringLiteral("Baglanti kurulamadi!"));
        QVERIFY(!shown.id.empty());
        QCOMPARE(QString::fromStdU16String(m_notifier->appName()), QStringLiteral("Lumo Desktop"));
        QCOMPARE(m_notifier->setUpCalls(), 1);
    }

    // Of three toasts, the first is shown while the window is visible. Exactly two notifications
    // may follow, and the oldest of them must carry the second toast's text.
    void windowInViewGetsNoDesktopNotification()
    {
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Gorunurken"), ToastType::error);
        w.window.showMinimized();
        showToast(w.page, QStringLiteral("Simge durumunda"), ToastType::error);
        showToast(w.page, QStringLiteral("Yine simge durumunda"), ToastType::info);

        QTRY_COMPARE(m_notifier->notifications().size(), std::size_t(2));
        QCOMPARE(QString::fromStdU16String(m_notifier->notifications()[0].body), QStringLiteral("Simge durumunda"));
        QVERIFY(m_notifier->notifications()[0].id != m_notifier->notifications()[1].id);
        // Set up by the first toast that needed it, once.
        QCOMPARE(m_notifier->setUpCalls(), 1);
    }

    void failedSetUpIsNeverRetriedWhileToastsGoOn()
    {
        m_notifier->setSetUpResult(false);
        ToastWindow w(m_toasts);
        w.window.showMinimized();
        showToast(w.page, QStringLiteral("Bir"), ToastType::error);
        // From here a second attempt would succeed, so a retry would show up as two set-up calls
        // and a posted notification.
        m_notifier->setSetUpResult(true);
        showToast(w.page, QStringLiteral("Iki"), ToastType::error);
        QCoreApplication::processEvents();

        QCOMPARE(w.toasts().size(), 2);
        QCOMPARE(m_notifier->setUpCalls(), 1);
        QVERIFY(m_notifier->notifications().empty());
    }

    void contextWithoutOverlayShowsNothing()
    {
        // The toast state lives with a window's overlay: a window without one has none to reach.
        QWidget bare;
        bare.showMinimized();
        // Must be registered before the call that warns. Each registration covers one message, and
        // the test fails if that message never comes, so the warning itself is part of what is
        // checked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no overlay")));
        showToast(&bare, QStringLiteral("Yalniz masaustu"), ToastType::warning);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no overlay")));
        // A null context is expected to take the same path as a window without an overlay: a
        // warning, and no notification.
        showToast(nullptr, QStringLiteral("Baglamsiz"), ToastType::error);
        QCoreApplication::processEvents();
        QVERIFY(m_notifier->notifications().empty());
    }

    void sameToastStillOnScreenIsNotShownAgain()
    {
        ToastWindow w(m_toasts);
        showToast(w.page, QStringLiteral("Kayit basladi."), ToastType::info);
        showToast(w.page, QStringLiteral("Kayit basladi."), ToastType::info);
        // Same text, other kind: a different toast.
        showToast(w.page, QStringLiteral("Kayit basladi."), ToastType::warning);
        // Three requests give two toasts: the repeated info text is dropped, while the warning
        // with the same text counts as different.
        QCOMPARE(w.toasts().size(), 2);

        // Once it leaves, the same toast may come again.
        const QPointer<ToastView> first = w.toasts().first();
        // Dismissing only starts the exit. The old view still exists, but it no longer blocks its
        // twin, so the count is briefly 3 (leaving, warning, new) and then 2.
        first->dismiss();
        showToast(w.page, QStringLiteral("Kayit basladi."), ToastType::info);
        QCOMPARE(w.toasts().size(), 3);
        QTRY_VERIFY(first.isNull());
        QCOMPARE(w.toasts().size(), 2);
    }

    void floodOfToastsStaysBoundedAndLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("distinctTexts");
        QTest::addColumn<bool>("isMinimized");
        // What a peer toggling its recording makes: two texts, alternating.
        QTest::newRow("started/stopped toggles") << 2 << false;
        QTest::newRow("every text new") << 3000 << false;
        QTest::newRow("every text new, window minimised") << 3000 << true;
    }

    // Asks for 3000 toasts in one go, with no events processed in between, then checks the limits
    // on widgets, host entries, resting toasts and notifications separately, since each could grow
    // on its own.
    void floodOfToastsStaysBoundedAndLeavesNothingBehind()
    {
        QFETCH(int, distinctTexts);
        QFETCH(bool, isMinimized);
        ToastWindow w(m_toasts);
        if (isMinimized) {
            w.window.showMinimized();
        }
        for (int i = 0; i < 3000; ++i) {
            // With 2 distinct texts the number alternates between 0 and 1; with 3000 it never
            // repeats, so dropping duplicates cannot keep the count down.
            showToast(w.page, QStringLiteral("Viewer %1 tarafi kaydi durdurdu.").arg(i % distinctTexts),
                      ToastType::info);
        }
        QCoreApplication::processEvents();
        // processEvents() does not handle deferred deletes, so they are sent explicitly; otherwise
        // widgets already given up would still be counted as live.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const auto live = w.host->findChildren<ToastView *>();
        QVERIFY2(live.size() <= ToastService::kMaxLive, qPrintable(QString::number(live.size())));
        QVERIFY(w.host->trackedEntryCount() <= ToastService::kMaxLive);
        // Toasts on their way out may exist beyond the visible limit, so only those not dismissing
        // are held to kMaxVisible.
        const auto resting =
            std::count_if(live.cbegin(), live.cend(), [](const ToastView *t) { return !t->isDismissing(); });
        QVERIFY(resting <= ToastService::kMaxVisible);
        // Mirrored only for what was shown, not once per toast asked for.
        QVERIFY(m_notifier->notifications().size() <= std::size_t(ToastService::kMaxLive));

        // Every toast leaves by itself; then neither widgets nor entries are left.
        for (ToastView *view : live) {
            // Ends the countdowns at once so the test need not sit through the normal display
            // time.
            view->setDuration(std::chrono::milliseconds(0));
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.host->findChildren<ToastView *>().isEmpty(), 10000);
        QCOMPARE(w.host->trackedEntryCount(), 0);
        // The service keeps its own list of live toasts, which must empty along with the host's
        // widgets and entries.
        QVERIFY(m_toasts->liveToasts().isEmpty());
    }

    void newestToastsStayWhenTooManyRest()
    {
        ToastWindow w(m_toasts);
        QList<QPointer<ToastView>> shown;
        // One toast more than may rest, each with its own text so that none is dropped as a
        // duplicate. Exactly one, the oldest, has to give way.
        for (int i = 0; i < ToastService::kMaxVisible + 1; ++i) {
            showToast(w.page, QStringLiteral("Mesaj %1").arg(i), ToastType::info);
            if (!w.toasts().isEmpty()) {
                shown.append(w.toasts().last());
            }
        }
        QCOMPARE(shown.size(), ToastService::kMaxVisible + 1);
        // The oldest leaves first; the others rest.
        QVERIFY(shown.first() && shown.first()->isDismissing());
        for (qsizetype i = 1; i < shown.size(); ++i) {
            QVERIFY(shown[i] && !shown[i]->isDismissing());
        }
    }

private:
    // A fresh window's toast state over the file opened anew, as in a new process; the reader stands
    // in for the stored corner.
    void restart(ToastService::PlacementReader reader = {})
    {
        auto notifier = std::make_unique<platform::FakeDesktopNotifier>();
        // The raw pointer is taken before ownership moves into the service. It lets tests inspect
        // the fake and is valid only as long as that service lives.
        m_notifier = notifier.get();
        m_toasts =
            std::make_shared<ToastService>(m_config.openOwnPreferences(), std::move(notifier), std::move(reader));
    }

    // Declared first, so it is destroyed last, after the service that uses its preferences.
    test::IsolatedConfig m_config;
    std::shared_ptr<ToastService> m_toasts;
    platform::FakeDesktopNotifier *m_notifier = nullptr;
};

// Supplies a main() with a QApplication, which the widgets need. The .moc file is included because
// classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestToastService)
#include "tst_toast_service.moc"
