/*
 * Runs the host page in a real window against a local backend, a fake machine and, where needed, a
 * scripted viewer, and checks its buttons, fields, status chip, toasts and dialogs. init() builds
 * machine, page and overlay window afresh for each row, and cleanup() takes them down with the
 * machine last. Some tests hand render() a made-up HostPageView or emit the session's signals
 * themselves. Others click through a live session: openSessionWithViewer() comes first, the viewer
 * then sends its connect request, and acceptInConsentDialog() answers it.
 */
#include "core/ad_registry.h"
#include "remote/host/host_page.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/session_recorder.h"

#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"
#include "ui/gradient_button.h"
#include "ui/overlay_host.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"
#include "remote/host/capture_source_picker.h"
#include "remote/host/capture_source_tile.h"
#include "remote/host/connection_request_dialog.h"
#include "remote/host/host_page_parts.h"
#include "remote/host/host_status_chip.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/session_code_format.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "support/fake_host_machine.h"
#include "support/scripted_viewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

// These types travel through QTest data columns, which store their values as QVariant and so need
// them known to the meta-type system.
Q_DECLARE_METATYPE(lumo::HostPageView)
Q_DECLARE_METATYPE(lumo::HostStatusTone)
Q_DECLARE_METATYPE(lumo::HostEvent)
Q_DECLARE_METATYPE(lumo::ToastType)

using namespace lumo;

namespace {

// The status while no session exists. The live tests expect the page to come back to exactly this
// text after a stop.
const QString kIdleStatus = QStringLiteral("Paylasima baslamak icin oturum olusturun.");

// What the secondary buttons show, top-left to bottom-right: "<label>" or "<label> (off)".
QStringList secondaryButtons(const HostPage &page)
{
    // Describes the row as a user reads it, so one list comparison covers which buttons are shown,
    // their order, their labels and whether they are enabled.
    const auto *row = page.findChild<HostActionRow *>();
    QList<HostActionButton *> shown;
    for (HostActionButton *button : row->findChildren<HostActionButton *>()) {
        // isHidden() asks whether the button itself was hidden, so the answer does not depend on
        // its parents being on screen.
        if (!button->isHidden()) {
            shown.append(button);
        }
    }
    // findChildren() says nothing about positions, so the buttons are sorted by row and then by
    // column: one at y = 0, x = 300 comes before one at y = 60, x = 0.
    std::sort(shown.begin(), shown.end(),
              [](const QWidget *a, const QWidget *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    QStringList labels;
    for (const HostActionButton *button : shown) {
        labels.append(button->isEnabled() ? button->text() : button->text() + QStringLiteral(" (off)"));
    }
    return labels;
}

} // namespace

// Only the backend server lives through the whole run. Window, page, machine and ad registry are
// replaced before every test row, so rows do not see each other's sessions.
class TestHostPage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        // The server is shared by all tests, so it is reset before anything new talks to it;
        // otherwise a reply scripted by an earlier test, such as the 500 for session creation,
        // could still be in force.
        m_backend.reset();
        m_api = m_backend.sessionApi();
        // Comes before the page, whose session factory is made from this machine's services.
        m_machine.emplace();

        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 1100);
        // The page is handed a reference to the registry, so the registry must exist before the
        // page and outlive it. cleanup() leaves it alone, and it is replaced here only after the
        // old window is gone.
        m_ads = std::make_unique<AdRegistry>(m_backend.accountClient(), m_backend.config.token);
        m_page = new HostPage(hostSessionFactory(m_machine->services(m_api)), *m_ads);
        m_host = lumo::test::buildOverlayWindow(*m_window, m_page);
        m_window->show();
        // The tests click at positions and compare layout, which needs a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The viewer goes first, so that it is no longer connected while the page ends its
        // session.
        m_viewer.reset();
        m_window.reset();
        QTest::qWait(50); // the page's teardown runs on
        // Last, because the session works with services taken from the machine, and the teardown
        // that goes on during the wait may still use them.
        m_machine.reset();
    }

    void statusToneFollowsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<HostStatusTone>("tone");

        QTest::newRow("connected is green")
            << QStringLiteral("Baglanti kuruldu, ekran paylasiliyor.") << HostStatusTone::green;
        // Contains both the connected phrase and "basarisiz", so it fixes the order of the checks:
        // green is decided before red.
        QTest::newRow("green wins over a failure word")
            << QStringLiteral("Baglanti kuruldu, basarisiz parca") << HostStatusTone::green;
        QTest::newRow("ICE failure is red") << QStringLiteral("ICE baglantisi basarisiz!") << HostStatusTone::red;
        // Here the word begins with a capital letter and the tone is still red.
        QTest::newRow("share failure is red") << QStringLiteral("Basarilamadi: kamera yok") << HostStatusTone::red;
        // This row and the next describe the same kind of failure. Only the text after the colon
        // differs: "basarisiz" contains "basari" and makes it red, while "zaman asimi" does not
        // and stays grey. The tone follows the words, not the event behind them.
        QTest::newRow("open failure with basari is red")
            << QStringLiteral("Oturum acilamadi: istek basarisiz oldu") << HostStatusTone::red;
        QTest::newRow("open failure without basari is grey")
            << QStringLiteral("Oturum acilamadi: zaman asimi") << HostStatusTone::grey;
        QTest::newRow("idle is grey") << kIdleStatus << HostStatusTone::grey;
        QTest::newRow("waiting for the viewer is grey")
            << QStringLiteral("Karsi taraf bekleniyor...") << HostStatusTone::grey;
        // Shares the word "Baglanti" with the connected text, which alone must not make it green.
        QTest::newRow("disconnected is grey") << QStringLiteral("Baglanti kesildi.") << HostStatusTone::grey;
    }

    void statusToneFollowsTheText()
    {
        QFETCH(QString, text);
        QFETCH(HostStatusTone, tone);
        QCOMPARE(hostStatusTone(text), tone);
    }

    void secondaryButtonsShareARowFrom580_data()
    {
        QTest::addColumn<int>("innerWidth");
        QTest::addColumn<int>("buttonWidth");
        QTest::addColumn<int>("rows");

        // One pixel below the limit each button takes the full width, giving four rows. From 580
        // on, two share a row with 12 between them: (580 - 12) / 2 = 284 and (700 - 12) / 2 = 344.
        QTest::newRow("579: one per row") << 579 << 579 << 4;
        QTest::newRow("580: two per row") << 580 << 284 << 2;
        QTest::newRow("700: two per row") << 700 << 344 << 2;
    }

    void secondaryButtonsShareARowFrom580()
    {
        QFETCH(int, innerWidth);
        QFETCH(int, buttonWidth);
        QFETCH(int, rows);

        HostActionRow row;
        QList<HostActionButton *> buttons;
        for (int i = 0; i < 4; ++i) {
            auto *button = new HostActionButton(HostGlyph::record);
            row.addButton(button);
            buttons.append(button);
        }
        // The height depends on the width, because narrower rows stack more buttons, so it is
        // asked for rather than fixed.
        row.resize(innerWidth, row.heightForWidth(innerWidth));
        row.show();

        // Buttons in the same row share their y, so the number of distinct values is the number of
        // rows.
        QSet<int> tops;
        for (const HostActionButton *button : std::as_const(buttons)) {
            QCOMPARE(button->width(), buttonWidth);
            QCOMPARE(button->height(), HostActionButton::kHeight);
            // right() is the last pixel inside the button, so at 579 a full-width button ends at
            // 578 and still fits.
            QVERIFY(button->geometry().right() < innerWidth);
            tops.insert(button->y());
        }
        QCOMPARE(tops.size(), rows);
        // Gaps lie only between rows: two rows have one gap and four rows have three, with none
        // above or below.
        QCOMPARE(row.heightForWidth(innerWidth),
                 rows * HostActionButton::kHeight + (rows - 1) * HostActionRow::kSpacing);
        if (rows == 2) {
            // The gap between neighbours in a row equals the gap between rows. The extra 1 makes
            // up for right() being inclusive.
            QCOMPARE(buttons[1]->x() - buttons[0]->geometry().right() - 1, HostActionRow::kSpacing);
        }
    }

    void showsEachStateOfTheController_data()
    {
        QTest::addColumn<HostPageView>("view");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("secondary");
        QTest::addColumn<bool>("fieldsShown");

        // Most views below are copies of an earlier one with a few fields changed, so each row
        // shows what those fields do. A change to an early view therefore carries through to the
        // later rows.
        HostPageView idle;
        idle.statusText = kIdleStatus;
        QTest::newRow("idle") << idle << QStringLiteral("Paylasimi Baslat") << QStringList() << false;

        HostPageView waiting = idle;
        waiting.sessionId = QStringLiteral("s-1");
        waiting.code = QStringLiteral("1234567");
        waiting.password = QStringLiteral("pw-1");
        waiting.statusText = QStringLiteral("Kod ve sifreyi karsi tarafa verin.");
        // With a session but no sharing, the row holds only the record button, disabled for want
        // of a viewer.
        QTest::newRow("waiting for a viewer") << waiting << QStringLiteral("Paylasimi Durdur")
                                              << QStringList{QStringLiteral("Baglanti Yok (off)")} << true;

        HostPageView preparing = waiting;
        preparing.sharing = true;
        preparing.statusText = QStringLiteral("Ekran hazirlaniyor...");
        // The three file buttons come with `sharing`, even before the viewer is connected. Pasting
        // stays disabled until the viewer has announced a file.
        const QStringList fileButtons{QStringLiteral("Dosya Gonder"), QStringLiteral("Dosya Kopyala"),
                                      QStringLiteral("Yapistir (Pasif) (off)")};
        QTest::newRow("preparing") << preparing << QStringLiteral("Paylasimi Durdur")
                                   << (fileButtons + QStringList{QStringLiteral("Baglanti Yok (off)")}) << true;

        // Only the connection changes the last button, from a disabled "Baglanti Yok" to "Kaydi
        // Baslat"; the file buttons stay as they were while preparing.
        HostPageView connected = preparing;
        connected.peerConnected = true;
        connected.statusText = QStringLiteral("Baglanti kuruldu, ekran paylasiliyor.");
        QTest::newRow("connected") << connected << QStringLiteral("Paylasimi Durdur")
                                   << (fileButtons + QStringList{QStringLiteral("Kaydi Baslat")}) << true;

        HostPageView announced = connected;
        announced.remoteClipboardFileName = QStringLiteral("rapor.pdf");
        QTest::newRow("viewer announced a clipboard file")
            << announced << QStringLiteral("Paylasimi Durdur")
            << QStringList{QStringLiteral("Dosya Gonder"), QStringLiteral("Dosya Kopyala"),
                           QStringLiteral("Yapistir ve Istek Gonder"), QStringLiteral("Kaydi Baslat")}
            << true;

        // Built on the view with an announced file, so it shows that a running transfer disables
        // even a paste that was possible. Recording is independent of it and stays enabled.
        HostPageView sending = announced;
        sending.fileSendBusy = true;
        QTest::newRow("sending a file disables the file buttons")
            << sending << QStringLiteral("Paylasimi Durdur")
            << QStringList{QStringLiteral("Gonderiliyor... (off)"), QStringLiteral("Dosya Kopyala (off)"),
                           QStringLiteral("Yapistir ve Istek Gonder (off)"), QStringLiteral("Kaydi Baslat")}
            << true;

        HostPageView asking = connected;
        asking.awaitingRecordConsent = true;
        QTest::newRow("record consent pending")
            << asking << QStringLiteral("Paylasimi Durdur")
            << (fileButtons + QStringList{QStringLiteral("Kayit Onayi Bekleniyor... (off)")}) << true;

        // `recording` outweighs the missing connection: without that the button would read
        // "Baglanti Yok" and a running recording could not be stopped.
        HostPageView recordingLost = connected;
        recordingLost.recording = true;
        recordingLost.peerConnected = false;
        recordingLost.statusText = QStringLiteral("Baglanti kesildi.");
        QTest::newRow("recording stays stoppable while ICE is down")
            << recordingLost << QStringLiteral("Paylasimi Durdur")
            << (fileButtons + QStringList{QStringLiteral("Kaydi Durdur")}) << true;

        // Starts from the idle view, so there is no session id: the file buttons follow `sharing`
        // alone, while the record button and the code and password fields need a session.
        HostPageView sharingWithoutSession = idle;
        sharingWithoutSession.sharing = true;
        QTest::newRow("sharing without a session has no record button")
            << sharingWithoutSession << QStringLiteral("Paylasimi Durdur") << fileButtons << false;
    }

    void showsEachStateOfTheController()
    {
        QFETCH(HostPageView, view);
        QFETCH(QString, primary);
        QFETCH(QStringList, secondary);
        QFETCH(bool, fieldsShown);

        // The view goes straight to the page, so every combination can be checked without bringing
        // a session into that state.
        m_page->render(view);

        QCOMPARE(shareButton()->text(), primary);
        QVERIFY(shareButton()->isEnabled());
        QCOMPARE(secondaryButtons(*m_page), secondary);
        // isVisibleTo() tells whether the field would show if the page did, which keeps the check
        // apart from the state of the window.
        QCOMPARE(codeField()->isVisibleTo(m_page), fieldsShown);
        QCOMPARE(refreshButton()->isVisibleTo(m_page), fieldsShown);
        QCOMPARE(chip()->statusText(), view.statusText);
        QCOMPARE(chip()->accessibleName(), view.statusText);
        // Only checks that the chip uses hostStatusTone(); which text gives which tone is settled
        // by statusToneFollowsTheText().
        QCOMPARE(chip()->tone(), hostStatusTone(view.statusText));
    }

    void bannerShowsWhileThereIsText()
    {
        HostPageView view;
        view.bannerText = QStringLiteral("dosya.bin gonderiliyor");
        m_page->render(view);
        auto *banner = m_page->findChild<HostStatusBanner *>();
        QVERIFY(banner->isVisibleTo(m_page));
        // Without a progress value the banner cannot draw a share of the work, so it spins.
        QVERIFY(banner->isSpinning());

        view.bannerProgress = 7.5; // out of range from a confused sender: still one turn at most
        view.bannerIsError = true;
        m_page->render(view);
        // 7.5 is brought down to 1.0, and having a value at all ends the spinning.
        QCOMPARE(banner->progress(), std::optional<double>(1.0));
        QVERIFY(!banner->isSpinning());
        QVERIFY(banner->isError());

        // The text alone decides whether the banner shows: progress and error flag are still set
        // here, yet it disappears.
        view.bannerText.reset();
        m_page->render(view);
        QVERIFY(!banner->isVisibleTo(m_page));
    }

    void bannerTextIsCutAfterFourLines()
    {
        QFont font;
        font.setPixelSize(13);
        // 200 words at 13 pixels in a width of 200 need far more than four lines, so the cut is
        // certain to happen whatever font the machine has.
        const QString longText = QStringLiteral("kelime ").repeated(200);
        const QStringList lines = wrapAndElide(longText, font, 200, 4);
        QCOMPARE(lines.size(), 4);
        // U+2026 is the ellipsis that marks the cut. The short text below must come back whole,
        // without one.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(wrapAndElide(QStringLiteral("kisa"), font, 200, 4), QStringList{QStringLiteral("kisa")});
    }

    void pageShowsWhatTheSessionItIsHandedReports()
    {
        // The page runs whatever session it is handed: here one whose backend refuses to create it.
        m_backend.server.script("POST", QStringLiteral("/api/remote/sessions"), 500, {{"message", "down"}});
        HostSession *handed = nullptr;
        // Keeps the pointer it returns, so that the test can check below that the page uses this
        // very session and has not made one of its own.
        const HostSessionFactory makeSession = [&](HostPrompts &prompts, QObject *parent) {
            handed = new HostSession(m_machine->services(m_api), prompts, parent);
            return handed;
        };
        // A second window beside the one from init(). The member helpers look only into m_page and
        // m_host, so this test finds its widgets itself. Declared after the factory, the window is
        // also destroyed before it.
        QWidget window;
        window.resize(1000, 1100);
        auto *page = new HostPage(makeSession, *m_ads);
        OverlayHost *overlay = lumo::test::buildOverlayWindow(window, page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(page->session(), handed);

        QTest::mouseClick(page->findChild<GradientButton *>(QStringLiteral("hostShareButton")), Qt::LeftButton);
        auto *status = page->findChild<HostStatusChip *>();
        // The chip names the status and request that failed, while the toast stays short. Both are
        // checked, since the user sees them separately.
        QTRY_COMPARE_WITH_TIMEOUT(status->statusText(),
                                  QStringLiteral("Oturum acilamadi: Server replied 500 (POST /api/remote/sessions)"),
                                  10000);
        QTRY_VERIFY(std::ranges::any_of(overlay->findChildren<ToastView *>(), [](const ToastView *toast) {
            return toast->message() == QStringLiteral("Oturum acilamadi!") && toast->type() == ToastType::error;
        }));
    }

    void sessionLifecycleAgainstTheBackend()
    {
        // Start: the code is shown grouped, the password in clear.
        QTest::mouseClick(shareButton(), Qt::LeftButton);
        // The toast marks the end of the creation request; code and password are not there before
        // it.
        QVERIFY(waitForToast(QStringLiteral("Oturum olusturuldu!")));
        QVERIFY(session()->code().has_value());
        const QString code = *session()->code();
        const QString password = session()->password().value_or(QString());
        QVERIFY(!password.isEmpty());
        // Seven digits grouped as one, three and three: a code 1234567 is shown as "1 234 567".
        QVERIFY(QRegularExpression(QStringLiteral("^\\d \\d{3} \\d{3}$")).match(codeField()->shownValue()).hasMatch());
        QCOMPARE(codeField()->shownValue(), formatSessionCode(code));
        QCOMPARE(passwordField()->shownValue(), password);
        QCOMPARE(shareButton()->text(), QStringLiteral("Paylasimi Durdur"));
        QCOMPARE(refreshButton()->toolTip(), QStringLiteral("Kod ve Sifre Yenile"));
        QCOMPARE(secondaryButtons(*m_page), QStringList{QStringLiteral("Baglanti Yok (off)")});

        // Masked, the field shows stars but copies the real password.
        QTest::mouseClick(passwordField()->eyeButton(), Qt::LeftButton);
        QTRY_COMPARE(passwordField()->shownValue(), QStringLiteral("****"));
        // Puts a known text there first, so the next comparison cannot pass on something left in
        // the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // A press on the field copies and a press on its eye button toggles the mask, so the click
        // is aimed at a point of the field itself.
        QTest::mouseClick(passwordField(), Qt::LeftButton, {}, QPoint(30, passwordField()->height() - 20));
        QCOMPARE(QGuiApplication::clipboard()->text(), password);
        QVERIFY(waitForToast(QStringLiteral("Sifre panoya kopyalandi!")));
        QTest::mouseClick(codeField(), Qt::LeftButton);
        // The code is copied as the bare digits, without the spaces the field shows.
        QCOMPARE(QGuiApplication::clipboard()->text(), code);

        // Stop asks first; confirming ends the session and the card loses code and password.
        QTest::mouseClick(shareButton(), Qt::LeftButton);
        // Assigned inside the QTRY condition, because the dialog may appear only after the event
        // loop has run.
        ConfirmDialogView *confirm = nullptr;
        QTRY_VERIFY((confirm = m_host->findChild<ConfirmDialogView *>()) != nullptr);
        QCOMPARE(confirm->options().message,
                 QStringLiteral("Ekran paylasimini durdurmak istediginizden emin misiniz?"));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shareButton()->text(), QStringLiteral("Paylasimi Baslat"), 10000);
        QVERIFY(!codeField()->isVisibleTo(m_page));
        QVERIFY(!refreshButton()->isVisibleTo(m_page));
        QCOMPARE(chip()->statusText(), kIdleStatus);
        QVERIFY(secondaryButtons(*m_page).isEmpty());
    }

    void preparingShowsTheFileButtonsUntilCancelled()
    {
        openSessionWithViewer();
        m_viewer->sendConnectRequest();
        acceptInConsentDialog();

        // The picker stays open until the user cancels it.
        CaptureSourcePicker *picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = m_host->findChild<CaptureSourcePicker *>()) != nullptr, 10000);
        // Accepting already counts as sharing, before a source is chosen, which is why the file
        // buttons are there while the picker is open.
        QTRY_VERIFY_WITH_TIMEOUT(session()->sharing(), 10000);
        QCOMPARE(secondaryButtons(*m_page),
                 (QStringList{QStringLiteral("Dosya Gonder"), QStringLiteral("Dosya Kopyala"),
                              QStringLiteral("Yapistir (Pasif) (off)"), QStringLiteral("Baglanti Yok (off)")}));

        QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(chip()->statusText(), QStringLiteral("Ekran paylasimi iptal edildi."), 10000);
        // Cancelling the picker gives up the share but not the session: the file buttons go, while
        // the main button still offers to stop.
        QCOMPARE(secondaryButtons(*m_page), QStringList{QStringLiteral("Baglanti Yok (off)")});
        QCOMPARE(shareButton()->text(), QStringLiteral("Paylasimi Durdur"));
    }

    void pickerListsTheMachinesScreensAndAStopClosesIt()
    {
        openSessionWithViewer();
        m_viewer->sendConnectRequest();
        acceptInConsentDialog();
        // A QPointer, because the stop below may delete the picker while the test still holds it.
        QPointer<CaptureSourcePicker> picker;
        QTRY_VERIFY_WITH_TIMEOUT((picker = m_host->findChild<CaptureSourcePicker *>()) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!picker->tiles().isEmpty(), 10000);
        QCOMPARE(picker->tiles().first()->text(), QStringLiteral("Ekran 1"));

        // Stops through the session, without the confirmation that the button would ask for, while
        // the picker is still waiting for a choice.
        test::await(session()->stop());
        // Either state will do: the picker may be deleted already or be closed and on its way out.
        // The next line then waits until it is really gone.
        QTRY_VERIFY_WITH_TIMEOUT(picker.isNull() || picker->isClosed(), 5000);
        QTRY_VERIFY(m_host->findChild<CaptureSourcePicker *>() == nullptr);
        QVERIFY(!session()->sharing());
        QCOMPARE(chip()->statusText(), kIdleStatus);
        QCOMPARE(shareButton()->text(), QStringLiteral("Paylasimi Baslat"));
    }

    void noticesBecomeToastsOfTheirKind_data()
    {
        QTest::addColumn<HostEvent>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ToastType>("toast");
        QTest::newRow("success") << HostEvent::credentialsRefreshed << QString()
                                 << QStringLiteral("Kod ve sifre yenilendi!") << ToastType::success;
        // The detail is worked into the text: "HTTP 503" ends up after "Yenileme basarisiz: ".
        QTest::newRow("error with the error named")
            << HostEvent::refreshFailed << QStringLiteral("HTTP 503") << QStringLiteral("Yenileme basarisiz: HTTP 503")
            << ToastType::error;
        QTest::newRow("warning") << HostEvent::viewerLeft << QString() << QStringLiteral("Viewer baglantidan ayrildi.")
                                 << ToastType::warning;
        // For recordings the detail names the side that records and begins the sentence.
        QTest::newRow("info with who recorded")
            << HostEvent::peerRecordingStarted << QStringLiteral("viewer")
            << QStringLiteral("viewer tarafi oturumu kayda baslatti.") << ToastType::info;
    }

    void noticesBecomeToastsOfTheirKind()
    {
        QFETCH(HostEvent, event);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QFETCH(ToastType, toast);
        // Emitting the session's own signal takes the place of the event behind it, so the test
        // covers only the page's way from notice to toast.
        Q_EMIT session()->notice(HostNotice{event, detail});
        ToastView *shown = nullptr;
        // Toasts appear with the event loop, so the overlay is polled. `shown` keeps the match for
        // the type check.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (ToastView *view : m_host->findChildren<ToastView *>()) {
                    if (view->message() == text) {
                        shown = view;
                    }
                }
                return shown != nullptr;
            },
            5000));
        QCOMPARE(shown->type(), toast);
    }

    void peerRecordingTogglesDoNotFloodTheWindow()
    {
        // What the session announces for a peer toggling its recording 3000 times.
        for (int i = 0; i < 3000; ++i) {
            // Even steps start and odd steps stop, so neighbouring notices always differ in text.
            Q_EMIT session()->notice(
                HostNotice{i % 2 == 0 ? HostEvent::peerRecordingStarted : HostEvent::peerRecordingStopped,
                           QStringLiteral("viewer")});
        }
        // Uses a detail of its own, "son", so that its toast cannot be mistaken for one of the
        // 3000 before it.
        Q_EMIT session()->notice(HostNotice{HostEvent::peerRecordingStarted, QStringLiteral("son")});

        // The newest notice still shows; on the way no more toasts live than the window allows.
        qsizetype mostAlive = 0;
        const bool lastShown = QTest::qWaitFor(
            [&] {
                // Counts every toast view that exists in the overlay, at each poll. The highest
                // count seen is the one compared with the limit.
                const QList<ToastView *> toasts = m_host->findChildren<ToastView *>();
                mostAlive = std::max(mostAlive, toasts.size());
                return std::any_of(toasts.cbegin(), toasts.cend(), [](const ToastView *toast) {
                    return toast->message() == QStringLiteral("son tarafi oturumu kayda baslatti.");
                });
            },
            20000);
        QVERIFY(lastShown);
        QVERIFY2(mostAlive <= ToastService::kMaxLive, qPrintable(QString::number(mostAlive)));
    }

    void sessionBannerIsShownUnderThePage()
    {
        auto *banner = m_page->findChild<HostStatusBanner *>();
        QVERIFY(!banner->isVisibleTo(m_page));
        // Changes the session's banner directly and expects the page to follow at once, with no
        // event loop in between.
        session()->banner().show(QStringLiteral("dosya.bin gonderiliyor"), false, false, 0.25);
        QVERIFY(banner->isVisibleTo(m_page));
        QCOMPARE(banner->text(), QStringLiteral("dosya.bin gonderiliyor"));
        QCOMPARE(banner->progress(), std::optional<double>(0.25));
        QVERIFY(!banner->isError());
        session()->banner().clear();
        QVERIFY(!banner->isVisibleTo(m_page));
    }

    void refusingInTheConsentDialogTellsTheViewer()
    {
        openSessionWithViewer();
        m_viewer->sendConnectRequest();
        ConsentDialogButton *reject = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reject = m_host->findChild<ConsentDialogButton *>(QStringLiteral("consentReject"))),
                                 10000);
        QTest::mouseClick(reject, Qt::LeftButton);

        QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
        const Json decision = m_viewer->receivedOfType(QStringLiteral("connect-decision")).constFirst();
        // The default is the wrong answer, so a message without the key fails the comparison
        // instead of passing by accident.
        QCOMPARE(decision.value("approved", true), false);
        QCOMPARE(decision.value("reason", std::string()), std::string("Host baglanti istegini reddetti."));
        QTRY_COMPARE(chip()->statusText(), QStringLiteral("Host baglanti istegini reddetti."));
        // A refusal turns away this viewer's request only; the session stays open and its code
        // stays on the page.
        QVERIFY(codeField()->isVisibleTo(m_page));
    }

    void consentLeavesAtTheClickAndThePickerKeepsFocus()
    {
        openSessionWithViewer();
        m_viewer->sendConnectRequest();
        ConnectionRequestDialog *consent = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((consent = m_host->findChild<ConnectionRequestDialog *>()) != nullptr, 10000);
        QTRY_VERIFY(consent->acceptButton()->isVisible() && consent->acceptButton()->isEnabled());
        // Watches the barrier around the dialog, which is visible while it fades and turns null
        // once it has been deleted.
        QPointer<QWidget> consentRoute = consent->parentWidget();
        QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);

        // The decision is sent with the click, not once the dialog has faded out.
        QCoreApplication::sendPostedEvents();
        // Only posted events have been delivered since the click, so the decision is already made
        // while the dialog is still on screen.
        QVERIFY(!session()->consentPending());
        QVERIFY(session()->sharing());
        QVERIFY(consentRoute && consentRoute->isVisible());
        QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
        QCOMPARE(m_viewer->receivedOfType(QStringLiteral("connect-decision")).first().value("approved", false), true);
        // Approval by itself sends no offer: no source has been chosen yet.
        QVERIFY(m_viewer->receivedOfType(QStringLiteral("offer")).isEmpty());

        // The picker opened meanwhile; the fading consent dialog doesn't take the focus back from it.
        CaptureSourcePicker *picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = m_host->findChild<CaptureSourcePicker *>()) != nullptr, 10000);
        // The focus is checked only after the consent dialog has gone, as its removal is the
        // moment when it could hand the focus back to where it came from.
        QTRY_VERIFY(consentRoute.isNull());
        // Asks the window and not the application, so the answer does not depend on the window
        // being the active one.
        QWidget *focus = m_window->focusWidget();
        QVERIFY(focus != nullptr);
        QVERIFY2(picker->isAncestorOf(focus), qPrintable(focus->objectName()));
    }

    void recordRequestIsAnsweredInTheDialog_data()
    {
        QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel, -1 beside the card
        QTest::addColumn<bool>("approved");
        QTest::addColumn<QString>("reason");
        QTest::newRow("yes") << 1 << true << QString();
        QTest::newRow("no") << 0 << false << QStringLiteral("Host kayit izni vermedi.");
        // Closing the dialog beside the card counts as a refusal and gives the viewer the same
        // reason as "Hayir".
        QTest::newRow("closed without choosing") << -1 << false << QStringLiteral("Host kayit izni vermedi.");
    }

    void recordRequestIsAnsweredInTheDialog()
    {
        QFETCH(int, answer);
        QFETCH(bool, approved);
        QFETCH(QString, reason);
        openSessionWithViewer();
        // The request is handed straight to the recorder instead of being sent by the viewer. The
        // answer does travel over signaling, which is why a connected viewer is needed.
        m_page->channels()->recorder()->handleSignal(
            Json{{"type", "record-request"}, {"requestId", "42"}, {"by", "viewer"}, {"message", "x"}});
        ConfirmDialogView *dialog = nullptr;
        QTRY_VERIFY((dialog = m_host->findChild<ConfirmDialogView *>()) != nullptr);
        QCOMPARE(dialog->options().title, QStringLiteral("Kayit Onayi"));
        QCOMPARE(dialog->options().message,
                 QStringLiteral("Karsi taraf oturumu kayda almak istiyor. Onayliyor musunuz?"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Evet"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Hayir"));
        if (answer == 1) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (answer == 0) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            // The parent is the barrier, and (5, 5) is a point near its corner, away from the
            // card.
            QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QVERIFY(m_viewer->waitForType(QStringLiteral("record-decision")));
        const Json decision = m_viewer->receivedOfType(QStringLiteral("record-decision")).constFirst();
        // The id of the request comes back unchanged, so the viewer can match the decision to what
        // it asked.
        QCOMPARE(decision.value("requestId", std::string()), std::string("42"));
        // The default is the opposite of what the row expects, so a missing key cannot pass.
        QCOMPARE(decision.value("approved", !approved), approved);
        QCOMPARE(decision.value("by", std::string()), std::string("host"));
        if (approved) {
            // An approval still has the reason key, with null as its value.
            QVERIFY(decision["reason"].is_null());
            QVERIFY(waitForToast(QStringLiteral("Kayit talebi onaylandi.")));
        } else {
            QCOMPARE(decision.value("reason", std::string()), reason.toStdString());
        }
        // The host records nothing for the viewer's request.
        QVERIFY(!m_page->channels()->recording());
    }

    void helpOpensOverThePageAndCloses()
    {
        auto *help = m_page->findChild<HostIconButton *>(QStringLiteral("hostHelp"));
        QCOMPARE(help->accessibleName(), QStringLiteral("Yardim"));
        QTest::mouseClick(help, Qt::LeftButton);
        // The help entry is there as soon as the click returns; closing it, in contrast, is waited
        // for at the end.
        QCOMPARE(m_host->entries().size(), 1);
        auto *text = m_host->findChild<QLabel *>(QStringLiteral("hostHelpText"));
        QVERIFY(text);
        QVERIFY(text->text().startsWith(QStringLiteral("Bu sayfada kendi ekraninizi paylasirsiniz.\n\n- Baslat")));
        QVERIFY(text->text().endsWith(QStringLiteral("- Durdur ile paylasim ve aktif kayit sonlanir.")));
        auto *ok = m_host->findChild<DialogActionButton *>(QStringLiteral("hostHelpOk"));
        QCOMPARE(ok->text(), QStringLiteral("Tamam"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(m_host->entries().isEmpty());
    }

    void leavingEndsTheSessionOnce()
    {
        openSessionWithViewer();
        QSignalSpy back(m_page, &HostPage::backRequested);
        auto *backButton = m_page->findChild<HostIconButton *>(QStringLiteral("hostBack"));
        // The second click stands for an impatient user: it reaches a page that is already leaving
        // and must not ask to go back again.
        QTest::mouseClick(backButton, Qt::LeftButton);
        QTest::mouseClick(backButton, Qt::LeftButton);
        QCOMPARE(back.count(), 1);

        // The page no longer answers: a request after leaving opens no dialog and gets no decision.
        m_viewer->sendConnectRequest();
        // The wait is expected to run out. Either sign of an answer, a dialog on screen or a
        // decision at the viewer, would end it early and fail the test.
        const bool answered = QTest::qWaitFor(
            [&] {
                return m_host->findChild<ConsentDialogButton *>() != nullptr ||
                       !m_viewer->receivedOfType(QStringLiteral("connect-decision")).isEmpty();
            },
            300);
        QVERIFY(!answered);
    }

private:
    [[nodiscard]] HostSession *session() const { return m_page->session(); }
    [[nodiscard]] GradientButton *shareButton() const
    {
        // Looked up by object name at every call instead of being kept, so it always belongs to
        // the page that init() built last.
        return m_page->findChild<GradientButton *>(QStringLiteral("hostShareButton"));
    }
    [[nodiscard]] CredentialField *codeField() const
    {
        return m_page->findChild<CredentialField *>(QStringLiteral("hostCodeField"));
    }
    [[nodiscard]] CredentialField *passwordField() const
    {
        return m_page->findChild<CredentialField *>(QStringLiteral("hostPasswordField"));
    }
    [[nodiscard]] HostIconButton *refreshButton() const
    {
        return m_page->findChild<HostIconButton *>(QStringLiteral("hostRefresh"));
    }
    [[nodiscard]] HostStatusChip *chip() const { return m_page->findChild<HostStatusChip *>(); }

    // True as soon as a toast with exactly this text exists, false after ten seconds. It sees only
    // toasts alive while it polls, so it has to be called soon after the action that raises one.
    [[nodiscard]] bool waitForToast(const QString &message) const
    {
        return QTest::qWaitFor(
            [&] {
                const QList<ToastView *> toasts = m_host->findChildren<ToastView *>();
                return std::any_of(toasts.begin(), toasts.end(),
                                   [&](const ToastView *toast) { return toast->message() == message; });
            },
            10000);
    }

    // Needs a connect request that the viewer has already sent.
    void acceptInConsentDialog()
    {
        ConnectionRequestDialog *consent = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((consent = m_host->findChild<ConnectionRequestDialog *>()) != nullptr, 10000);
        // The dialog can be found before its button takes input, so a click sent too early would
        // be lost.
        QTRY_VERIFY(consent->acceptButton()->isVisible() && consent->acceptButton()->isEnabled());
        QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
        // Returns only when the viewer has the decision, so callers start from a point where both
        // sides agree.
        QVERIFY(m_viewer->waitForType(QStringLiteral("connect-decision")));
    }

    // Starts from the idle page that init() leaves behind: there the main button creates a
    // session, while with one open it would ask to stop it.
    void openSessionWithViewer()
    {
        QTest::mouseClick(shareButton(), Qt::LeftButton);
        QVERIFY(waitForToast(QStringLiteral("Oturum olusturuldu!")));
        QCOMPARE(chip()->statusText(), QStringLiteral("Kod ve sifreyi karsi tarafa verin."));
        // The session id is an optional that is read without a check, which holds because the
        // toast waited for above comes only after the session was created.
        m_viewer = std::make_unique<test::ScriptedViewer>(m_backend.server.baseUrl(), *session()->sessionId());
        test::await(m_viewer->connectSignaling());
    }

    test::BackendFixture m_backend;
    std::shared_ptr<RemoteSessionApi> m_api;
    std::unique_ptr<QWidget> m_window;
    // This pointer and m_page are set in init() and never deleted here. Both are of use only until
    // cleanup() resets m_window.
    OverlayHost *m_host = nullptr;
    std::unique_ptr<AdRegistry> m_ads;
    HostPage *m_page = nullptr;
    // Empty in tests that do not call openSessionWithViewer().
    std::unique_ptr<test::ScriptedViewer> m_viewer;
    // An optional, so that init() can build a new machine in place and cleanup() can end it at the
    // right moment, after the window.
    std::optional<test::FakeHostMachine> m_machine;
};

QTEST_MAIN(TestHostPage)
#include "tst_host_page.moc"
