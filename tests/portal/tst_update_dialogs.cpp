/*
 * Opens the update overlays as real widgets in a test window and finds their controls by
 * accessible role and name. A prompt runs in a spawned coroutine that writes its answer into a
 * shared optional, so an empty optional means the question is still open. Tests poll that optional
 * and the host's entry list while the event loop runs, then click, close or withdraw and check
 * what is left. The last test leaves the prompts aside and ties the update service's timers to the
 * life of a window.
 */
#include "core/async.h"
#include "portal/desktop_update_service.h"
#include "portal/update_dialogs.h"
#include "portal/update_gate.h"
#include "support/dialog_window.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <memory>
#include <optional>

using namespace lumo;
using lumo::test::DialogWindow;

Q_DECLARE_METATYPE(lumo::UpdateChoice)

namespace {

// The control under `root` that assistive technology sees with `role` and `name`, or null.
QWidget *findAccessible(QWidget *root, QAccessible::Role role, const QString &name)
{
    // A null root yields a null interface, which the loop skips, so the search then ends with null
    // instead of crashing.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(root);
    QList<QAccessibleInterface *> pending{node};
    // Taking from the front and appending children makes this breadth first: with two matches, the
    // one nearer the root wins.
    while (!pending.isEmpty()) {
        QAccessibleInterface *current = pending.takeFirst();
        if (current == nullptr) {
            continue;
        }
        // An accessible node need not be backed by a QObject, and a QObject need not be a widget;
        // both checks must pass before the static cast below is valid.
        if (current->role() == role && current->text(QAccessible::Name) == name && current->object() != nullptr &&
            current->object()->isWidgetType()) {
            return static_cast<QWidget *>(current->object());
        }
        for (int i = 0; i < current->childCount(); ++i) {
            pending << current->child(i);
        }
    }
    return nullptr;
}

// Null until the button exists, which is why callers poll on it before clicking. The label must
// match the accessible name exactly.
QWidget *button(QWidget *root, const QString &label)
{
    return findAccessible(root, QAccessible::Button, label);
}

// Whether a label with exactly this text is on screen in the host.
bool showsText(QWidget *root, const QString &text)
{
    // isVisible() is also false when an ancestor is hidden, so a label inside a hidden overlay
    // does not count.
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel *label) { return label->isVisible() && label->text() == text; });
}

// The two optional kinds share one call and differ in the automatic flag; the other two share one
// prompt struct and differ in the method awaited.
enum class PromptKind { optionalAutomatic, optionalManual, mandatory, unavailable };

} // namespace

// Needed to use the enum as a test data column. It specialises a Qt template, so it has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(PromptKind)

// The update overlays as real widgets: which button answers what, that only the buttons answer,
// and that closing one overlay never closes another one above or below it.
class TestUpdateDialogs final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // renaming one means renaming both.
    void buttonsAnswer_data();
    void buttonsAnswer();
    void onlyButtonsClosePrompts_data();
    void onlyButtonsClosePrompts();
    void progressClosesOnlyItsOwnOverlay_data();
    void progressClosesOnlyItsOwnOverlay();
    void withdrawClosesOnlyTheOptionalPrompt();
    void gateStartsAfterFirstFrameAndStopsWithWindow();

private:
    // Opens the prompt and stores its answer (as an int; true is 1) when it comes.
    static void open(OverlayUpdatePrompts &prompts, PromptKind kind, std::shared_ptr<std::optional<int>> answer);
};

// Returns without waiting for the answer. The coroutine shares ownership of the answer slot, so a
// test that leaves early does not pull it away, but it holds the prompts only by plain pointer.
void TestUpdateDialogs::open(OverlayUpdatePrompts &prompts, PromptKind kind, std::shared_ptr<std::optional<int>> answer)
{
    const QString running = QStringLiteral("1.2.17");
    const QString offered = QStringLiteral("1.3.0");
    switch (kind) {
    case PromptKind::optionalAutomatic:
    case PromptKind::optionalManual: {
        OptionalUpdatePrompt prompt{running, offered, kind == PromptKind::optionalAutomatic};
        // The lambda captures nothing on purpose. Its closure is a temporary that dies with this
        // statement, while parameters are copied into the coroutine frame and stay valid after the
        // first suspension.
        spawn([](OverlayUpdatePrompts *p, OptionalUpdatePrompt q,
                 std::shared_ptr<std::optional<int>> out) -> QCoro::Task<> {
            const UpdateChoice choice = co_await p->askOptional(q);
            *out = static_cast<int>(choice);
        }(&prompts, prompt, answer));
        break;
    }
    case PromptKind::mandatory:
    case PromptKind::unavailable: {
        MandatoryUpdatePrompt prompt{running, QStringLiteral("1.4")};
        const bool isMandatory = kind == PromptKind::mandatory;
        // Passed as parameters for the same lifetime reason as above. One coroutine serves both
        // kinds, and the bool result is stored as 1 or 0 to fit the same slot.
        spawn([](OverlayUpdatePrompts *p, MandatoryUpdatePrompt q, bool mandatory,
                 std::shared_ptr<std::optional<int>> out) -> QCoro::Task<> {
            if (mandatory) {
                const UpdateChoice choice = co_await p->askMandatory(q);
                *out = static_cast<int>(choice);
            } else {
                const bool close = co_await p->showUnavailable(q);
                *out = close ? 1 : 0;
            }
        }(&prompts, prompt, isMandatory, answer));
        break;
    }
    }
}

void TestUpdateDialogs::buttonsAnswer_data()
{
    QTest::addColumn<PromptKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("answer");

    // Labels are compared as whole strings, so these must match the dialogs to the letter. The
    // automatic flag set in open() decides which of the two optional questions is expected.
    const QString automaticQuestion = QStringLiteral("Yeni bir sürüm yayınlandı. Şimdi güncellemek ister misiniz?");
    const QString manualQuestion = QStringLiteral("Daha yeni bir Lumo sürümü mevcut. Güncellemek ister misiniz?");
    const QString mandatoryText = QStringLiteral(
        "Yönetici hesabınız için en az v1.4 sürümü zorunludur. Güncellemeden uygulamayı kullanmaya devam edemezsiniz.");
    QTest::newRow("optional Hayır") << PromptKind::optionalAutomatic << automaticQuestion << QStringLiteral("Hayır")
                                    << static_cast<int>(UpdateChoice::declined);
    QTest::newRow("optional download page")
        << PromptKind::optionalManual << manualQuestion << QStringLiteral("Sadece indirme sayfası")
        << static_cast<int>(UpdateChoice::downloadPage);
    QTest::newRow("optional install") << PromptKind::optionalManual << manualQuestion
                                      << QStringLiteral("Evet, güncelle") << static_cast<int>(UpdateChoice::install);
    QTest::newRow("mandatory download page")
        << PromptKind::mandatory << mandatoryText << QStringLiteral("İndirme sayfasını aç")
        << static_cast<int>(UpdateChoice::downloadPage);
    QTest::newRow("mandatory install") << PromptKind::mandatory << mandatoryText << QStringLiteral("Güncelle ve kur")
                                       << static_cast<int>(UpdateChoice::install);
    // The text expected here is the running version from open(), 1.2.17, with its prefix. The
    // answer 1 stands for true from showUnavailable().
    QTest::newRow("unavailable closes the app")
        << PromptKind::unavailable << QStringLiteral("Siz: v1.2.17") << QStringLiteral("Uygulamayı kapat") << 1;
}

void TestUpdateDialogs::buttonsAnswer()
{
    QFETCH(PromptKind, kind);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(int, answer);

    DialogWindow window;
    QVERIFY(window.show());
    // Declared after the window, so it is destroyed first and the host outlives it.
    OverlayUpdatePrompts prompts(window.host);
    auto result = std::make_shared<std::optional<int>>();
    open(prompts, kind, result);

    QTRY_VERIFY(button(window.host, label) != nullptr);
    QVERIFY(showsText(window.host, text));
    // Nothing is preselected: a stray Enter must not choose.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused == nullptr || focused->accessibleName() != label);

    // Looked up afresh rather than kept from the poll above, so no widget pointer is held across
    // event processing.
    QTest::mouseClick(button(window.host, label), Qt::LeftButton);
    QTRY_VERIFY(result->has_value());
    QCOMPARE(**result, answer);
    QTRY_VERIFY(window.closed());
}

void TestUpdateDialogs::onlyButtonsClosePrompts_data()
{
    QTest::addColumn<PromptKind>("kind");
    QTest::addColumn<QString>("label");

    QTest::newRow("optional") << PromptKind::optionalAutomatic << QStringLiteral("Hayır");
    QTest::newRow("mandatory") << PromptKind::mandatory << QStringLiteral("Güncelle ve kur");
    QTest::newRow("unavailable") << PromptKind::unavailable << QStringLiteral("Uygulamayı kapat");
}

void TestUpdateDialogs::onlyButtonsClosePrompts()
{
    QFETCH(PromptKind, kind);
    QFETCH(QString, label);

    DialogWindow window;
    QVERIFY(window.showActive());
    OverlayUpdatePrompts prompts(window.host);
    auto result = std::make_shared<std::optional<int>>();
    open(prompts, kind, result);
    QTRY_VERIFY(button(window.host, label) != nullptr);
    const QList<QWidget *> entries = window.host->entries();
    // Must come before first(), which may not be called on an empty list. It also proves that the
    // prompt adds exactly one entry.
    QCOMPARE(entries.size(), 1);
    QWidget *barrier = entries.first();

    // Escape goes to the barrier and to the window holding the button, then a click lands near the
    // barrier's top-left corner. One wait afterwards covers the three attempts.
    QTest::keyClick(barrier, Qt::Key_Escape);
    QTest::keyClick(button(window.host, label)->window(), Qt::Key_Escape);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
    // Longer than the dialog's exit transition: a dismissal would have run by now.
    QTest::qWait(500);
    QVERIFY(!result->has_value());
    QCOMPARE(window.host->entries().size(), 1);
    QVERIFY(button(window.host, label) != nullptr);

    // Shows that the prompt was still live: without this, a prompt that could never answer would
    // pass the checks above.
    QTest::mouseClick(button(window.host, label), Qt::LeftButton);
    QTRY_VERIFY(result->has_value());
}

void TestUpdateDialogs::progressClosesOnlyItsOwnOverlay_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("check progress") << false;
    QTest::newRow("download progress") << true;
}

void TestUpdateDialogs::progressClosesOnlyItsOwnOverlay()
{
    QFETCH(bool, download);
    const QString caption =
        download ? OverlayUpdatePrompts::kDownloadProgressText : OverlayUpdatePrompts::kCheckProgressText;

    DialogWindow window;
    QVERIFY(window.show());
    OverlayUpdatePrompts prompts(window.host);
    download ? prompts.openDownloadProgress() : prompts.openCheckProgress();
    QTRY_VERIFY(findAccessible(window.host, QAccessible::ProgressBar, caption) == nullptr ||
                showsText(window.host, caption));
    QVERIFY(showsText(window.host, caption));

    // Something opens above the indicator before it is closed.
    prompts.showNotice(QStringLiteral("Kullandığınız sürüm güncel (v1.2.17)."));
    auto result = std::make_shared<std::optional<int>>();
    open(prompts, PromptKind::optionalManual, result);
    // The indicator, the notice and the prompt make three. Closing the indicator must bring this
    // to two, and closing it again must leave it at two.
    QTRY_COMPARE(window.host->entries().size(), 3);

    // The indicator was opened first, so code that simply closed the newest overlay would remove
    // the prompt instead and fail below.
    download ? prompts.closeDownloadProgress() : prompts.closeCheckProgress();
    QTRY_COMPARE(window.host->entries().size(), 2);
    QVERIFY(!showsText(window.host, caption));
    // The count alone cannot tell which overlay went, so the two survivors are identified by their
    // own text and button.
    QVERIFY(showsText(window.host, QStringLiteral("Kullandığınız sürüm güncel (v1.2.17).")));
    QVERIFY(button(window.host, QStringLiteral("Evet, güncelle")) != nullptr);
    QVERIFY(!result->has_value());

    // Closing it again closes nothing else.
    download ? prompts.closeDownloadProgress() : prompts.closeCheckProgress();
    // Nothing is expected to change, so there is no condition to poll for; a fixed wait gives a
    // wrong closing time to show up.
    QTest::qWait(400);
    QCOMPARE(window.host->entries().size(), 2);
}

void TestUpdateDialogs::withdrawClosesOnlyTheOptionalPrompt()
{
    DialogWindow window;
    QVERIFY(window.show());
    OverlayUpdatePrompts prompts(window.host);
    auto optional = std::make_shared<std::optional<int>>();
    open(prompts, PromptKind::optionalAutomatic, optional);
    // Opened after the prompt, so the withdrawal has to pick the older of two entries.
    prompts.showNotice(QStringLiteral("Kurulum dosyası hazırlanamadı. Lütfen daha sonra yeniden deneyin."));
    QTRY_COMPARE(window.host->entries().size(), 2);

    prompts.withdrawOptional();
    // Withdrawing answers the pending question instead of leaving its coroutine suspended, and the
    // caller can tell this from a user's refusal.
    QTRY_VERIFY(optional->has_value());
    QCOMPARE(**optional, static_cast<int>(UpdateChoice::withdrawn));
    QTRY_COMPARE(window.host->entries().size(), 1);
    QVERIFY(button(window.host, QStringLiteral("Tamam")) != nullptr);

    // With nothing open, withdrawing touches nothing.
    prompts.withdrawOptional();
    QTest::qWait(400);
    QCOMPARE(window.host->entries().size(), 1);
}

void TestUpdateDialogs::gateStartsAfterFirstFrameAndStopsWithWindow()
{
    // Held here as well, so the service can still be queried once the window is gone. Only its
    // timer state matters in this test.
    auto service = std::make_shared<DesktopUpdateService>(nullptr, nullptr, nullptr, nullptr);
    // On the heap so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<DialogWindow>();
    new UpdateGate(service, window->host);
    // Creating the gate must not start the timers by itself; they are expected only after the
    // window is shown.
    QVERIFY(!service->areTimersRunning());
    QVERIFY(window->show());
    QTRY_VERIFY(service->areTimersRunning());
    window.reset();
    // Checked without polling: the timers must already be stopped when the window's destructor
    // returns.
    QVERIFY(!service->areTimersRunning());
}

// The test class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be
// included after the class definition.
QTEST_MAIN(TestUpdateDialogs)
#include "tst_update_dialogs.moc"
