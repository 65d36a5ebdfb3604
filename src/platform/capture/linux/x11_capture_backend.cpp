/*
 * Lists the monitors and windows of an X display, grabs scaled pictures of them and builds
 * ximagesrc launch text. Public calls work through a Connection, which holds a process-wide mutex
 * while it lives and records X errors instead of letting them end the process. Helpers borrow it:
 * they send a request that waits for its reply, then ask replied() before they use the result. Ids
 * are what links one call to the next: a listing writes them, and later calls parse them and look
 * up the current geometry again, so a target that has gone is noticed then.
 */
#include "platform/capture/linux/x11_capture_backend.h"

#include "platform/capture/capture_limits.h"
#include "platform/system/linux/x11_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace lumo::platform {

namespace {

// Xlib is only safe across threads after XInitThreads, which this backend can't demand of the
// process: its calls take turns instead.
std::mutex g_callMutex;

// One connection for one call: opened, watched for errors, closed.
class Connection final {
public:
    // The turn is taken before the display is opened. If opening fails and the constructor throws,
    // the destructor doesn't run, but m_turn is already built and is released. The mutex isn't
    // recursive, so a thread must not create a second Connection while it holds one.
    explicit Connection(const std::string &name) : m_turn(g_callMutex)
    {
        m_display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (m_display == nullptr) {
            throw std::runtime_error("X ekranina baglanilamadi.");
        }
        trapXErrors(m_display);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection()
    {
        // Errors of requests still in flight must arrive while this connection is registered.
        XSync(m_display, False);
        // Must come before XCloseDisplay, which makes the display pointer invalid.
        untrapXErrors(m_display);
        XCloseDisplay(m_display);
    }

    [[nodiscard]] Display *display() const { return m_display; }
    [[nodiscard]] Window root() const { return DefaultRootWindow(m_display); }

    // Right after a request that waited for its reply: true when nothing failed since the last
    // check. No round trip needed, as errors arrive before the reply they precede.
    [[nodiscard]] bool replied() { return takeXError(m_display) == 0; }

    // False makes the server create a missing atom, so a name nobody has used yet gives a valid
    // atom that matches nothing, not None.
    [[nodiscard]] Atom atom(const char *name) const { return XInternAtom(m_display, name, False); }

private:
    // Declared before m_display and released after the destructor body, so the next caller can't
    // start until this display is closed.
    std::lock_guard<std::mutex> m_turn;
    Display *m_display = nullptr;
};

// Lets unique_ptr own memory that Xlib allocated, which has to go back through XFree and not
// delete.
struct XFreeDeleter {
    void operator()(void *data) const
    {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

struct PropertyData {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    // Counts items of the property's format, not bytes: characters for format 8, longs for format
    // 32.
    unsigned long count = 0;
};

// A property of the given type and item format (8 or 32 bits), or none when it is absent or
// different. At most `maxLength` 32-bit units are read.
std::optional<PropertyData> readProperty(Connection &connection, Window window, Atom property, Atom type, int format,
                                         long maxLength)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *raw = nullptr;
    // Offset 0 reads from the start, and False leaves the property in place on the window.
    const int status = XGetWindowProperty(connection.display(), window, property, 0, maxLength, False, type,
                                          &actualType, &actualFormat, &count, &remaining, &raw);
    // Takes ownership before the checks, so each early return frees the data. Xlib allocates a
    // buffer even for an empty property, so that case gives a result with count 0, and callers
    // must check for emptiness themselves.
    PropertyData result{std::unique_ptr<unsigned char, XFreeDeleter>(raw), count};
    // replied() stands first so that a recorded error is taken even when another condition would
    // fail as well; otherwise it would be blamed on the next request.
    if (!connection.replied() || status != Success || actualType != type || actualFormat != format || !result.data) {
        return std::nullopt;
    }
    return result;
}

// The 32-bit items of a property (Xlib hands them over as longs), or none when it is absent.
std::optional<std::vector<unsigned long>> longProperty(Connection &connection, Window window, Atom property, Atom type)
{
    const std::optional<PropertyData> read = readProperty(connection, window, property, type, 32, 65536);
    if (!read) {
        return std::nullopt;
    }
    // Where long has 64 bits, each item fills 8 bytes although its format is 32, so reading the
    // buffer as 32-bit integers would give wrong items.
    const auto *items = reinterpret_cast<const unsigned long *>(read->data.get());
    return std::vector<unsigned long>(items, items + read->count);
}

std::optional<std::string> textProperty(Connection &connection, Window window, Atom property, Atom type)
{
    const std::optional<PropertyData> read = readProperty(connection, window, property, type, 8, 4096);
    if (!read) {
        return std::nullopt;
    }
    // Built with the count, as the text may contain zero bytes.
    return std::string(reinterpret_cast<const char *>(read->data.get()), read->count);
}

// Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes are enough for the
// upper half: 0xe9 becomes 0xc3 0xa9.
std::string latin1ToUtf8(const std::string &latin1)
{
    std::string utf8;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(char(0xc0 | (byte >> 6)));
            utf8.push_back(char(0x80 | (byte & 0x3f)));
        }
    }
    return utf8;
}

// Tries the UTF-8 name, then the Latin-1 one, then Xlib's conversion; an absent or empty property
// moves on to the next. The result can be empty, and the caller decides what that means.
std::string windowName(Connection &connection, Window window)
{
    if (auto name = textProperty(connection, window, connection.atom("_NET_WM_NAME"), connection.atom("UTF8_STRING"));
        name && !name->empty()) {
        return tidyCaptureName(std::move(*name));
    }
    if (auto name = textProperty(connection, window, XA_WM_NAME, XA_STRING); name && !name->empty()) {
        return tidyCaptureName(latin1ToUtf8(*name));
    }
    // Other encodings (COMPOUND_TEXT): let Xlib convert.
    XTextProperty property{};
    if (XGetWMName(connection.display(), window, &property) == 0 || property.value == nullptr) {
        return {};
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> value(property.value);
    char **list = nullptr;
    int count = 0;
    std::string name;
    // A positive result counts characters that couldn't be converted and still comes with a list;
    // negative results are failures.
    if (Xutf8TextPropertyToTextList(connection.display(), &property, &list, &count) >= Success && list != nullptr) {
        if (count > 0 && list[0] != nullptr) {
            // Copied before XFreeStringList, which frees the strings together with the list. Only
            // the first string of the list is used.
            name = list[0];
        }
        XFreeStringList(list);
    }
    return tidyCaptureName(std::move(name));
}

struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The position in this list is the number in a screen id, both when listing and when looking one
// up. Any filtering therefore belongs in here, or the two would disagree.
std::vector<Monitor> monitors(Connection &connection)
{
    std::vector<Monitor> found;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // XRRGetMonitors needs RandR 1.5, so an older server goes to the fallback below.
    if (XRRQueryExtension(connection.display(), &eventBase, &errorBase) &&
        XRRQueryVersion(connection.display(), &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo *info = XRRGetMonitors(connection.display(), connection.root(), True, &count);
        if (info != nullptr) {
            for (int i = 0; i < count; ++i) {
                if (info[i].width > 0 && info[i].height > 0) {
                    found.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
                }
            }
            XRRFreeMonitors(info);
        }
    }
    // Without usable monitors the whole X screen counts as one, so the list is never empty and
    // index 0 exists.
    if (found.empty()) {
        const int screen = DefaultScreen(connection.display());
        found.push_back(
            {0, 0, DisplayWidth(connection.display(), screen), DisplayHeight(connection.display(), screen)});
    }
    return found;
}

// "screen:<n>" / "window:0x<hex>" back to a number; none for anything else.
std::optional<unsigned long> parseId(const std::string &id, std::string_view prefix, int base)
{
    // Also refuses a bare prefix with no number behind it.
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const char *first = id.data() + prefix.size();
    const char *last = id.data() + id.size();
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(first, last, value, base);
    // The whole rest must be a number: "screen:1x" stops before the end and is refused, as are a
    // sign, a leading space and a value too big for unsigned long.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned long> screenIndex(const std::string &id)
{
    return parseId(id, "screen:", 10);
}

std::optional<Window> windowId(const std::string &id)
{
    const auto value = parseId(id, "window:0x", 16);
    // 0 is None in X and never names a window.
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return static_cast<Window>(*value);
}

// The inverse of windowId: window 42 becomes "window:0x2a", which parses back to 42. The buffer
// has ample room for the 16 digits of a 64-bit value.
std::string hexId(Window window)
{
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long>(window), 16);
    return "window:0x" + std::string(buffer, error == std::errc() ? end : buffer);
}

// An absent property counts as one that lacks the atom, so windows that set no state or type pass
// the filters.
bool hasAtom(const std::optional<std::vector<unsigned long>> &atoms, Atom wanted)
{
    return atoms && std::find(atoms->begin(), atoms->end(), wanted) != atoms->end();
}

// Turns a window into a target, or gives none when it shouldn't be offered. needsName is set for
// the plain children of the root, where a nameless window is left out; a window from the client
// list gets a placeholder name instead.
std::optional<CaptureTarget> windowTarget(Connection &connection, Window window, bool needsName)
{
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(connection.display(), window, &attributes);
    if (!connection.replied() || status == 0) {
        return std::nullopt; // gone meanwhile
    }
    // IsViewable requires the window and all its ancestors to be mapped, and an InputOnly window
    // has no pixels to grab.
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly || attributes.width <= 0 ||
        attributes.height <= 0) {
        return std::nullopt;
    }
    const auto states = longProperty(connection, window, connection.atom("_NET_WM_STATE"), XA_ATOM);
    // A minimised window can carry this state while it is still mapped, so the map state alone
    // doesn't rule it out.
    if (hasAtom(states, connection.atom("_NET_WM_STATE_HIDDEN"))) {
        return std::nullopt;
    }
    const auto types = longProperty(connection, window, connection.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
    // Panels and the desktop background are managed windows too, but not ones to offer for
    // sharing.
    if (hasAtom(types, connection.atom("_NET_WM_WINDOW_TYPE_DOCK")) ||
        hasAtom(types, connection.atom("_NET_WM_WINDOW_TYPE_DESKTOP"))) {
        return std::nullopt;
    }
    // Sharing our own window would show the share inside itself.
    const auto pid = longProperty(connection, window, connection.atom("_NET_WM_PID"), XA_CARDINAL);
    // A window that doesn't publish its process id can't be recognised as ours and stays in the
    // list.
    if (pid && !pid->empty() && pid->front() == static_cast<unsigned long>(getpid())) {
        return std::nullopt;
    }
    std::string name = windowName(connection, window);
    if (name.empty()) {
        if (needsName) {
            return std::nullopt;
        }
        name = "Adsiz pencere";
    }
    int x = 0;
    int y = 0;
    Window child = None;
    // The position in the attributes is relative to the parent, which is often the window
    // manager's frame. Translating the window's own corner 0, 0 to the root gives the place on the
    // desktop.
    XTranslateCoordinates(connection.display(), window, connection.root(), 0, 0, &x, &y, &child);
    if (!connection.replied()) {
        return std::nullopt;
    }
    return CaptureTarget{hexId(window),    std::move(name),  CaptureKind::window, x, y,
                         attributes.width, attributes.height};
}

// A window manager that crashed leaves its root properties behind: trust the client list only
// while the window it named as its check window exists.
bool windowManagerRuns(Connection &connection)
{
    const auto check =
        longProperty(connection, connection.root(), connection.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!check || check->empty()) {
        return false;
    }
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(connection.display(), static_cast<Window>(check->front()), &attributes);
    // replied() comes first so that the error from a vanished check window is taken here and not
    // left for the next request.
    return connection.replied() && status != 0;
}

std::vector<CaptureTarget> listWindows(Connection &connection)
{
    std::vector<CaptureTarget> targets;
    const auto clients = windowManagerRuns(connection) ? longProperty(connection, connection.root(),
                                                                      connection.atom("_NET_CLIENT_LIST"), XA_WINDOW)
                                                       : std::nullopt;
    // A client list that is present but empty is a valid answer and ends here; only a missing one
    // leads to the search through the root's children.
    if (clients) {
        for (const unsigned long client : *clients) {
            if (auto target = windowTarget(connection, static_cast<Window>(client), false)) {
                targets.push_back(std::move(*target));
            }
        }
        return targets;
    }
    // No window manager: the root's mapped children that carry a name, top-most first.
    Window rootReturn = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(connection.display(), connection.root(), &rootReturn, &parent, &children, &count);
    // Owns the array before the checks, so each return below frees it.
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    if (!connection.replied() || status == 0 || children == nullptr) {
        return targets;
    }
    // XQueryTree lists children from bottom to top, hence the walk backwards. Using i - 1 keeps
    // the unsigned counter from wrapping at zero: with 3 children it visits 2, 1, 0.
    for (unsigned int i = count; i > 0; --i) {
        if (auto target = windowTarget(connection, children[i - 1], true)) {
            targets.push_back(std::move(*target));
        }
    }
    return targets;
}

// Cuts one colour channel out of a pixel and stretches it to 0..255. With the 5-bit mask 0xf800
// the shift is 11 and the maximum 31, so pixel 0x8000 holds 16 and gives 16 * 255 / 31 = 131.
unsigned int channelOf(unsigned long pixel, unsigned long mask)
{
    // Without this an empty mask would never end the loop below, which looks for the lowest set
    // bit.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
        ++shift;
    }
    const unsigned long max = mask >> shift;
    return static_cast<unsigned int>(((pixel & mask) >> shift) * 255UL / max);
}

// Box-sampled scale-down of an X image into B G R X, at most 4x4 samples per output pixel.
CaptureImage toThumbnail(XImage *image, int maxWidth, int maxHeight)
{
    const int width = image->width;
    const int height = image->height;
    const ThumbnailSize size = fitThumbnail(width, height, maxWidth, maxHeight);
    CaptureImage out;
    out.width = size.width;
    out.height = size.height;
    out.bgrx.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    // In this layout the bytes in memory are already B G R X and can be read straight from the
    // buffer. Other depths, byte orders and masks go through XGetPixel, which handles them at a
    // higher cost per pixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int oy = 0; oy < out.height; ++oy) {
        // Each output row covers the source rows from y0 up to but not including y1, and
        // neighbours meet without gaps: 10 rows shrunk to 4 give 0-2, 2-5, 5-7 and 7-10.
        const int y0 = int(std::int64_t(oy) * height / out.height);
        // At least one row, and likewise one column below, keeps samples above zero for the
        // divisions at the end.
        const int y1 = std::max(y0 + 1, int(std::int64_t(oy + 1) * height / out.height));
        // The step is rounded down: 16 rows give step 4 and 4 samples, 7 rows give step 1 and 7
        // samples.
        const int yStep = std::max(1, (y1 - y0) / 4);
        for (int ox = 0; ox < out.width; ++ox) {
            const int x0 = int(std::int64_t(ox) * width / out.width);
            const int x1 = std::max(x0 + 1, int(std::int64_t(ox + 1) * width / out.width));
            const int xStep = std::max(1, (x1 - x0) / 4);
            unsigned int sum[3] = {0, 0, 0};
            unsigned int samples = 0;
            for (int y = y0; y < y1; y += yStep) {
                for (int x = x0; x < x1; x += xStep) {
                    if (direct) {
                        // Rows are found through bytes_per_line, as the image may pad them beyond
                        // the width.
                        const auto *pixel = reinterpret_cast<const std::uint8_t *>(image->data) +
                                            std::size_t(y) * std::size_t(image->bytes_per_line) + std::size_t(x) * 4;
                        sum[0] += pixel[0];
                        sum[1] += pixel[1];
                        sum[2] += pixel[2];
                    } else {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        // Blue goes into sum[0] and red into sum[2], the same order as the direct
                        // path, so both fill the output alike.
                        sum[0] += channelOf(pixel, image->blue_mask);
                        sum[1] += channelOf(pixel, image->green_mask);
                        sum[2] += channelOf(pixel, image->red_mask);
                    }
                    ++samples;
                }
            }
            std::uint8_t *target = out.bgrx.data() + (std::size_t(oy) * std::size_t(out.width) + std::size_t(ox)) * 4;
            target[0] = std::uint8_t(sum[0] / samples);
            target[1] = std::uint8_t(sum[1] / samples);
            target[2] = std::uint8_t(sum[2] / samples);
            // The fourth byte carries no picture data; 0xff makes it opaque for a reader that
            // takes it as alpha.
            target[3] = 0xff;
        }
    }
    return out;
}

// A rectangle to grab, in the coordinates of its own drawable: the window's for a window, the
// root's for a monitor.
struct Area {
    Drawable drawable = None;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The part of a window that lies on the screen, in the window's coordinates (XGetImage refuses
// anything beyond the screen).
std::optional<Area> visibleWindowArea(Connection &connection, Window window)
{
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(connection.display(), window, &attributes);
    if (!connection.replied() || status == 0 || attributes.map_state != IsViewable || attributes.c_class == InputOnly) {
        return std::nullopt;
    }
    int rootX = 0;
    int rootY = 0;
    Window child = None;
    XTranslateCoordinates(connection.display(), window, connection.root(), 0, 0, &rootX, &rootY, &child);
    if (!connection.replied()) {
        return std::nullopt;
    }
    const int screen = DefaultScreen(connection.display());
    const int left = std::max(rootX, 0);
    const int top = std::max(rootY, 0);
    const int right = std::min(rootX + attributes.width, DisplayWidth(connection.display(), screen));
    const int bottom = std::min(rootY + attributes.height, DisplayHeight(connection.display(), screen));
    // Nothing is left when the window lies wholly beyond the screen's edges.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    // Subtracting the root position turns the clipped rectangle back into window coordinates. An
    // 800 wide window at x -100 on a 1920 wide screen is visible from 0 to 700, so the area starts
    // at x 100 and is 700 wide.
    return Area{window, left - rootX, top - rootY, right - left, bottom - top};
}

std::optional<Area> screenArea(Connection &connection, const std::string &id)
{
    const auto index = screenIndex(id);
    const auto all = monitors(connection);
    // The monitors are read afresh, so the index may point past the end after one was unplugged.
    if (!index || *index >= all.size()) {
        return std::nullopt;
    }
    const Monitor &monitor = all[*index];
    const int screen = DefaultScreen(connection.display());
    // Clipped to the X screen like a window, since the grab from the root must not reach beyond
    // it. The result needs no shift, as monitor positions are root coordinates already.
    const int left = std::max(monitor.x, 0);
    const int top = std::max(monitor.y, 0);
    const int right = std::min(monitor.x + monitor.width, DisplayWidth(connection.display(), screen));
    const int bottom = std::min(monitor.y + monitor.height, DisplayHeight(connection.display(), screen));
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return Area{connection.root(), left, top, right - left, bottom - top};
}

// One thumbnail on a connection that may have served other targets before.
CaptureImage thumbnailOn(Connection &connection, const CaptureTarget &target, int maxWidth, int maxHeight)
{
    // An error the previous target left behind is not this one's.
    (void)connection.replied();
    // Stays empty for an id that doesn't parse or a target that isn't visible now; both end in an
    // empty image.
    std::optional<Area> area;
    if (target.kind == CaptureKind::screen) {
        area = screenArea(connection, target.id);
    } else if (const auto window = windowId(target.id)) {
        area = visibleWindowArea(connection, *window);
    }
    // Checked before the grab, because XGetImage brings the full-size area over before anything is
    // scaled down.
    if (!area || area->width > kMaxCaptureSide || area->height > kMaxCaptureSide) {
        return {};
    }
    XImage *image = XGetImage(connection.display(), area->drawable, area->x, area->y, unsigned(area->width),
                              unsigned(area->height), AllPlanes, ZPixmap);
    // Asked before the null check so that a failed grab, such as a window closed since its area
    // was read, doesn't leave its error behind.
    const bool ok = connection.replied();
    if (image == nullptr) {
        return {};
    }
    CaptureImage thumbnail;
    if (ok && image->width > 0 && image->height > 0) {
        thumbnail = toThumbnail(image, std::min(maxWidth, kMaxCaptureSide), std::min(maxHeight, kMaxCaptureSide));
    }
    // Frees the pixel buffer together with the image, so it has to wait until toThumbnail has made
    // its own copy.
    XDestroyImage(image);
    return thumbnail;
}

} // namespace

// Only stores the name; a display that can't be reached shows up when a call opens its connection.
X11CaptureBackend::X11CaptureBackend(std::string displayName) : m_displayName(std::move(displayName))
{
}

std::vector<CaptureTarget> X11CaptureBackend::listTargets(CaptureKind kind)
{
    Connection connection(m_displayName);
    if (kind == CaptureKind::window) {
        return listWindows(connection);
    }
    std::vector<CaptureTarget> targets;
    const auto all = monitors(connection);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Monitor &monitor = all[i];
        // The id counts from 0 and the visible name from 1: a first monitor of 1920 x 1080 is
        // "screen:0" and "Ekran 1 (1920x1080)".
        targets.push_back({"screen:" + std::to_string(i),
                           "Ekran " + std::to_string(i + 1) + " (" + std::to_string(monitor.width) + "x" +
                               std::to_string(monitor.height) + ")",
                           CaptureKind::screen, monitor.x, monitor.y, monitor.width, monitor.height});
    }
    return targets;
}

CaptureImage X11CaptureBackend::grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight)
{
    // front() is valid because grabThumbnails returns one image for each target, even when it
    // fails.
    return grabThumbnails({target}, maxWidth, maxHeight).front();
}

std::vector<CaptureImage> X11CaptureBackend::grabThumbnails(const std::vector<CaptureTarget> &targets, int maxWidth,
                                                            int maxHeight)
{
    // Sized up front so that images[i] belongs to targets[i] and a slot that is never filled stays
    // an empty image.
    std::vector<CaptureImage> images(targets.size());
    if (maxWidth <= 0 || maxHeight <= 0 || targets.empty()) {
        return images;
    }
    try {
        Connection connection(m_displayName);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            images[i] = thumbnailOn(connection, targets[i], maxWidth, maxHeight);
        }
    } catch (const std::exception &) {
        // No display: every image stays empty.
    }
    return images;
}

std::string X11CaptureBackend::captureLaunchLine(const CaptureTarget &target)
{
    Connection connection(m_displayName);
    // Only numbers read back from the server go into the line, never text from the target.
    if (target.kind == CaptureKind::screen) {
        // Looked up again and not taken from the target's fields, which may date from before a
        // change of the monitor layout.
        const auto area = screenArea(connection, target.id);
        if (!area) {
            throw std::runtime_error("Ekran artik mevcut degil.");
        }
        // endx and endy name the last pixel included, hence the - 1: a 1280 wide monitor at x 1920
        // runs from 1920 to 3199.
        return "ximagesrc use-damage=false startx=" + std::to_string(area->x) + " starty=" + std::to_string(area->y) +
               " endx=" + std::to_string(area->x + area->width - 1) +
               " endy=" + std::to_string(area->y + area->height - 1) + " show-pointer=true";
    }
    const auto window = windowId(target.id);
    XWindowAttributes attributes{};
    // The id is tested first, as the next condition dereferences it. A window that exists but
    // isn't viewable is refused with the same error.
    if (!window || XGetWindowAttributes(connection.display(), *window, &attributes) == 0 || !connection.replied() ||
        attributes.map_state != IsViewable) {
        throw std::runtime_error("Pencere artik mevcut degil.");
    }
    // The id holds the window number in hex while the launch text gets it in decimal:
    // "window:0x2a" becomes xid=42.
    return "ximagesrc use-damage=false xid=" + std::to_string(static_cast<unsigned long>(*window)) +
           " show-pointer=true";
}

} // namespace lumo::platform
