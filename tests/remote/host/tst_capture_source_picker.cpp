/*
 * Opens the capture source picker over a fake desktop and drives it with real mouse and key
 * events, checking what its task yields, what the grid shows and how often the desktop is listed.
 * Most tests go through PickerFixture::openLoaded(), which starts the task and hands back the card
 * once the first listing has ended; tests about an earlier moment call open() directly. Targets,
 * errors and the refresh interval are set on the fixture before opening, and later changes to the
 * fake desktop reach the picker through its refresh ticks. A test ends by choosing, cancelling or
 * destroying the window, and then awaits the task.
 */
#include "ui/dialog_action_button.h"
#include "ui/overlay_host.h"
#include "remote/host/capture_source_picker.h"
#include "remote/host/capture_source_tile.h"
#include "support/await.h"
#include "support/capture_targets.h"
#include "support/dialog_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <string>

using namespace lumo;
using lumo::platform::CaptureKind;
using lumo::test::screenTarget;
using lumo::test::windowTarget;
using namespace std::chrono_literals;

namespace {

// Plain RGB without an alpha byte. Comparisons with a picture's pixel have to add 0xFF000000,
// because centreOf() returns opaque values.
constexpr std::uint32_t kRed = 0xD02020;
constexpr std::uint32_t kGreen = 0x20A040;
constexpr std::uint32_t kBlue = 0x2040D0;
constexpr std::uint32_t kYellow = 0xE0C020;

// Keeps the order of the list, so comparing the result checks the order of the tiles as well as
// their names.
QStringList namesOf(const QList<CaptureSourceTile *> &tiles)
{
    QStringList names;
    for (const CaptureSourceTile *tile : tiles) {
        names.append(tile->text());
    }
    return names;
}

// Each fake window is painted in one colour, so a single pixel tells whose picture a tile shows. A
// null image gives 0, which has no alpha and therefore equals none of the opaque colours expected,
// such as 0xFF20A040 for kGreen.
QRgb centreOf(const QImage &image)
{
    return image.isNull() ? 0 : image.pixelColor(image.width() / 2, image.height() / 2).rgb();
}

// A capturer on a fake desktop, and a window laid out like the app's frame.
struct PickerFixture : lumo::test::DialogWindow, lumo::test::FakeDesktop {
    // The window has to be larger than the card: yieldsWhatTheUserChose() clicks at (4, 4) and
    // needs that point to fall beside it.
    PickerFixture() : DialogWindow(QSize(1000, 760)) { }

    // Bases are destroyed in reverse order of declaration, FakeDesktop before DialogWindow.
    // Leaving the window to the base destructor would take the fake desktop away under a picker
    // that is still open.
    ~PickerFixture()
    {
        delete window.data(); // first: an open picker still reads the capturer
    }

    // The picker of this capturer over `context`, refreshing every `refreshInterval`.
    [[nodiscard]] QCoro::Task<QPointer<CaptureSource>> open(QWidget *context) const
    {
        return showCaptureSourcePicker(context, capturer.get(), {}, refreshInterval);
    }

    [[nodiscard]] bool show() { return showActive(); }

    // Null when no picker is on top, which openLoaded() takes to mean that none was opened.
    [[nodiscard]] CaptureSourcePicker *picker() const { return top<CaptureSourcePicker>(); }

    // The picker's card over the page, once its first listing is in.
    [[nodiscard]] CaptureSourcePicker *openLoaded(QCoro::Task<QPointer<CaptureSource>> &task)
    {
        // The task is stored in the caller's variable because the caller needs both the card now
        // and the result later. The card is looked up on the next line without running the event
        // loop, so opening must create it before the task first suspends.
        task = open(field);
        CaptureSourcePicker *card = picker();
        // Null covers both a picker that never appeared and a listing that did not end in time. A
        // listing that ends with an error also stops loading, so the card is returned then too,
        // and aFailedListingShowsItsTextAndRefreshesNothing() depends on that.
        if (card == nullptr || !QTest::qWaitFor([card] { return !card->isLoading(); })) {
            return nullptr;
        }
        return card;
    }

    // Read when open() runs, so a test must change it before opening. Tests that wait for ticks
    // shorten it to 10 or 20 ms; tests that compare exact listing counts across a reload leave the
    // default, since ticks list as well.
    std::chrono::milliseconds refreshInterval = CaptureSourcePicker::kRefreshInterval;
};

// The ways a row can end the picker. The first three choose nothing, while the last two select the
// second tile and then press the share button.
enum class Close { cancelButton, closeButton, escapeKey, clickTileThenShare, enterOnTileThenShare };

} // namespace

// Each test builds its own fixture on the stack, so neither targets nor listing counts carry over
// from one row to the next.
class TestCaptureSourcePicker final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void yieldsWhatTheUserChose_data()
    {
        QTest::addColumn<Close>("how");
        QTest::addColumn<QString>("expectedId"); // empty: no source

        QTest::newRow("Iptal: nothing") << Close::cancelButton << QString();
        QTest::newRow("close button: nothing") << Close::closeButton << QString();
        QTest::newRow("Escape: nothing") << Close::escapeKey << QString();
        // Ids count from zero and names from one: screenTarget(1) has the id "screen:1" and
        // appears as "Ekran 2", the second tile.
        QTest::newRow("click second tile, Paylas: second screen")
            << Close::clickTileThenShare << QStringLiteral("screen:1");
        QTest::newRow("Enter on second tile, Paylas: second screen")
            << Close::enterOnTileThenShare << QStringLiteral("screen:1");
    }

    // Every row first clicks beside the card and only then closes it in its own way, so each row
    // also shows that the picker was still usable after that click.
    void yieldsWhatTheUserChose()
    {
        QFETCH(Close, how);
        QFETCH(QString, expectedId);

        PickerFixture f;
        f.fake->setTarget(screenTarget(0));
        f.fake->setTarget(screenTarget(1));
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        QCOMPARE(namesOf(picker->tiles()), (QStringList{QStringLiteral("Ekran 1"), QStringLiteral("Ekran 2")}));
        // Nothing is preselected, so there is nothing to share until a tile is chosen.
        QVERIFY(!picker->shareButton()->isEnabled());

        // A click beside the card never closes it.
        QWidget *barrier = picker->parentWidget();
        // The card is a child of the barrier, so its geometry and the click position use the same
        // coordinates. If the point lay inside the card, the click below would prove nothing about
        // the barrier.
        QVERIFY(!picker->geometry().contains(QPoint(4, 4)));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));

        CaptureSourceTile *second = picker->tiles().at(1);
        switch (how) {
        case Close::cancelButton:
            QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
            break;
        case Close::closeButton:
            QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
            break;
        case Close::escapeKey:
            // The key goes to a chip inside the card, not to the card itself, so Escape has to
            // work from the control that holds the focus.
            QTest::keyClick(picker->chip(CaptureSourceType::screen), Qt::Key_Escape);
            break;
        case Close::clickTileThenShare:
            QTest::mouseClick(second, Qt::LeftButton);
            QVERIFY(picker->shareButton()->isEnabled());
            QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
            break;
        case Close::enterOnTileThenShare:
            second->setFocus(Qt::TabFocusReason);
            QTest::keyClick(second, Qt::Key_Return);
            // The event loop runs here until the choice made by key has taken effect, whereas the
            // mouse click in the case above is expected to have selected the tile by the time it
            // returns.
            QTRY_VERIFY(picker->shareButton()->isEnabled());
            QVERIFY(second->isSelected());
            QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
            break;
        }

        // The result is a QPointer, so it is tested before use. No source becomes a null QString,
        // which compares equal to the empty id of the first three rows.
        const QPointer<CaptureSource> chosen = test::await(std::move(task));
        QCOMPARE(chosen ? chosen->id() : QString(), expectedId);
        // The result can arrive before the picker's entry has left the overlay, so its removal is
        // waited for.
        QTRY_VERIFY(f.host->entries().isEmpty());
    }

    void withoutAContentAreaYieldsNothingFromTheEventLoop()
    {
        PickerFixture f;
        f.fake->setTarget(screenTarget(0));
        QWidget bare;
        auto task = f.open(&bare);
        // Even when no picker can be shown, the task must not be complete on return: the answer
        // comes only once the event loop runs, so a caller resumes in the same way in both cases.
        QVERIFY(!task.isReady());
        QVERIFY(test::await(std::move(task)).isNull());
        // Having nowhere to show a picker is noticed before the desktop is asked for its screens.
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), 0);
    }

    // Goes from screens to windows, presses the current chip again, and goes back to screens. The
    // listing counts tell a real reload from a mere change of what is drawn.
    void switchingTypeClearsTheSelectionAndReloads()
    {
        PickerFixture f;
        f.fake->setTarget(screenTarget(0));
        f.fake->setTarget(screenTarget(1));
        f.fake->setTarget(windowTarget("window:1", "Notlar"));
        f.fake->setTarget(windowTarget("window:2", "Tarayici"));
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        QAbstractButton *screens = picker->chip(CaptureSourceType::screen);
        QAbstractButton *windows = picker->chip(CaptureSourceType::window);
        QVERIFY(screens->isChecked() && !windows->isChecked());
        // Refreshing starts by itself once the first listing has succeeded.
        QVERIFY(picker->isRefreshing());

        QTest::mouseClick(picker->tiles().at(0), Qt::LeftButton);
        QVERIFY(picker->selected());

        QTest::mouseClick(windows, Qt::LeftButton);
        QCOMPARE(picker->sourceType(), CaptureSourceType::window);
        // Selection and share button are checked before the new listing is awaited: a screen
        // chosen earlier must not stay shareable while windows are loading.
        QVERIFY(!picker->selected());
        QVERIFY(!picker->shareButton()->isEnabled());
        QTRY_VERIFY(!picker->isLoading());
        // One listing, made by the switch itself. The refresh interval is left at its default here
        // because a tick would be counted too.
        QCOMPARE(f.fake->listCalls(CaptureKind::window), 1);
        QCOMPARE(namesOf(picker->tiles()), (QStringList{QStringLiteral("Notlar"), QStringLiteral("Tarayici")}));
        QVERIFY(windows->isChecked() && !screens->isChecked());
        QVERIFY(picker->isRefreshing());

        // The chip that is already current changes nothing: no reload, selection kept.
        QTest::mouseClick(picker->tiles().at(1), Qt::LeftButton);
        QTest::mouseClick(windows, Qt::LeftButton);
        QVERIFY(!picker->isLoading());
        QVERIFY(windows->isChecked());
        QCOMPARE(picker->selected()->id(), QStringLiteral("window:2"));
        // Gives an unwanted reload time to reach the fake desktop before the count is compared.
        QTest::qWait(50);
        QCOMPARE(f.fake->listCalls(CaptureKind::window), 1);

        QTest::mouseClick(screens, Qt::LeftButton);
        QVERIFY(!picker->selected());
        QTRY_VERIFY(!picker->isLoading());
        // One listing from opening and one from switching back: returning to a type asks the
        // desktop again instead of showing the tiles it had before.
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), 2);
        QCOMPARE(namesOf(picker->tiles()), (QStringList{QStringLiteral("Ekran 1"), QStringLiteral("Ekran 2")}));
        QVERIFY(picker->isRefreshing());

        // Cancelling completes the task with a null source, so the test does not leave a waiting
        // coroutine behind when the fixture goes.
        picker->cancel();
        QVERIFY(test::await(std::move(task)).isNull());
    }

    void gridColumnsFollowTheType_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("columns");

        QTest::newRow("screens: 2 columns") << false << 2;
        QTest::newRow("windows: 3 columns") << true << 3;
    }

    void gridColumnsFollowTheType()
    {
        QFETCH(bool, windows);
        QFETCH(int, columns);

        PickerFixture f;
        // Four targets of each kind fill more than one row in both layouts, 2 + 2 for screens and
        // 3 + 1 for windows, so the tile at index `columns` exists and must begin the second row.
        for (int i = 0; i < 4; ++i) {
            f.fake->setTarget(screenTarget(i));
            f.fake->setTarget(windowTarget("window:" + std::to_string(i), "Pencere " + std::to_string(i)));
        }
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        QVERIFY(picker->width() <= CaptureSourcePicker::kMaxWidth);
        QVERIFY(picker->height() <= CaptureSourcePicker::kMaxHeight);
        // The picker opens on screens, so only the windows row has to switch.
        if (windows) {
            picker->chooseType(CaptureSourceType::window);
            QTRY_VERIFY(!picker->isLoading());
        }

        const QList<CaptureSourceTile *> tiles = picker->tiles();
        QCOMPARE(tiles.size(), 4);
        const QRect first = tiles.at(0)->geometry();
        QVERIFY(first.width() > 0);
        // Tiles are square whatever the number of columns.
        QCOMPARE(first.width(), first.height());
        for (int i = 1; i < columns; ++i) {
            QCOMPARE(tiles.at(i)->geometry().top(), first.top());
            // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the outer
            // edge and 8 is the gap. A tile 100 wide at x = 0 has right() 99, and its neighbour
            // must start at 108.
            QCOMPARE(tiles.at(i)->geometry().left(), tiles.at(i - 1)->geometry().right() + 1 + 8);
        }
        QCOMPARE(tiles.at(columns)->geometry().top(), first.bottom() + 1 + 8);
        QCOMPARE(tiles.at(columns)->geometry().left(), first.left());

        picker->cancel();
        QVERIFY(test::await(std::move(task)).isNull());
    }

    void aWindowOpenedLaterArrivesWithTheRefreshTick()
    {
        PickerFixture f;
        // Set before opening and short, so that several ticks fall well within the time
        // QTRY_COMPARE waits.
        f.refreshInterval = 20ms;
        f.fake->setTarget(screenTarget(0));
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);

        picker->chooseType(CaptureSourceType::window);
        QTRY_VERIFY(!picker->isLoading());
        // An empty listing is not an error: the card shows a message in place of tiles and goes on
        // refreshing, which is how the window added below gets found.
        QCOMPARE(picker->bodyMessage(), QStringLiteral("Kaynak bulunamadi."));
        QVERIFY(picker->tiles().isEmpty());
        QVERIFY(picker->isRefreshing());
        // Taken after the switch to windows, so any later rise would mean that ticks still list
        // the type no longer shown.
        const int screenListings = f.fake->listCalls(CaptureKind::screen);

        f.fake->setTarget(windowTarget("window:7", "Hesap Tablosu"), kGreen);
        QTRY_COMPARE(namesOf(picker->tiles()), QStringList{QStringLiteral("Hesap Tablosu")});
        QCOMPARE(picker->bodyMessage(), QString());
        QVERIFY(!picker->isLoading());
        // Ticks refresh the type shown now, and the window came without a reload.
        QVERIFY(f.fake->listCalls(CaptureKind::window) > 1);
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), screenListings);
        // Checked without waiting: by the time the tile is listed, its picture has to be there as
        // well.
        QCOMPARE(centreOf(picker->tiles().at(0)->shownThumbnail()), QRgb(0xFF000000 | kGreen));

        picker->cancel();
        QVERIFY(test::await(std::move(task)).isNull());
    }

    void aFailedListingShowsItsTextAndRefreshesNothing_data()
    {
        QTest::addColumn<bool>("onWindows");

        QTest::newRow("first listing of screens fails") << false;
        QTest::newRow("listing after switching to windows fails") << true;
    }

    // The row decides which type fails. In the first row that is the listing made on opening, in
    // the second the one made by switching, and from there both follow the same steps.
    void aFailedListingShowsItsTextAndRefreshesNothing()
    {
        QFETCH(bool, onWindows);
        const CaptureKind failing = onWindows ? CaptureKind::window : CaptureKind::screen;
        const CaptureSourceType failingType = onWindows ? CaptureSourceType::window : CaptureSourceType::screen;
        const CaptureSourceType otherType = onWindows ? CaptureSourceType::screen : CaptureSourceType::window;

        PickerFixture f;
        f.refreshInterval = 20ms;
        f.fake->setTarget(screenTarget(0));
        f.fake->setTarget(windowTarget("window:1", "Notlar"));
        // Only the one kind fails, so the other can still be loaded at the end of the test.
        f.fake->setListError(failing, std::string("Masaustu okunamadi"));
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        if (onWindows) {
            picker->chooseType(CaptureSourceType::window);
            QTRY_VERIFY(!picker->isLoading());
        }

        QCOMPARE(picker->sourceType(), failingType);
        // value_or() turns a missing error into an empty string, so the comparison fails with a
        // readable message instead of reading an empty optional.
        QCOMPARE(picker->errorText().value_or(QString()), QStringLiteral("Masaustu okunamadi"));
        QCOMPARE(picker->bodyMessage(), QStringLiteral("Masaustu okunamadi"));
        QVERIFY(picker->tiles().isEmpty());
        // A failed listing leaves the timer off, so the error text stays put and the desktop is
        // not asked again until the user picks a type.
        QVERIFY(!picker->isRefreshing());
        const int listings = f.fake->listCalls(failing);
        QTest::qWait(100); // five refresh intervals
        QCOMPARE(f.fake->listCalls(failing), listings);

        // The chips stay usable: the other type loads and its refresh runs.
        f.fake->setListError(failing, std::nullopt);
        QTest::mouseClick(picker->chip(otherType), Qt::LeftButton);
        QTRY_VERIFY(!picker->isLoading());
        QVERIFY(!picker->errorText());
        // Both kinds have exactly one target, so the expected count is 1 whichever type the row
        // switches to.
        QCOMPARE(picker->tiles().size(), 1);
        QVERIFY(picker->isRefreshing());

        picker->cancel();
        QVERIFY(test::await(std::move(task)).isNull());
    }

    void removalsKeepEveryTileOnItsOwnSource_data()
    {
        QTest::addColumn<std::string>("removed");
        QTest::addColumn<QString>("selectedAfter"); // empty: none
        QTest::addColumn<QStringList>("namesAfter");

        // "Beta" is selected in both rows. Removing it leaves nothing to select, and the selection
        // must not slide to the window that takes its place.
        QTest::newRow("selected window closed: selection cleared")
            << std::string("window:b") << QString() << QStringList{QStringLiteral("Alfa"), QStringLiteral("Gama")};
        // Removing "Alfa" moves "Beta" from index 1 to index 0. A selection kept by position would
        // now be on "Gama", so the row shows that it is kept by source.
        QTest::newRow("another window closed: selection kept")
            << std::string("window:a") << QStringLiteral("window:b")
            << QStringList{QStringLiteral("Beta"), QStringLiteral("Gama")};
    }

    void removalsKeepEveryTileOnItsOwnSource()
    {
        QFETCH(std::string, removed);
        QFETCH(QString, selectedAfter);
        QFETCH(QStringList, namesAfter);

        PickerFixture f;
        f.refreshInterval = 20ms;
        f.fake->setTarget(screenTarget(0));
        f.fake->setTarget(windowTarget("window:a", "Alfa"), kRed);
        f.fake->setTarget(windowTarget("window:b", "Beta"), kGreen);
        f.fake->setTarget(windowTarget("window:c", "Gama"), kBlue);
        // Ties each name to the colour its window was given, so a tile that kept a neighbour's
        // picture after the list moved up is noticed.
        const QHash<QString, QRgb> colourOf{{QStringLiteral("Alfa"), 0xFF000000 | kRed},
                                            {QStringLiteral("Beta"), 0xFF000000 | kGreen},
                                            {QStringLiteral("Gama"), 0xFF000000 | kBlue}};
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        picker->chooseType(CaptureSourceType::window);
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(picker->tiles().size(), 3);
        // Index 1 is "Beta", the window the rows call selected.
        QTest::mouseClick(picker->tiles().at(1), Qt::LeftButton);
        QCOMPARE(picker->selected()->id(), QStringLiteral("window:b"));

        f.fake->removeTarget(removed);
        QTRY_COMPARE(namesOf(picker->tiles()), namesAfter);
        QCOMPARE(picker->selected() ? picker->selected()->id() : QString(), selectedAfter);
        QCOMPARE(picker->shareButton()->isEnabled(), !selectedAfter.isEmpty());
        for (const CaptureSourceTile *tile : picker->tiles()) {
            QCOMPARE(centreOf(tile->shownThumbnail()), colourOf.value(tile->text()));
            // With an empty `selectedAfter` no id matches, so the comparison then demands that no
            // tile is marked as selected.
            QCOMPARE(tile->isSelected(), tile->sourceId() == selectedAfter);
        }

        // A new picture of the last window reaches its own tile only.
        f.fake->setThumbnailColour("window:c", kYellow);
        // "Gama" survives both removals and is last in both rows, so last() always means
        // "window:c". The first tile is "Beta" or "Alfa" depending on the row.
        QTRY_COMPARE(centreOf(picker->tiles().last()->shownThumbnail()), QRgb(0xFF000000 | kYellow));
        QCOMPARE(centreOf(picker->tiles().first()->shownThumbnail()), colourOf.value(namesAfter.first()));

        picker->cancel();
        QVERIFY(test::await(std::move(task)).isNull());
    }

    void closingWhileLoadingYieldsNothingAndStartsNoTimer_data()
    {
        QTest::addColumn<bool>("deleteWindow");

        QTest::newRow("window goes away") << true;
        QTest::newRow("Iptal") << false;
    }

    void closingWhileLoadingYieldsNothingAndStartsNoTimer()
    {
        QFETCH(bool, deleteWindow);

        PickerFixture f;
        f.refreshInterval = 10ms;
        f.fake->setTarget(screenTarget(0));
        QVERIFY(f.show());
        // Calls open() and not openLoaded(), which would wait until the loading state this test
        // needs has passed.
        auto task = f.open(f.field);
        CaptureSourcePicker *picker = f.picker();
        QVERIFY(picker);
        QPointer<CaptureSourcePicker> alive(picker);
        // The moment the first listing starts (its "loading" rebuild), before its answer is in.
        bool closed = false;
        // Connecting after open() has returned is early enough only because the loading state is
        // announced later, from the event loop; `closed` is verified below to prove that the
        // handler ran. With the picker as context, the connection ends with it.
        QObject::connect(picker, &CaptureSourcePicker::stateChanged, picker, [&] {
            if (closed || !picker->isLoading()) {
                return;
            }
            // Set before acting, because closing may emit stateChanged again and must not run the
            // handler a second time.
            closed = true;
            if (deleteWindow) {
                // Deferred, since this runs inside a signal of the picker: deleting the window
                // here would destroy the sender while it is still emitting.
                f.window->deleteLater();
            } else {
                picker->cancelButton()->click();
            }
        });

        QVERIFY(test::await(std::move(task)).isNull());
        QVERIFY(closed);
        QTRY_VERIFY(alive.isNull());
        QTest::qWait(100); // ten refresh intervals
        // The one listing is the one that was under way when the picker closed. A timer started by
        // its late answer would have raised the count during the wait.
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), 1);
    }

    void keyboardStaysInTheCardAndReachesEveryControl()
    {
        PickerFixture f;
        f.fake->setTarget(screenTarget(0));
        f.fake->setTarget(screenTarget(1));
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        QAbstractButton *screens = picker->chip(CaptureSourceType::screen);
        // Focus begins on the chip of the current type, which is where the Tab walk below starts.
        QCOMPARE(QApplication::focusWidget(), screens);

        // Named for assistive technology by what they show.
        const QList<CaptureSourceTile *> tiles = picker->tiles();
        for (QWidget *control : QList<QWidget *>{tiles.at(0), tiles.at(1), screens, picker->closeButton()}) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(tiles.at(1))->text(QAccessible::Name),
                 QStringLiteral("Ekran 2"));
        QCOMPARE(QAccessible::queryAccessibleInterface(picker->closeButton())->text(QAccessible::Name),
                 QStringLiteral("Kapat"));

        // Puts the focus on `from` before each key, so a step depends only on the widget it starts
        // from, and returns wherever the focus went.
        auto tabFrom = [](QWidget *from, Qt::Key key) {
            from->setFocus(Qt::TabFocusReason);
            QTest::keyClick(from, key);
            return QApplication::focusWidget();
        };
        // "Paylas" is disabled until a tile is chosen, so Tab passes it by.
        const QList<QWidget *> expected{picker->chip(CaptureSourceType::window),
                                        tiles.at(0),
                                        tiles.at(1),
                                        picker->cancelButton(),
                                        picker->closeButton(),
                                        screens};
        // The expected list begins after this chip and ends with it, so the walk is a closed ring
        // that never leaves the card.
        QWidget *at = screens;
        for (QWidget *next : expected) {
            at = tabFrom(at, Qt::Key_Tab);
            QCOMPARE(at, next);
        }
        // The same ring backwards: one step back from the first chip wraps round to the close
        // button.
        QCOMPARE(tabFrom(screens, Qt::Key_Backtab), picker->closeButton());

        // Enter on a tile chooses it; from then on Tab reaches "Paylas" after "Iptal".
        tiles.at(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tiles.at(0), Qt::Key_Return);
        QTRY_COMPARE(picker->selected() ? picker->selected()->id() : QString(), QStringLiteral("screen:0"));
        // Before a choice, Tab went from "Iptal" straight to the close button; the enabled share
        // button now stands between the two.
        QCOMPARE(tabFrom(picker->cancelButton(), Qt::Key_Tab), picker->shareButton());
        // The text field the picker was opened from lies beneath it and must not have regained the
        // focus.
        QVERIFY(!f.field->hasFocus());

        QTest::keyClick(picker->shareButton(), Qt::Key_Return);
        const QPointer<CaptureSource> chosen = test::await(std::move(task));
        QCOMPARE(chosen ? chosen->id() : QString(), QStringLiteral("screen:0"));
    }

    // The arrow keys move through the grid as it is drawn and stop at its edges: they never leave
    // the tiles for "Iptal", where the next Enter would cancel the share.
    void arrowKeysStayAmongTheTiles_data()
    {
        QTest::addColumn<int>("tileCount"); // screens: two columns
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected"); // the focused tile

        const int left = Qt::Key_Left;
        const int right = Qt::Key_Right;
        const int up = Qt::Key_Up;
        const int down = Qt::Key_Down;
        QTest::newRow("one tile: right and down stay") << 1 << 0 << QList<int>{right, down} << 0;
        QTest::newRow("two tiles: right, right stays on the last") << 2 << 0 << QList<int>{right, right} << 1;
        QTest::newRow("last tile: down stays") << 2 << 1 << QList<int>{down, down} << 1;
        QTest::newRow("first tile: left and up stay") << 2 << 0 << QList<int>{left, up} << 0;
        // With two columns, tiles 0 and 1 form the first row and tile 2 sits under tile 0, so down
        // leads from 0 to 2.
        QTest::newRow("three tiles: down to the second row") << 3 << 0 << QList<int>{down} << 2;
        // Right from tile 1 must not run on to tile 2: the keys follow the drawn grid, not the
        // order of the list.
        QTest::newRow("three tiles: right at the end of a row stays") << 3 << 1 << QList<int>{right} << 1;
        // Up leads from tile 2 to tile 0, then right to tile 1.
        QTest::newRow("three tiles: up from the second row") << 3 << 2 << QList<int>{up, right} << 1;
    }

    void arrowKeysStayAmongTheTiles()
    {
        QFETCH(int, tileCount);
        QFETCH(int, from);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);

        PickerFixture f;
        for (int index = 0; index < tileCount; ++index) {
            f.fake->setTarget(screenTarget(index));
        }
        QVERIFY(f.show());
        QCoro::Task<QPointer<CaptureSource>> task;
        CaptureSourcePicker *picker = f.openLoaded(task);
        QVERIFY(picker);
        const QList<CaptureSourceTile *> tiles = picker->tiles();
        QCOMPARE(tiles.size(), tileCount);

        tiles.at(from)->setFocus(Qt::TabFocusReason);
        for (const int key : keys) {
            // Each key goes to whatever has the focus at that moment, as on a real keyboard. Had
            // an earlier key left the tiles, the next one would go astray too and the check below
            // would show it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        }
        QCOMPARE(QApplication::focusWidget(), tiles.at(expected));

        // Enter chooses the focused tile and the picker stays open for "Paylas".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(picker->selected() ? picker->selected()->id() : QString(),
                     QStringLiteral("screen:%1").arg(expected));
        // Enter on a tile only selects; the task must still be waiting until the share button is
        // pressed.
        QVERIFY(!task.isReady());
        QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
        const QPointer<CaptureSource> chosen = test::await(std::move(task));
        QCOMPARE(chosen ? chosen->id() : QString(), QStringLiteral("screen:%1").arg(expected));
    }
};

QTEST_MAIN(TestCaptureSourcePicker)
#include "tst_capture_source_picker.moc"
