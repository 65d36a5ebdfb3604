// A busy picture for the road bench: 150 random rectangles at 30 fps in a 600x400 X window on its own
// connection and thread, each frame numbered by a two-row barcode so the viewer side can redraw the
// frame it received and tell a correct picture from a corrupt one (header-only: the bench is one
// translation unit).
#pragma once

#include "bench_support.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <X11/Xlib.h>
// Xlib names that clash with Qt's event types.
#undef KeyPress
#undef KeyRelease

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace lumo::bench {

class BusyPicture final {
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 400;
    static constexpr int kRectangles = 150;
    static constexpr int kFps = 30;
    // The frame number: 16 cells of bits, then 16 cells of the complement, so a damaged code reads
    // as no number at all instead of a wrong one.
    static constexpr int kBits = 16;
    static constexpr int kCell = 16;
    static constexpr int kCodeHeight = 2 * kCell;
    // Blocks the received picture is compared by: their mean colour survives even a starved
    // encoder's quantisation, while a decode from broken references moves it far.
    static constexpr int kBlock = 20;
    static constexpr int kBlockColumns = kWidth / kBlock;
    static constexpr int kBlockRows = (kHeight - kCodeHeight) / kBlock;
    static constexpr std::size_t kBlocks = std::size_t(kBlockColumns * kBlockRows);

    struct Verdict {
        std::optional<quint32> frame; // the barcode's number; empty when unreadable
        double badShare = 1.0; // blocks whose mean colour is far from the frame drawn
        std::optional<double> paintedAt; // when the bench put that frame on the screen
    };

    explicit BusyPicture(QPoint topLeft) : m_topLeft(topLeft) { }
    ~BusyPicture() { stop(); }
    BusyPicture(const BusyPicture &) = delete;
    BusyPicture &operator=(const BusyPicture &) = delete;

    [[nodiscard]] QRect area() const { return {m_topLeft, QSize(kWidth, kHeight)}; }

    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr) {
            return false;
        }
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0;
        m_window =
            XCreateWindow(m_display, RootWindow(m_display, screen), m_topLeft.x(), m_topLeft.y(), kWidth, kHeight, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        m_pixmap = XCreatePixmap(m_display, m_window, kWidth, kHeight, DefaultDepth(m_display, screen));
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        m_running = true;
        m_thread = std::thread([this] { paintLoop(); });
        return true;
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
        if (m_display != nullptr) {
            XFreeGC(m_display, m_gc);
            XFreePixmap(m_display, m_pixmap);
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    // GUI thread: judges a received frame (the whole screen, scaled by `scale` from the X screen).
    Verdict judge(const QImage &frame, double scaleX, double scaleY)
    {
        Verdict verdict;
        if (frame.isNull() || frame.depth() != 32) {
            return verdict;
        }
        const auto at = [&](int x, int y) -> QRgb {
            const int fx = std::clamp(int((m_topLeft.x() + x) * scaleX), 0, frame.width() - 1);
            const int fy = std::clamp(int((m_topLeft.y() + y) * scaleY), 0, frame.height() - 1);
            return reinterpret_cast<const QRgb *>(frame.constScanLine(fy))[fx];
        };
        quint32 number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            const int x = bit * kCell + kCell / 2;
            const bool one = qGray(at(x, kCell / 2)) > 128;
            const bool complement = qGray(at(x, kCell + kCell / 2)) > 128;
            if (one == complement) {
                return verdict;
            }
            number |= quint32(one) << bit;
        }
        verdict.frame = number;
        verdict.paintedAt = paintedAt(number);
        const std::array<QRgb, kBlocks> &expected = expectedMeans(number);
        const std::array<QRgb, kBlocks> received = blockMeans(at);
        int bad = 0;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            const QRgb want = expected[i];
            const QRgb got = received[i];
            const int distance = std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                                 std::abs(qBlue(got) - qBlue(want));
            if (distance > kBadDistance) {
                ++bad;
            }
        }
        verdict.badShare = double(bad) / double(kBlocks);
        return verdict;
    }

private:
    // Sum of the three channels' differences of a block's mean colour.
    static constexpr int kBadDistance = 90;
    static constexpr std::size_t kHistory = 1024;

    struct Shape {
        QRect rect;
        QRgb colour;
    };

    // The frame's content follows from its number alone, so the viewer side can redraw it.
    static std::vector<Shape> shapesOf(quint32 number)
    {
        std::mt19937 random(number * 2654435761u + 1u);
        std::vector<Shape> shapes;
        shapes.reserve(kRectangles);
        for (int i = 0; i < kRectangles; ++i) {
            const int w = 8 + int(random() % 120);
            const int h = 8 + int(random() % 90);
            const int x = int(random() % unsigned(kWidth - w));
            const int y = int(random() % unsigned(kHeight - h));
            const auto channel = [&random] { return int(random() % 256); };
            shapes.push_back({QRect(x, y, w, h), qRgb(channel(), channel(), channel())});
        }
        return shapes;
    }

    static std::vector<Shape> codeOf(quint32 number)
    {
        std::vector<Shape> cells;
        for (int bit = 0; bit < kBits; ++bit) {
            const bool one = (number >> bit) & 1u;
            cells.push_back({QRect(bit * kCell, 0, kCell, kCell), one ? qRgb(255, 255, 255) : qRgb(0, 0, 0)});
            cells.push_back({QRect(bit * kCell, kCell, kCell, kCell), one ? qRgb(0, 0, 0) : qRgb(255, 255, 255)});
        }
        return cells;
    }

    static unsigned long pixelOf(QRgb colour)
    {
        return (unsigned long)(qRed(colour)) << 16 | (unsigned long)(qGreen(colour)) << 8 |
               (unsigned long)qBlue(colour);
    }

    // Painter thread: drawn off screen, then one copy, so a capture never sees half a frame.
    void paintLoop()
    {
        using namespace std::chrono;
        const auto period = duration_cast<Clock::duration>(duration<double>(1.0 / kFps));
        auto next = Clock::now();
        quint32 number = 0;
        while (m_running) {
            number = (number + 1) & 0xffffu;
            XSetForeground(m_display, m_gc, 0);
            XFillRectangle(m_display, m_pixmap, m_gc, 0, 0, kWidth, kHeight);
            for (const std::vector<Shape> &shapes : {shapesOf(number), codeOf(number)}) {
                for (const Shape &shape : shapes) {
                    XSetForeground(m_display, m_gc, pixelOf(shape.colour));
                    XFillRectangle(m_display, m_pixmap, m_gc, shape.rect.x(), shape.rect.y(),
                                   unsigned(shape.rect.width()), unsigned(shape.rect.height()));
                }
            }
            XCopyArea(m_display, m_pixmap, m_window, m_gc, 0, 0, kWidth, kHeight, 0, 0);
            XSync(m_display, False);
            {
                const std::lock_guard lock(m_mutex);
                m_painted[number % kHistory] = {number, nowMs()};
            }
            next += period;
            const auto now = Clock::now();
            if (next < now) {
                next = now; // fell behind: no burst to catch up
            }
            std::this_thread::sleep_until(next);
        }
    }

    std::optional<double> paintedAt(quint32 number) const
    {
        const std::lock_guard lock(m_mutex);
        const auto &entry = m_painted[number % kHistory];
        if (entry.first == number && entry.second > 0) {
            return entry.second;
        }
        return std::nullopt;
    }

    // The mean colour of each block's inside (edges left out: scaling and chroma blur them).
    template <typename PixelAt>
    static std::array<QRgb, kBlocks> blockMeans(const PixelAt &at)
    {
        std::array<QRgb, kBlocks> means{};
        for (int row = 0; row < kBlockRows; ++row) {
            for (int column = 0; column < kBlockColumns; ++column) {
                int r = 0;
                int g = 0;
                int b = 0;
                int n = 0;
                const int x0 = column * kBlock;
                const int y0 = kCodeHeight + row * kBlock;
                for (int y = y0 + 2; y < y0 + kBlock - 2; y += 2) {
                    for (int x = x0 + 2; x < x0 + kBlock - 2; x += 2) {
                        const QRgb pixel = at(x, y);
                        r += qRed(pixel);
                        g += qGreen(pixel);
                        b += qBlue(pixel);
                        ++n;
                    }
                }
                means[std::size_t(row * kBlockColumns + column)] = qRgb(r / n, g / n, b / n);
            }
        }
        return means;
    }

    const std::array<QRgb, kBlocks> &expectedMeans(quint32 number)
    {
        if (m_meansFor == number) {
            return m_means;
        }
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            for (const std::vector<Shape> &shapes : {shapesOf(number), codeOf(number)}) {
                for (const Shape &shape : shapes) {
                    painter.fillRect(shape.rect, QColor(shape.colour));
                }
            }
        }
        m_means =
            blockMeans([&image](int x, int y) { return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]; });
        m_meansFor = number;
        return m_means;
    }

    QPoint m_topLeft;
    Display *m_display = nullptr;
    Window m_window = 0;
    Pixmap m_pixmap = 0;
    GC m_gc = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    std::array<std::pair<quint32, double>, kHistory> m_painted{};
    // GUI thread only.
    std::optional<quint32> m_meansFor;
    std::array<QRgb, kBlocks> m_means{};
};

} // namespace lumo::bench
