/*
 * Checks how a capture source list behaves while its listings run in the background, using a fake
 * desktop whose windows, errors and call counts the test controls. Each test builds its own list,
 * triggers listings by starting it, switching type or letting the refresh period pass, and then
 * runs the event loop until loading ends. The cases cover overtaken listings, failed listings,
 * sources that disappear, and lists closed or destroyed before their answer arrives.
 */
#include "remote/host/capture_source_list.h"
#include "support/capture_targets.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

using namespace lumo;
using lumo::platform::CaptureKind;
using namespace std::chrono_literals;

namespace {

// Keeps the list's order, so the comparisons check the order of the sources as well as their
// presence.
QStringList idsOf(const QList<CaptureSource *> &sources)
{
    QStringList ids;
    for (const CaptureSource *source : sources) {
        ids.append(source->id());
    }
    return ids;
}

// A capturer on a fake desktop with one screen and two windows.
struct ListFixture : lumo::test::FakeDesktop {
    ListFixture()
    {
        fake->setTarget(test::screenTarget(0));
        fake->setTarget(test::windowTarget("window:1", "Notlar"));
        fake->setTarget(test::windowTarget("window:2", "Tarayici"));
    }

    // The one-hour default keeps periodic refreshes out of a test; tests about refreshing pass 20
    // ms instead.
    [[nodiscard]] std::unique_ptr<CaptureSourceList> makeList(std::chrono::milliseconds refresh = 1h) const
    {
        return std::make_unique<CaptureSourceList>(*capturer, refresh);
    }
};

} // namespace

class TestCaptureSourceList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quickTypeSwitchesEndOnTheLastChosenType()
    {
        // Every switch starts a listing off the GUI thread; only the last one may fill the list.
        ListFixture f;
        auto list = f.makeList();
        list->start();
        list->chooseType(CaptureSourceType::window);
        list->chooseType(CaptureSourceType::screen);
        list->chooseType(CaptureSourceType::window);
        // No event loop has run since start(), so no answer can have been delivered yet.
        QVERIFY(list->isLoading());
        QTRY_VERIFY(!list->isLoading());
        // Without this wait, a late screen listing that replaced the two windows could arrive
        // after the checks and go unnoticed.
        QTest::qWait(50); // the overtaken listings answer too
        QCOMPARE(list->sourceType(), CaptureSourceType::window);
        QCOMPARE(idsOf(list->shownSources()), QStringList({"window:1", "window:2"}));
        QVERIFY(!list->errorText());
        QVERIFY(list->isRefreshing());
    }

    void aFailedListingKeepsItsTextAndStopsRefreshing_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the capturer's reason") << "Masaustu okunamadi"
                                               << "Masaustu okunamadi";
        QTest::newRow("a blank reason gets the general text") << "  "
                                                              << "Kaynaklar listelenemedi.";
        QTest::newRow("no reason gets the general text") << ""
                                                         << "Kaynaklar listelenemedi.";
    }

    void aFailedListingKeepsItsTextAndStopsRefreshing()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        ListFixture f;
        f.fake->setListError(CaptureKind::screen, error.toStdString());
        auto list = f.makeList(20ms);
        list->start();
        QTRY_VERIFY(!list->isLoading());
        // value_or turns a missing error into an empty string, so the comparison fails with a
        // readable message instead of reading an empty optional.
        QCOMPARE(list->errorText().value_or(QString()), shown);
        QVERIFY(list->shownSources().isEmpty());
        QVERIFY(!list->isRefreshing());
        const int listings = f.fake->listCalls(CaptureKind::screen);
        // 100 ms would hold about five refreshes at 20 ms, so an unchanged call count shows that
        // refreshing has stopped.
        QTest::qWait(100);
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), listings);

        // Another type lists afresh and refreshes again.
        list->chooseType(CaptureSourceType::window);
        QTRY_VERIFY(!list->isLoading());
        QVERIFY(!list->errorText());
        QCOMPARE(idsOf(list->shownSources()), QStringList({"window:1", "window:2"}));
        QVERIFY(list->isRefreshing());
    }

    void aClosedWindowLeavesTheListAndTheSelection()
    {
        ListFixture f;
        auto list = f.makeList(20ms);
        list->chooseType(CaptureSourceType::window);
        QTRY_VERIFY(!list->isLoading());
        // Index 1 is window:2, as the fake lists window:1 first.
        list->select(list->shownSources().at(1));
        QCOMPARE(list->selected()->id(), QStringLiteral("window:2"));

        QSignalSpy changed(list.get(), &CaptureSourceList::changed);
        f.fake->removeTarget("window:2");
        f.fake->setTarget(test::windowTarget("window:3", "Hesap"));
        // A refresh may fall between the removal and the addition and show window:1 alone for a
        // moment; the retry waits past that state.
        QTRY_COMPARE(idsOf(list->shownSources()), QStringList({"window:1", "window:3"}));
        QVERIFY(list->selected().isNull());
        // Only a lower bound, since the number of signals depends on how the refreshes fall around
        // the two changes.
        QVERIFY(changed.count() >= 2);
    }

    void closingOrDestroyingWhileListingChangesNothing()
    {
        ListFixture f;
        auto list = f.makeList(20ms);
        list->start();
        // The first close() returns true and a repeated one false. After that a type switch is
        // ignored, so the type stays at screen.
        QVERIFY(list->close());
        QVERIFY(!list->close());
        list->chooseType(CaptureSourceType::window);
        QCOMPARE(list->sourceType(), CaptureSourceType::screen);

        auto destroyed = f.makeList(20ms);
        destroyed->start();
        // Destroys the list right after start(), before the event loop could deliver its answer;
        // the wait below gives that answer time to arrive with its list gone.
        destroyed.reset();

        QTest::qWait(100);
        // Still loading, because the answer that came after close() was not applied.
        QVERIFY(list->isLoading());
        QVERIFY(!list->isRefreshing());
        // One screen listing from each of the two lists. Had either kept refreshing at 20 ms, the
        // count would have grown during the wait.
        QCOMPARE(f.fake->listCalls(CaptureKind::screen), 2);
    }
};

QTEST_GUILESS_MAIN(TestCaptureSourceList)
#include "tst_capture_source_list.moc"
