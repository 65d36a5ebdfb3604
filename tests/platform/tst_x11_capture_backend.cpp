/*
 * Creates real X11 windows and checks how the capture backend lists them, grabs thumbnails and
 * builds GStreamer launch lines. The tests change windows through their own display connection,
 * call XSync so the server has handled the requests, then ask the backend and look up the window
 * by id. createWindow records each window and cleanup destroys them after every test, so one
 * test's windows don't show up in the next. The last test starts a window manager, which stays
 * until cleanupTestCase and changes how windows are listed.
 */
#include "platform/capture/linux/x11_capture_backend.h"
#include "support/window_manager.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using lumo::platform::CaptureKind;
using lumo::platform::CaptureTarget;
using lumo::platform::X11CaptureBackend;

namespace {

// Spells the id as the backend does, in lower-case hex without padding: window 0x200001 gives
// "window:0x200001". findTarget compares whole strings, so the two spellings must stay the same.
std::string hexId(Window window)
{
    char text[32];
    std::snprintf(text, sizeof text, "window:0x%lx", static_cast<unsigned long>(window));
    return text;
}

// Returns a copy, because callers pass a temporary list that is gone after the statement.
std::optional<CaptureTarget> findTarget(const std::vector<CaptureTarget> &targets, const std::string &id)
{
    const auto found =
        std::find_if(targets.begin(), targets.end(), [&](const CaptureTarget &target) { return target.id == id; });
    return found == targets.end() ? std::nullopt : std::optional<CaptureTarget>(*found);
}

// Lets unique_ptr hold the one reference that GStreamer hands over, so that a check which returns
// early still releases it.
struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

} // namespace

// The X11 backend against a real X server (Xvfb, no window manager): what it lists, grabs and
// captures.
class TestX11CaptureBackend final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void screenIsListedWithItsSize();
    void windowFilter_data();
    void windowFilter();
    void thumbnailShowsTheWindow();
    void vanishedWindowIsNoError();
    void windowLaunchLineNamesOnlyTheXid();
    void screenLaunchLineDeliversFrames();
    // Starts a window manager, so it runs last: the tests above expect none.
    void clientListUnderWindowManager();

private:
    // Creates the window without mapping it and leaves it to cleanup to destroy. Callers set names
    // and properties first, then map it.
    Window createWindow(int x, int y, int width, int height, unsigned long pixel = 0);

    // Number of windows in the root's _NET_CLIENT_LIST, or -1 when the property isn't there, which
    // keeps "no list" apart from an empty one.
    [[nodiscard]] int clientListSize() const;

    Display *m_display = nullptr;
    lumo::test::WindowManager m_windowManager;
    // Windows that cleanup still has to destroy. A test that destroys one itself must take it out
    // of here.
    std::vector<Window> m_windows;
    X11CaptureBackend m_backend;
};

void TestX11CaptureBackend::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QSKIP("needs an X server (run under xvfb-run)");
    }
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display != nullptr);
    // GStreamer must be initialised before the frame test parses a pipeline.
    gst_init(nullptr, nullptr);
}

void TestX11CaptureBackend::cleanupTestCase()
{
    m_windowManager.stop();
    // Still null when initTestCase skipped or couldn't open the display, and XCloseDisplay doesn't
    // accept null.
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

// Runs after failed tests too. Destroying a window twice would raise BadWindow on this connection,
// and Xlib's default error handler ends the process.
void TestX11CaptureBackend::cleanup()
{
    for (const Window window : m_windows) {
        XDestroyWindow(m_display, window);
    }
    m_windows.clear();
    XSync(m_display, False);
}

Window TestX11CaptureBackend::createWindow(int x, int y, int width, int height, unsigned long pixel)
{
    // The border is 0 wide, so the size given here is the whole window; pixel is its background
    // colour.
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(width),
                                              unsigned(height), 0, 0, pixel);
    m_windows.push_back(window);
    return window;
}

void TestX11CaptureBackend::screenIsListedWithItsSize()
{
    const int width = DisplayWidth(m_display, DefaultScreen(m_display));
    const int height = DisplayHeight(m_display, DefaultScreen(m_display));
    const auto screens = m_backend.listTargets(CaptureKind::screen);
    QCOMPARE(screens.size(), std::size_t(1));
    QCOMPARE(screens[0].id, std::string("screen:0"));
    // The name counts from one while the id counts from zero: "screen:0" is shown as "Ekran 1".
    QCOMPARE(QString::fromStdString(screens[0].name), QStringLiteral("Ekran 1 (%1x%2)").arg(width).arg(height));
    QCOMPARE(screens[0].kind, CaptureKind::screen);
    QCOMPARE(screens[0].width, width);
    QCOMPARE(screens[0].height, height);
}

// "setup" picks the branch that prepares the window and "name" is the expected title. In the UTF-8
// row, "name" is also the text written to the window.
void TestX11CaptureBackend::windowFilter_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("name");

    QTest::newRow("named and mapped is listed") << "wm-name" << true << "Lumo deneme";
    QTest::newRow("UTF-8 name wins over WM_NAME") << "net-wm-name" << true << QString::fromUtf8("Çalışma alanı ✓");
    QTest::newRow("Latin-1 WM_NAME becomes UTF-8") << "latin1" << true << QString::fromUtf8("Gör");
    QTest::newRow("nameless skipped without a window manager") << "nameless" << false << QString();
    QTest::newRow("unmapped skipped") << "unmapped" << false << QString();
    QTest::newRow("own process skipped") << "own-pid" << false << QString();
    QTest::newRow("dock skipped") << "dock" << false << QString();
    QTest::newRow("hidden skipped") << "hidden" << false << QString();
}

void TestX11CaptureBackend::windowFilter()
{
    QFETCH(QString, setup);
    QFETCH(bool, listed);
    QFETCH(QString, name);

    const Window window = createWindow(40, 50, 320, 240);
    const auto atom = [&](const char *atomName) { return XInternAtom(m_display, atomName, False); };
    // All rows but one get a plain WM_NAME first. The UTF-8 row therefore has two competing names,
    // and the Latin-1 row replaces this one.
    if (setup != "nameless") {
        XStoreName(m_display, window, "Lumo deneme");
    }
    if (setup == "net-wm-name") {
        const QByteArray utf8 = name.toUtf8();
        XChangeProperty(m_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    } else if (setup == "latin1") {
        // 0xf6 is "ö" in Latin-1 but not valid UTF-8 before an "r", so passing the bytes through
        // unchanged would not give "Gör".
        const unsigned char latin1[] = {'G', 0xf6, 'r'};
        XChangeProperty(m_display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin1, 3);
    } else if (setup == "own-pid") {
        // Xlib takes format-32 property data as an array of long, even where long is 64 bits wide.
        // A 32-bit variable here would be read past its end; the same goes for the atoms below.
        const long pid = getpid();
        XChangeProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pid), 1);
    } else if (setup == "dock") {
        const long type = long(atom("_NET_WM_WINDOW_TYPE_DOCK"));
        XChangeProperty(m_display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&type), 1);
    } else if (setup == "hidden") {
        // The hidden state comes second, so looking only at the first entry would miss it.
        const long states[] = {long(atom("_NET_WM_STATE_ABOVE")), long(atom("_NET_WM_STATE_HIDDEN"))};
        XChangeProperty(m_display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(states), 2);
    }
    if (setup != "unmapped") {
        XMapWindow(m_display, window);
    }
    // Until this returns, the requests may still sit in this connection's buffer, where the
    // backend can't see their effect.
    XSync(m_display, False);

    const auto target = findTarget(m_backend.listTargets(CaptureKind::window), hexId(window));
    QCOMPARE(target.has_value(), listed);
    if (listed) {
        QCOMPARE(QString::fromStdString(target->name), name);
        QCOMPARE(target->kind, CaptureKind::window);
        // With no window manager to move or frame the window, it stays exactly where it was
        // created.
        QCOMPARE(target->x, 40);
        QCOMPARE(target->y, 50);
        QCOMPARE(target->width, 320);
        QCOMPARE(target->height, 240);
    }
}

void TestX11CaptureBackend::thumbnailShowsTheWindow()
{
    if (DefaultDepth(m_display, DefaultScreen(m_display)) < 24) {
        QSKIP("needs a true-colour screen");
    }
    const Window window = createWindow(100, 100, 400, 300, 0x20c040);
    XStoreName(m_display, window, "Renkli");
    XMapWindow(m_display, window);
    XSync(m_display, False);

    const auto target = findTarget(m_backend.listTargets(CaptureKind::window), hexId(window));
    QVERIFY(target);
    const auto image = m_backend.grabThumbnail(*target, 320, 180);
    // 400x300 has to fit into 320x180: the factors are 0.8 and 0.6, the smaller one wins, and the
    // result is 240x180.
    QCOMPARE(image.width, 240);
    QCOMPARE(image.height, 180);
    QCOMPARE(image.bgrx.size(), std::size_t(240 * 180 * 4));
    // Row 90, column 120, four bytes per pixel: (90 * 240 + 120) * 4 = 86880. The bytes lie in the
    // order blue, green, red, so 0x20c040 reads back as 40, c0, 20.
    const std::size_t centre = (std::size_t(90) * 240 + 120) * 4;
    QCOMPARE(int(image.bgrx[centre]), 0x40);
    QCOMPARE(int(image.bgrx[centre + 1]), 0xc0);
    QCOMPARE(int(image.bgrx[centre + 2]), 0x20);

    // A screen thumbnail fits the box and shows the same window where it lies.
    const auto screens = m_backend.listTargets(CaptureKind::screen);
    const auto screenImage = m_backend.grabThumbnail(screens.at(0), 320, 180);
    // The screen's size depends on the server, so only the limits of the box are checked.
    QVERIFY(screenImage.width <= 320 && screenImage.height <= 180 && screenImage.width > 0);
}

void TestX11CaptureBackend::vanishedWindowIsNoError()
{
    const Window window = createWindow(10, 10, 200, 100);
    XStoreName(m_display, window, "Gecici");
    XMapWindow(m_display, window);
    XSync(m_display, False);
    const auto target = findTarget(m_backend.listTargets(CaptureKind::window), hexId(window));
    QVERIFY(target);

    // The target was taken while the window lived, so from here on it names a window that the
    // server no longer knows.
    XDestroyWindow(m_display, window);
    // Already destroyed above, so cleanup must not do it again.
    m_windows.clear();
    XSync(m_display, False);

    // Each of these hits BadWindow on the server: the process must live on.
    QVERIFY(m_backend.grabThumbnail(*target, 320, 180).bgrx.empty());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)m_backend.captureLaunchLine(*target));
    QVERIFY(!findTarget(m_backend.listTargets(CaptureKind::window), target->id));
    CaptureTarget forged = *target;
    // Starts like a window id but goes on with pipeline syntax. Copied into a launch line, the
    // rest would become an element of its own, so the backend must refuse the id as a whole.
    forged.id = "window:0x1 ! filesink location=/tmp/x";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)m_backend.captureLaunchLine(forged));

    // Grabbed together over one connection, the vanished window costs only its own thumbnail.
    const Window live = createWindow(300, 300, 120, 80);
    XStoreName(m_display, live, "Kalici");
    XMapWindow(m_display, live);
    XSync(m_display, False);
    const auto liveTarget = findTarget(m_backend.listTargets(CaptureKind::window), hexId(live));
    QVERIFY(liveTarget);
    // Results keep the order and count of the request: vanished, live, forged, live again. A
    // target asked for twice gets an image in both places.
    const auto images = m_backend.grabThumbnails({*target, *liveTarget, forged, *liveTarget}, 320, 180);
    QCOMPARE(images.size(), std::size_t(4));
    QVERIFY(images[0].bgrx.empty());
    QVERIFY(!images[1].bgrx.empty());
    QVERIFY(images[2].bgrx.empty());
    QVERIFY(!images[3].bgrx.empty());
}

void TestX11CaptureBackend::windowLaunchLineNamesOnlyTheXid()
{
    const Window window = createWindow(0, 0, 64, 64);
    // The title holds pipeline syntax; the exact comparison below shows that none of it reaches
    // the launch line.
    XStoreName(m_display, window, "x ! filesink location=/tmp/evil");
    XMapWindow(m_display, window);
    XSync(m_display, False);
    const auto target = findTarget(m_backend.listTargets(CaptureKind::window), hexId(window));
    QVERIFY(target);
    // The launch line has the id in decimal while the target's id is hex: 0x200001 would appear as
    // 2097153.
    QCOMPARE(m_backend.captureLaunchLine(*target),
             "ximagesrc use-damage=false xid=" + std::to_string(window) + " show-pointer=true");
}

void TestX11CaptureBackend::screenLaunchLineDeliversFrames()
{
    const auto screens = m_backend.listTargets(CaptureKind::screen);
    QVERIFY(!screens.empty());
    const std::string launch = m_backend.captureLaunchLine(screens[0]);
    QVERIFY(launch.starts_with("ximagesrc use-damage=false startx=0 starty=0 endx="));

    // The sink holds one frame and drops older ones, so the source isn't blocked while nobody is
    // pulling.
    const std::string description = launch + " ! videoconvert ! appsink name=sink max-buffers=1 drop=true";
    GError *error = nullptr;
    std::unique_ptr<GstElement, GstUnref> pipeline(gst_parse_launch(description.c_str(), &error));
    // gst_parse_launch can return a pipeline and still set an error, so both are checked.
    QVERIFY2(error == nullptr, error != nullptr ? error->message : "");
    QVERIFY(pipeline);
    // This lookup returns a reference of its own, released separately from the pipeline's.
    std::unique_ptr<GstElement, GstUnref> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    QVERIFY(sink);
    QVERIFY(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    // Waits up to 20 seconds and gives null if no frame comes. The size is read before the sample
    // is released, since the caps belong to it.
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 20 * GST_SECOND);
    int width = 0;
    int height = 0;
    if (sample != nullptr) {
        const GstStructure *caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &width);
        gst_structure_get_int(caps, "height", &height);
        gst_sample_unref(sample);
    }
    // Stopped before the checks below: a failing check returns at once, and the pipeline would
    // then be released while still playing.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    QVERIFY2(sample != nullptr, "no frame from the capture pipeline");
    QCOMPARE(width, screens[0].width);
    QCOMPARE(height, screens[0].height);
}

int TestX11CaptureBackend::clientListSize() const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // Reads at most 64 entries, plenty for the two windows expected here. If the property is
    // missing, the type comes back as None.
    XGetWindowProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_CLIENT_LIST", False), 0,
                       64, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return type == XA_WINDOW ? int(count) : -1;
}

void TestX11CaptureBackend::clientListUnderWindowManager()
{
    if (lumo::test::WindowManager::executable().isEmpty()) {
        QSKIP("openbox is not installed (scripts/install-deps.sh installs it)");
    }
    QVERIFY2(!lumo::test::WindowManager::runs(), "another window manager already runs on this display");

    // Mapped before the window manager starts, which then adopts them (no race with its start-up).
    const Window named = createWindow(200, 150, 300, 200);
    XStoreName(m_display, named, "Yonetilen pencere");
    XMapWindow(m_display, named);
    const Window nameless = createWindow(600, 150, 100, 100);
    XMapWindow(m_display, nameless);
    XSync(m_display, False);

    QVERIFY2(m_windowManager.start(), qPrintable(m_windowManager.errorString()));
    // The window manager adopts windows in its own time, so this polls until both are in its list;
    // listing earlier could still take the other path.
    QTRY_VERIFY_WITH_TIMEOUT(lumo::test::WindowManager::runs() && clientListSize() == 2, 10000);

    // From the client list: reparented into frames, still listed under their own ids; one without a
    // name is listed too (the root-children fallback would skip it).
    const auto targets = m_backend.listTargets(CaptureKind::window);
    const auto target = findTarget(targets, hexId(named));
    QVERIFY(target);
    QCOMPARE(target->name, std::string("Yonetilen pencere"));
    // Only the size is compared, not the position, because a window manager may place the window
    // elsewhere.
    QCOMPARE(target->width, 300);
    QCOMPARE(target->height, 200);
    QVERIFY(findTarget(targets, hexId(nameless)));

    // Minimised: gone from the list.
    XIconifyWindow(m_display, named, DefaultScreen(m_display));
    XSync(m_display, False);
    // Iconifying is only a request to the window manager, and XSync doesn't wait for it to act, so
    // the list is polled until the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!findTarget(m_backend.listTargets(CaptureKind::window), hexId(named)), 10000);
}

QTEST_GUILESS_MAIN(TestX11CaptureBackend)
#include "tst_x11_capture_backend.moc"
