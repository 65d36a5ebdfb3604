/*
 * Exercises DesktopCapturer end to end against scripted capture backends, from listing screens and
 * windows to turning constraints into a launch fragment. A test first changes the fake desktop,
 * then starts an asynchronous call, awaits its answer and checks returned values, signals and
 * object lifetimes. The capturer owns its backend, so tests keep a raw pointer to script it,
 * usable only while the backend lives. Two special backends cover malformed answers and listings
 * that finish late; the latter park pool threads, so their gate has to be opened before a test
 * ends. Scaled fragments are also run through real GStreamer to confirm the frame size.
 */
#include "platform/capture/fake/fake_capture_backend.h"
#include "remote/session/desktop_capturer.h"
#include "support/await.h"
#include "support/json_compare.h"

#include <QCoreApplication>
#include <QImage>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

using lumo::CapturedStream;
using lumo::CaptureSource;
using lumo::CaptureSourceType;
using lumo::DesktopCapturer;
using lumo::Json;
using lumo::platform::CaptureImage;
using lumo::platform::CaptureKind;
using lumo::platform::CaptureTarget;
using lumo::platform::FakeCaptureBackend;

// Lets QTest carry this enum in a data column and hand it back through QFETCH, both of which store
// values in a QVariant.
Q_DECLARE_METATYPE(lumo::CaptureFailure)
namespace test = lumo::test;

namespace {

// The id counts from 0 and the display name from 1, so screen(0, 1920, 1080) is "screen:0" named
// "Ekran 1". Position is always 0,0, which the geometry check relies on.
CaptureTarget screen(int index, int width, int height)
{
    return {"screen:" + std::to_string(index),
            "Ekran " + std::to_string(index + 1),
            CaptureKind::screen,
            0,
            0,
            width,
            height};
}

// The fixed position 10,20 differs from a screen's 0,0, so a geometry check also shows that the
// position was carried over.
CaptureTarget window(const std::string &id, const std::string &name, int width = 800, int height = 600)
{
    return {id, name, CaptureKind::window, 10, 20, width, height};
}

// Keeps the order of the list, so comparing the result checks ordering as well as membership.
QStringList idsOf(const QList<CaptureSource *> &sources)
{
    QStringList ids;
    for (auto *source : sources) {
        ids.append(source->id());
    }
    return ids;
}

// Reads the source from argument 0 of each recorded signal and dereferences it now, not when the
// signal fired. The sources must therefore still exist; for removed ones that means calling this
// before their deferred delete runs.
QStringList idsOf(const QSignalSpy &spy)
{
    QStringList ids;
    for (const auto &arguments : spy) {
        ids.append(arguments.at(0).value<CaptureSource *>()->id());
    }
    return ids;
}

// The picture size of the first frame that a launch fragment delivers, or an empty size.
QSize firstFrameSize(const QString &launch)
{
    // The appsink is named so that it can be found again after parsing. Holding one buffer and
    // dropping older ones keeps a live source from stalling while nobody pulls.
    const QByteArray description = (launch + " ! videoconvert ! appsink name=sink max-buffers=1 drop=true").toUtf8();
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    // The parser can set an error and still return a pipeline after a recoverable problem, so the
    // error is freed separately and only a null pipeline ends the function.
    if (error != nullptr) {
        g_error_free(error);
    }
    if (pipeline == nullptr) {
        return {};
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    QSize size;
    if (sink != nullptr && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        // Waits at most 20 seconds. A timeout or an end of stream gives a null sample, which
        // leaves size at its default of -1x-1 and makes the caller's comparison fail instead of
        // hanging.
        if (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND)) {
            const GstStructure *caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            int width = 0;
            int height = 0;
            gst_structure_get_int(caps, "width", &width);
            gst_structure_get_int(caps, "height", &height);
            size = QSize(width, height);
            // The caps structure belongs to the sample, so the sample may only be released after
            // width and height have been copied out.
            gst_sample_unref(sample);
        }
    }
    // GStreamer requires an element to be in the NULL state before its last reference goes. This
    // also runs when starting failed or no frame came.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink != nullptr) {
        // gst_bin_get_by_name returned a reference of its own, separate from the one the pipeline
        // holds.
        gst_object_unref(sink);
    }
    gst_object_unref(pipeline);
    return size;
}

void flushDeletes()
{
    // Deferred deletes normally wait for control to return to an event loop, which a test function
    // doesn't do by itself. Sending just this event type destroys the waiting objects without
    // delivering other posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A desktop that hands out pictures whose buffers don't match their sizes.
class LyingBackend final : public lumo::platform::CaptureBackend {
public:
    std::vector<CaptureTarget> listTargets(CaptureKind kind) override
    {
        // The empty message checks that the capturer supplies a text of its own when the backend
        // gives none.
        if (kind == CaptureKind::window) {
            throw std::runtime_error("");
        }
        return {screen(0, 1920, 1080), screen(1, 1920, 1080), screen(2, 1920, 1080)};
    }
    CaptureImage grabThumbnail(const CaptureTarget &target, int, int) override
    {
        if (target.id == "screen:0") {
            // Claims ten billion pixels but supplies 16 bytes. Code that believed the size would
            // read far past the buffer or try to allocate for it.
            return {100000, 100000, std::vector<std::uint8_t>(16)};
        }
        if (target.id == "screen:1") {
            // A negative width with an empty buffer: a size check that only looks for values that
            // are too large would let this through.
            return {-5, 10, {}};
        }
        // The remaining screen covers a grab that throws, which must cost only that source its
        // picture and not fail the listing.
        throw std::runtime_error("grab broke its promise");
    }
    std::string captureLaunchLine(const CaptureTarget &) override { throw std::runtime_error(""); }
};

// Where held listings wait. Shared with the test so that the test can always let parked workers go,
// even after the backend itself is gone.
struct Gate {
    QSemaphore semaphore;
    // Atomic because the test thread changes it while pool threads read it.
    std::atomic<bool> holding = true;

    // Lets every parked listing go and holds no more; a failed check then can't leave a pool
    // thread parked for good.
    void open()
    {
        // Cleared before the permits are handed out, so a listing that starts later doesn't park.
        // One that already read true takes one of the 16 permits, which is more than these tests
        // ever park.
        holding = false;
        semaphore.release(16);
    }
};

// Holds listings after they have read the desktop, while the gate holds, until the test releases
// them: answers that come late, with an old picture of the desktop.
class GatedBackend final : public lumo::platform::CaptureBackend {
public:
    FakeCaptureBackend desktop;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Counts listings that have already read the desktop. Tests wait on it to know that a worker
    // holds its answer before they change anything.
    std::atomic<int> calls = 0;

    std::vector<CaptureTarget> listTargets(CaptureKind kind) override
    {
        auto targets = desktop.listTargets(kind);
        // Read before the counter goes up. Once a test sees the new count, this call's decision is
        // fixed, so clearing the flag then affects later listings only.
        const bool hold = gate->holding;
        ++calls;
        if (hold) {
            gate->semaphore.acquire();
        }
        return targets;
    }
    CaptureImage grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight) override
    {
        return desktop.grabThumbnail(target, maxWidth, maxHeight);
    }
    std::string captureLaunchLine(const CaptureTarget &target) override { return desktop.captureLaunchLine(target); }
};

} // namespace

class TestDesktopCapturer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void getSourcesListsInPlatformOrderWithThumbnails();
    void getSourcesKeepsObjectsAndDropsGoneOnes();
    void updateSourcesReportsChanges_data();
    void updateSourcesReportsChanges();
    void overlappingListingsCreateEachSourceOnce();
    void lateOldListingChangesNothing();
    void listingFailure();
    void badPicturesFromBackendGiveNoThumbnail();
    void capturerDeletedWhileListing();

    void getDisplayMediaFitsAndClamps_data();
    void getDisplayMediaFitsAndClamps();
    void getDisplayMediaListsUnknownIdAgain();
    void getDisplayMediaFailures_data();
    void getDisplayMediaFailures();

    void captureConstraintsExactText_data();
    void captureConstraintsExactText();
    void captureSelectedSourceWithoutSourceThrows();
    void captureSelectedSourceRefreshesAndCaptures();
    void captureSelectedSourceOfClosedWindowFails();

private:
    // Not owned: it points into the backend that m_capturer took over, and is valid only until
    // that capturer goes.
    FakeCaptureBackend *m_backend = nullptr;
    std::unique_ptr<DesktopCapturer> m_capturer;
};

void TestDesktopCapturer::initTestCase()
{
    gst_init(nullptr, nullptr);
    // A gated listing parks one pool thread while the test waits for another listing.
    auto *pool = QThreadPool::globalInstance();
    // Listings run on this pool, and a machine with one core would offer a single thread. A parked
    // listing would then block the one meant to overtake it, and the test would never finish. A
    // pool of 1 grows to 4, while a pool of 8 stays at 8.
    pool->setMaxThreadCount(std::max(4, pool->maxThreadCount()));
}

// Qt Test runs this before each test function and each data row, so no row sees targets, sources
// or call counts left by another.
void TestDesktopCapturer::init()
{
    auto backend = std::make_unique<FakeCaptureBackend>();
    // The pointer has to be taken before the move, which leaves the local unique_ptr empty.
    m_backend = backend.get();
    m_capturer = std::make_unique<DesktopCapturer>(std::move(backend));
}

void TestDesktopCapturer::cleanup()
{
    m_capturer.reset();
    m_backend = nullptr;
    // Destroys sources that were dropped but still await their deferred delete, so they don't
    // linger into the next test.
    flushDeletes();
}

void TestDesktopCapturer::getSourcesListsInPlatformOrderWithThumbnails()
{
    // Screen 1 is added before screen 0 on purpose. The expected order below is the backend's own,
    // so a capturer that sorted by id would fail.
    m_backend->setTarget(screen(1, 1280, 1024), 0x00ff00);
    m_backend->setTarget(window("window:0x1", "Editor"), 0x0000ff);
    m_backend->setTarget(screen(0, 1920, 1080), 0xff0000);

    const auto screens = test::await(m_capturer->getSources(CaptureSourceType::screen));
    QCOMPARE(idsOf(screens), QStringList({"screen:1", "screen:0"}));
    QCOMPARE(screens.at(1)->name(), QStringLiteral("Ekran 1"));
    QCOMPARE(screens.at(1)->type(), CaptureSourceType::screen);
    QCOMPARE(screens.at(1)->geometry(), QRect(0, 0, 1920, 1080));
    // Sources are children of the capturer, which ties their lifetime to it and lets other tests
    // count them with findChildren.
    QCOMPARE(screens.at(1)->parent(), m_capturer.get());

    // Each source carries its own picture, fitted into 320x180.
    const QImage first = QImage::fromData(screens.at(1)->thumbnail(), "PNG");
    QCOMPARE(first.size(), QSize(320, 180));
    QCOMPARE(first.pixelColor(5, 5), QColor(0xff0000));
    const QImage second = QImage::fromData(screens.at(0)->thumbnail(), "PNG");
    // 1280x1024 is limited by its height: 1280 * 180 / 1024 gives a width of 225. The height must
    // be exactly 180, while the width is only checked against its bound.
    QVERIFY(second.width() <= 320 && second.height() == 180);
    QCOMPARE(second.pixelColor(5, 5), QColor(0x00ff00));

    const auto windows = test::await(m_capturer->getSources(CaptureSourceType::window));
    QCOMPARE(idsOf(windows), QStringList({"window:0x1"}));
    QCOMPARE(windows.at(0)->type(), CaptureSourceType::window);
    QCOMPARE(QImage::fromData(windows.at(0)->thumbnail(), "PNG").pixelColor(1, 1), QColor(0x0000ff));
}

void TestDesktopCapturer::getSourcesKeepsObjectsAndDropsGoneOnes()
{
    m_backend->setTarget(window("window:0x1", "Editor"));
    m_backend->setTarget(window("window:0x2", "Terminal"));
    const auto before = test::await(m_capturer->getSources(CaptureSourceType::window));
    QCOMPARE(before.size(), 2);
    // QPointer turns null when its object is destroyed, so the checks below can tell a source that
    // was kept from one that was deleted.
    const QPointer<CaptureSource> editor = before.at(0);
    const QPointer<CaptureSource> terminal = before.at(1);

    QSignalSpy removed(m_capturer.get(), &DesktopCapturer::sourceRemoved);
    m_backend->removeTarget("window:0x1");
    m_backend->setTarget(window("window:0x2", "Terminal - renamed", 1024, 768));
    const auto after = test::await(m_capturer->getSources(CaptureSourceType::window));

    // Compares pointers, not ids: the renamed and resized window must be the same object as
    // before, since views may hold on to it.
    QCOMPARE(after, QList<CaptureSource *>({terminal.data()}));
    QCOMPARE(terminal->name(), QStringLiteral("Terminal - renamed"));
    QCOMPARE(terminal->geometry(), QRect(10, 20, 1024, 768));
    QCOMPARE(idsOf(removed), QStringList({"window:0x1"}));
    // Views still hold it during the signal; it goes with the next deferred delete.
    QVERIFY(editor);
    flushDeletes();
    QVERIFY(!editor);
    QVERIFY(terminal);
}

void TestDesktopCapturer::updateSourcesReportsChanges_data()
{
    // Each row names one change to the desktop and the ids that the three capturer signals must
    // report for it.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("repainted");

    QTest::newRow("nothing changed, no events") << "none" << QStringList() << QStringList() << QStringList();
    QTest::newRow("window opened") << "open" << QStringList({"window:0x3"}) << QStringList() << QStringList();
    QTest::newRow("window closed") << "close" << QStringList() << QStringList({"window:0x1"}) << QStringList();
    QTest::newRow("picture changed") << "repaint" << QStringList() << QStringList() << QStringList({"window:0x2"});
    // The new title comes with the old colour, so the picture stays identical and no thumbnail
    // signal is due. A rename appears in none of the three signals.
    QTest::newRow("renamed with same picture") << "rename" << QStringList() << QStringList() << QStringList();
}

void TestDesktopCapturer::updateSourcesReportsChanges()
{
    QFETCH(QString, change);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, repainted);

    m_backend->setTarget(window("window:0x1", "Editor"), 0x111111);
    m_backend->setTarget(window("window:0x2", "Terminal"), 0x222222);
    QSignalSpy firstAdded(m_capturer.get(), &DesktopCapturer::sourceAdded);
    // The first update fills the capturer, so both windows count as added here and the second
    // update reports only the difference.
    QVERIFY(test::await(m_capturer->updateSources(CaptureSourceType::window)));
    QCOMPARE(idsOf(firstAdded), QStringList({"window:0x1", "window:0x2"}));
    const auto sources = test::await(m_capturer->getSources(CaptureSourceType::window));
    // Watches the source's own signal, which carries the new picture, alongside the capturer's
    // signal, which carries the source. Index 1 is the terminal, the only window a row repaints.
    QSignalSpy terminalPicture(sources.at(1), &CaptureSource::thumbnailChanged);

    if (change == "open") {
        m_backend->setTarget(window("window:0x3", "Browser"));
    } else if (change == "close") {
        m_backend->removeTarget("window:0x1");
    } else if (change == "repaint") {
        m_backend->setThumbnailColour("window:0x2", 0x00aa00);
    } else if (change == "rename") {
        m_backend->setTarget(window("window:0x2", "Terminal 2"), 0x222222);
    }

    // These spies are created after the first listing, so its two added events can't leak into the
    // row's expected lists.
    QSignalSpy addedSpy(m_capturer.get(), &DesktopCapturer::sourceAdded);
    QSignalSpy removedSpy(m_capturer.get(), &DesktopCapturer::sourceRemoved);
    QSignalSpy repaintedSpy(m_capturer.get(), &DesktopCapturer::thumbnailChanged);
    QVERIFY(test::await(m_capturer->updateSources(CaptureSourceType::window)));

    QCOMPARE(idsOf(addedSpy), added);
    QCOMPARE(idsOf(removedSpy), removed);
    QCOMPARE(idsOf(repaintedSpy), repainted);
    // Both signals must fire equally often: once for the repaint row, not at all for the others.
    QCOMPARE(terminalPicture.size(), repainted.size());
    if (!repainted.isEmpty()) {
        const QImage picture = QImage::fromData(terminalPicture.at(0).at(0).toByteArray(), "PNG");
        QCOMPARE(picture.pixelColor(0, 0), QColor(0x00aa00));
    }
}

void TestDesktopCapturer::overlappingListingsCreateEachSourceOnce()
{
    m_backend->setTarget(screen(0, 1920, 1080));
    m_backend->setTarget(screen(1, 1920, 1080));
    QSignalSpy added(m_capturer.get(), &DesktopCapturer::sourceAdded);

    // Started together: both are in flight before either answers.
    auto first = m_capturer->getSources(CaptureSourceType::screen);
    auto refresh = m_capturer->updateSources(CaptureSourceType::screen);
    auto second = m_capturer->getSources(CaptureSourceType::screen);
    const auto firstList = test::await(std::move(first));
    QVERIFY(test::await(std::move(refresh)));
    const auto secondList = test::await(std::move(second));

    QCOMPARE(idsOf(added), QStringList({"screen:0", "screen:1"}));
    // Equal pointers show that both callers received the same objects, not two sets with matching
    // ids.
    QCOMPARE(firstList, secondList);
    // Counting the children also catches a duplicate that was created but never announced.
    QCOMPARE(m_capturer->findChildren<CaptureSource *>().size(), 2);
}

void TestDesktopCapturer::lateOldListingChangesNothing()
{
    auto owned = std::make_unique<GatedBackend>();
    GatedBackend *backend = owned.get();
    // The guard holds its own share of the gate, so it works even after the backend is destroyed.
    // If a check returns early, locals go in reverse order: the capturer first, then this guard
    // frees any parked worker.
    const auto openGate = qScopeGuard([gate = backend->gate] { gate->open(); });
    DesktopCapturer capturer(std::move(owned));
    backend->desktop.setTarget(window("window:0xa", "Closed soon"));

    auto stale = capturer.updateSources(CaptureSourceType::window);
    QTRY_COMPARE(backend->calls.load(), 1); // has read the desktop with 0xa on it
    // The first listing stays parked, since it has already decided to wait. Only the second
    // listing passes through, so the newer answer arrives before the older one.
    backend->gate->holding = false;
    backend->desktop.removeTarget("window:0xa");
    backend->desktop.setTarget(window("window:0xb", "Opened later"));
    QVERIFY(test::await(capturer.updateSources(CaptureSourceType::window)));

    // Attached after the newer listing was applied, so anything recorded comes from the stale
    // answer.
    QSignalSpy added(&capturer, &DesktopCapturer::sourceAdded);
    QSignalSpy removed(&capturer, &DesktopCapturer::sourceRemoved);
    // One permit wakes the one parked worker, which returns the list that still contains 0xa and
    // lacks 0xb.
    backend->gate->semaphore.release();
    // The overtaken update still reports success, although its result is discarded. Applying it
    // would bring back the closed window and remove the open one.
    QVERIFY(test::await(std::move(stale)));
    QCOMPARE(added.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(idsOf(capturer.findChildren<CaptureSource *>()), QStringList({"window:0xb"}));
}

void TestDesktopCapturer::listingFailure()
{
    m_backend->setTarget(screen(0, 1920, 1080));
    QCOMPARE(test::await(m_capturer->getSources(CaptureSourceType::screen)).size(), 1);

    m_backend->setListError(CaptureKind::screen, "X ekranina baglanilamadi.");
    QSignalSpy removed(m_capturer.get(), &DesktopCapturer::sourceRemoved);
    // getSources passes the backend's error text on by throwing, while updateSources below reports
    // the same failure by returning false.
    try {
        test::await(m_capturer->getSources(CaptureSourceType::screen));
        QFAIL("listing failure was not reported");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("X ekranina baglanilamadi."));
    }
    QVERIFY(!test::await(m_capturer->updateSources(CaptureSourceType::screen)));
    // A failed listing says nothing about the sources: they stay.
    QCOMPARE(removed.size(), 0);

    // Clearing the error shows that a failure isn't remembered: the next listing works again.
    m_backend->setListError(CaptureKind::screen, std::nullopt);
    QCOMPARE(test::await(m_capturer->getSources(CaptureSourceType::screen)).size(), 1);
}

void TestDesktopCapturer::badPicturesFromBackendGiveNoThumbnail()
{
    DesktopCapturer capturer(std::make_unique<LyingBackend>());
    const auto screens = test::await(capturer.getSources(CaptureSourceType::screen));
    QCOMPARE(idsOf(screens), QStringList({"screen:0", "screen:1", "screen:2"}));
    for (auto *source : screens) {
        // The id is printed on failure, which tells which of the three kinds of bad picture got
        // through.
        QVERIFY2(source->thumbnail().isEmpty(), qPrintable(source->id()));
    }
    // An empty error text still becomes a readable one.
    try {
        test::await(capturer.getSources(CaptureSourceType::window));
        QFAIL("listing failure was not reported");
    } catch (const std::runtime_error &error) {
        QVERIFY(std::string(error.what()).size() > 0);
    }
}

void TestDesktopCapturer::capturerDeletedWhileListing()
{
    auto owned = std::make_unique<GatedBackend>();
    GatedBackend *backend = owned.get();
    const auto openGate = qScopeGuard([gate = backend->gate] { gate->open(); });
    auto capturer = std::make_unique<DesktopCapturer>(std::move(owned));
    backend->desktop.setTarget(screen(0, 1920, 1080));

    auto pending = capturer->getSources(CaptureSourceType::screen);
    // The capturer hasn't listed anything yet, so this id is unknown to it and the capture needs a
    // listing of its own. That makes the second parked worker.
    auto pendingMedia = capturer->getDisplayMedia(lumo::captureConstraints("screen:0", 30));
    // Both workers must have entered the backend before the capturer is destroyed; otherwise the
    // test wouldn't cover deletion during a listing.
    QTRY_COMPARE(backend->calls.load(), 2);
    capturer.reset();
    // The workers still hold the backend: it outlives the capturer until they answer.
    backend->gate->semaphore.release(2);

    // Both pending calls must still be answered after the capturer is gone: a listing ends with an
    // empty list, a capture with an exception.
    QVERIFY(test::await(std::move(pending)).isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(std::move(pendingMedia)));
}

void TestDesktopCapturer::getDisplayMediaFitsAndClamps_data()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<QString>("constraints");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<int>("framerate");

    // The fragment expected for a source that needs no scaling. The scaled form appends to it, and
    // only when the fitted size differs from the source's.
    const QString plain = "videotestsrc is-live=true pattern=smpte";
    const auto scaled = [&](int w, int h) {
        return plain + QStringLiteral(" ! videoscale ! video/x-raw,width=%1,height=%2").arg(w).arg(h);
    };
    const auto standard = [](double rate) {
        return QString::fromStdString(lumo::captureConstraints("screen:0", rate).dump());
    };

    // Sizes keep the source's proportions within 3840x2160 by default. 5120x2880 is scaled by
    // 0.75, and 1000x3000 is limited by height: 2160 / 3000 is 0.72, which gives 720x2160. An odd
    // 801x601 loses one pixel each way to become even.
    QTest::newRow("1920x1080 stays") << QSize(1920, 1080) << standard(30) << QSize(1920, 1080) << plain << 30;
    QTest::newRow("5120x2880 shrinks to 3840x2160")
        << QSize(5120, 2880) << standard(60) << QSize(3840, 2160) << scaled(3840, 2160) << 60;
    QTest::newRow("1000x3000 fitted by height")
        << QSize(1000, 3000) << standard(30) << QSize(720, 2160) << scaled(720, 2160) << 30;
    QTest::newRow("small source never upscaled") << QSize(640, 480) << standard(15) << QSize(640, 480) << plain << 15;
    QTest::newRow("odd size made even") << QSize(801, 601) << standard(30) << QSize(800, 600) << scaled(800, 600) << 30;
    QTest::newRow("own maximum from constraints")
        << QSize(1920, 1080)
        << R"({"video":{"deviceId":{"exact":"screen:0"},"mandatory":{"maxWidth":1280,"maxHeight":720}}})"
        << QSize(1280, 720) << scaled(1280, 720) << 30;
    // The huge width imposes no real limit and the negative height is raised to 2. The width
    // follows from the proportions: 1920 * 2 / 1080 is about 3.56 and comes out as 4.
    QTest::newRow("absurd maximum clamped, frame rate 0 clamps to 1")
        << QSize(1920, 1080)
        << R"({"video":{"deviceId":{"exact":"screen:0"},"frameRate":0,"mandatory":{"maxWidth":1e300,"maxHeight":-4}}})"
        << QSize(4, 2) << scaled(4, 2) << 1;
    QTest::newRow("frame rate 240 clamps to 60")
        << QSize(1920, 1080) << R"({"video":{"deviceId":{"exact":"screen:0"},"frameRate":240}})" << QSize(1920, 1080)
        << plain << 60;
    // Wrongly typed values are ignored, not refused: the text rate gives 30 and the number in
    // place of the mandatory object counts as absent. The row also shows that a device id may be a
    // plain string.
    QTest::newRow("frame rate as text falls back to 30")
        << QSize(1920, 1080) << R"({"video":{"deviceId":"screen:0","frameRate":"fast","mandatory":7}})"
        << QSize(1920, 1080) << plain << 30;
    // A fractional rate becomes a whole one, so 24.4 gives 24.
    QTest::newRow("frame rate from mandatory when top level missing")
        << QSize(1920, 1080) << R"({"video":{"deviceId":{"exact":"screen:0"},"mandatory":{"frameRate":24.4}}})"
        << QSize(1920, 1080) << plain << 24;
}

void TestDesktopCapturer::getDisplayMediaFitsAndClamps()
{
    QFETCH(QSize, sourceSize);
    QFETCH(QString, constraints);
    QFETCH(QSize, size);
    QFETCH(QString, launch);
    QFETCH(int, framerate);

    m_backend->setTarget(screen(0, sourceSize.width(), sourceSize.height()));
    // Lists first so that the source is already known when the capture starts.
    QCOMPARE(test::await(m_capturer->getSources(CaptureSourceType::screen)).size(), 1);
    const Json parsed = Json::parse(constraints.toStdString());
    const CapturedStream stream = test::await(m_capturer->getDisplayMedia(parsed));

    QCOMPARE(stream.sourceId, QStringLiteral("screen:0"));
    QCOMPARE(stream.video.size, size);
    QCOMPARE(stream.video.launch, launch);
    QCOMPARE(stream.video.framerate, framerate);
    QVERIFY(!QUuid::fromString(stream.id).isNull());
    // QUuid parses ids with and without braces, so the check above wouldn't notice them.
    QVERIFY(!stream.id.startsWith('{'));

    // The engine gets the fitted size from the fragment itself.
    if (launch != QLatin1String("videotestsrc is-live=true pattern=smpte")) {
        // Only scaled fragments are run. A plain one sets no size, so the test pattern would
        // deliver its own default instead of the source's size.
        QCOMPARE(firstFrameSize(stream.video.launch), size);
    }

    // A second capture of the same source is a new stream.
    const CapturedStream again = test::await(m_capturer->getDisplayMedia(parsed));
    QVERIFY(again.id != stream.id);
}

void TestDesktopCapturer::getDisplayMediaListsUnknownIdAgain()
{
    m_backend->setTarget(window("window:0x9", "Late window", 1280, 720));
    const int before = m_backend->listCalls(CaptureKind::window);
    const CapturedStream stream = test::await(m_capturer->getDisplayMedia(lumo::captureConstraints("window:0x9", 30)));
    QCOMPARE(stream.video.size, QSize(1280, 720));
    // No listing came before, so the capture has to find the window itself. One window listing
    // must be enough, and screens must not be listed at all.
    QCOMPARE(m_backend->listCalls(CaptureKind::window), before + 1);
    QCOMPARE(m_backend->listCalls(CaptureKind::screen), 0);
}

void TestDesktopCapturer::getDisplayMediaFailures_data()
{
    QTest::addColumn<QString>("constraints");
    QTest::addColumn<QString>("message");
    QTest::addColumn<lumo::CaptureFailure>("failure");
    QTest::addColumn<QString>("detail");

    using lumo::CaptureFailure;
    QTest::newRow("unknown id") << QString::fromStdString(lumo::captureConstraints("window:0x404", 30).dump())
                                << "Kaynak bulunamadi." << CaptureFailure::sourceNotFound << QString();
    QTest::newRow("no device id") << R"({"video":{"frameRate":30}})"
                                  << "Kaynak bulunamadi." << CaptureFailure::sourceNotFound << QString();
    QTest::newRow("constraints not an object") << R"([1,2,3])"
                                               << "Kaynak bulunamadi." << CaptureFailure::sourceNotFound << QString();
    // This id is already known, so the capture gets as far as asking the backend for a launch
    // line. The backend's error then serves as both message and detail, whereas the lookup
    // failures above leave the detail empty.
    QTest::newRow("listed but launch refused")
        << QString::fromStdString(lumo::captureConstraints("screen:0", 30).dump()) << "Kaynak artik mevcut degil."
        << CaptureFailure::captureFailed << "Kaynak artik mevcut degil.";
}

void TestDesktopCapturer::getDisplayMediaFailures()
{
    QFETCH(QString, constraints);
    QFETCH(QString, message);

    m_backend->setTarget(screen(0, 1920, 1080));
    QCOMPARE(test::await(m_capturer->getSources(CaptureSourceType::screen)).size(), 1);
    // Removing the target only in this row, and after the listing, leaves the capturer with a
    // source that the desktop no longer has.
    if (QTest::currentDataTag() == QLatin1String("listed but launch refused")) {
        // Known to the capturer, gone from the desktop before the capture starts.
        m_backend->removeTarget("screen:0");
    }
    try {
        test::await(m_capturer->getDisplayMedia(Json::parse(constraints.toStdString())));
        QFAIL("capture of a missing source was not refused");
    } catch (const lumo::CaptureError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
        QFETCH(lumo::CaptureFailure, failure);
        QFETCH(QString, detail);
        QCOMPARE(error.failure(), failure);
        QCOMPARE(error.detail(), detail);
    }
}

void TestDesktopCapturer::captureConstraintsExactText_data()
{
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<QString>("rate");

    // Whole rates must keep their decimal point in the JSON text: 15 has to appear as 15.0.
    QTest::newRow("15 written as real 15.0") << 15.0 << "15.0";
    QTest::newRow("60 written as real 60.0") << 60.0 << "60.0";
}

void TestDesktopCapturer::captureConstraintsExactText()
{
    QFETCH(double, frameRate);
    QFETCH(QString, rate);

    // Compared as text, so key order and number format count too. The single arg call fills both
    // places marked %1. Only those follow the requested rate; minFrameRate and maxFrameRate stay
    // 30 and 60 even for a rate of 15.
    const QString expected =
        QStringLiteral(R"({"audio":false,"video":{"deviceId":{"exact":"window:0x2a"},"frameRate":%1,)"
                       R"("width":{"min":1280,"ideal":2560},"height":{"min":720,"ideal":1440},)"
                       R"("mandatory":{"frameRate":%1,"minFrameRate":30,"maxFrameRate":60,"minWidth":1280,)"
                       R"("minHeight":720,"maxWidth":3840,"maxHeight":2160}}})")
            .arg(rate);
    QCOMPARE(QString::fromStdString(lumo::dumpJson(lumo::captureConstraints("window:0x2a", frameRate))), expected);
}

void TestDesktopCapturer::captureSelectedSourceWithoutSourceThrows()
{
    try {
        // An empty QPointer stands both for nothing chosen and for a source destroyed since it was
        // chosen, so it must end in an error and not a crash.
        test::await(lumo::captureSelectedSource(30.0, QPointer<CaptureSource>()));
        QFAIL("a share without a source was not refused");
    } catch (const lumo::CaptureError &error) {
        QVERIFY(QString::fromUtf8(error.what()).startsWith("Windows/macOS/Linux icin once ekran veya pencere secin"));
        QCOMPARE(error.failure(), lumo::CaptureFailure::noSourceChosen);
    }
}

void TestDesktopCapturer::captureSelectedSourceRefreshesAndCaptures()
{
    m_backend->setTarget(window("window:0x7", "Editor", 1000, 3000));
    const auto windows = test::await(m_capturer->getSources(CaptureSourceType::window));
    const int before = m_backend->listCalls(CaptureKind::window);

    const CapturedStream stream = test::await(lumo::captureSelectedSource(15.0, windows.at(0)));
    // The capture refreshes the window list once before it starts, even though the source was
    // listed a moment ago. That is how a window closed since then gets noticed.
    QCOMPARE(m_backend->listCalls(CaptureKind::window), before + 1);
    QCOMPARE(stream.sourceId, QStringLiteral("window:0x7"));
    QCOMPARE(stream.video.framerate, 15);
    // 1000x3000 is fitted by height to 720x2160, the same limits that a direct getDisplayMedia
    // call applies.
    QCOMPARE(stream.video.size, QSize(720, 2160));
}

void TestDesktopCapturer::captureSelectedSourceOfClosedWindowFails()
{
    m_backend->setTarget(window("window:0x7", "Editor"));
    const auto windows = test::await(m_capturer->getSources(CaptureSourceType::window));
    // Held weakly because the refresh inside the capture removes this very source.
    QPointer<CaptureSource> chosen = windows.at(0);
    m_backend->removeTarget("window:0x7");

    QSignalSpy removed(m_capturer.get(), &DesktopCapturer::sourceRemoved);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(lumo::captureSelectedSource(30.0, chosen)));
    // The failed capture still applies what its refresh found, so views learn that the window is
    // gone, and only once.
    QCOMPARE(removed.size(), 1);
}

// Runs the tests on a QCoreApplication, so no display is needed while events and deferred deletes
// still work. The include that follows is required because a class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(TestDesktopCapturer)
#include "tst_desktop_capturer.moc"
