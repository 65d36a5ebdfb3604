// The picture side of the benchmarks that stream video: a synthetic busy desktop with a frame
// counter drawn into it, the counter read back from a decoded picture (QImage or a raw buffer on a
// streaming thread) and per-counter timestamps, so latency is measured frame by frame (header-only:
// each bench is one translation unit).
#pragma once

#include "bench_support.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSize>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lumo::bench {

// ---- Frame counter drawn into the picture --------------------------------------------------------
// A row of big black/white blocks: 16 counter bits, an even-parity bit and a white/black guard pair.
// Read by averaging a patch at the centre of each block, so compression noise doesn't flip bits.
inline constexpr int kCounterBits = 16;
inline constexpr int kBlock = 96;
inline constexpr int kRowX = 48;
inline constexpr int kRowY = 48;
inline constexpr int kBlocks = kCounterBits + 3; // guard white, 16 bits, parity, guard black

inline void drawCounter(QImage &image, quint32 counter)
{
    QPainter painter(&image);
    int parity = 0;
    for (int i = 0; i < kBlocks; ++i) {
        bool white = false;
        if (i == 0) {
            white = true;
        } else if (i <= kCounterBits) {
            white = (counter >> (kCounterBits - i)) & 1u;
            parity ^= int(white);
        } else if (i == kCounterBits + 1) {
            white = parity != 0;
        }
        painter.fillRect(kRowX + i * kBlock, kRowY, kBlock, kBlock, white ? Qt::white : Qt::black);
    }
}

// `luma(x, y)` gives 0..255; nullopt when the guards or the parity don't match.
inline std::optional<quint32> readCounter(const std::function<int(int, int)> &luma)
{
    const auto isWhite = [&luma](int block) {
        const int cx = kRowX + block * kBlock + kBlock / 2;
        const int cy = kRowY + kBlock / 2;
        int sum = 0;
        for (int dy = -8; dy < 8; dy += 4) {
            for (int dx = -8; dx < 8; dx += 4) {
                sum += luma(cx + dx, cy + dy);
            }
        }
        return sum / 16 > 128;
    };
    if (!isWhite(0) || isWhite(kBlocks - 1)) {
        return std::nullopt;
    }
    quint32 counter = 0;
    int parity = 0;
    for (int i = 1; i <= kCounterBits; ++i) {
        const bool bit = isWhite(i);
        counter = (counter << 1) | quint32(bit);
        parity ^= int(bit);
    }
    if (isWhite(kCounterBits + 1) != (parity != 0)) {
        return std::nullopt;
    }
    return counter;
}

inline std::optional<quint32> readCounter(const QImage &image)
{
    if (image.width() < kRowX + kBlocks * kBlock || image.height() < kRowY + kBlock) {
        return std::nullopt;
    }
    return readCounter([&image](int x, int y) { return qGray(image.pixel(x, y)); });
}

// Streaming thread: reads the counter from a raw buffer in whatever format the pad carries.
inline std::optional<quint32> readCounter(GstPad *pad, GstBuffer *buffer)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        return std::nullopt;
    }
    GstVideoInfo info;
    const bool parsed = gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    if (!parsed || GST_VIDEO_INFO_WIDTH(&info) < kRowX + kBlocks * kBlock ||
        GST_VIDEO_INFO_HEIGHT(&info) < kRowY + kBlock) {
        return std::nullopt;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        return std::nullopt;
    }
    const auto *data = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    std::optional<quint32> counter;
    if (GST_VIDEO_INFO_IS_YUV(&info) && GST_VIDEO_FRAME_N_PLANES(&frame) >= 2) {
        counter = readCounter([&](int x, int y) { return int(data[y * stride + x]); });
    } else if (GST_VIDEO_INFO_IS_RGB(&info) && GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0) == 4) {
        counter = readCounter([&](int x, int y) {
            const uchar *p = data + y * stride + x * 4;
            return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
        });
    }
    gst_video_frame_unmap(&frame);
    return counter;
}

// ---- Timestamps per counter, written from any thread ---------------------------------------------
class Stamps final {
public:
    void record(quint32 counter, double ms)
    {
        const std::lock_guard lock(m_mutex);
        m_times.try_emplace(counter, ms); // the first sighting counts
    }
    [[nodiscard]] std::optional<double> find(quint32 counter) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_times.find(counter);
        return it == m_times.end() ? std::nullopt : std::optional<double>(it->second);
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_times.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<quint32, double> m_times;
};

// Adds a buffer probe that stamps each counter it can read; the stamps outlive the pipeline.
inline void stampAtPad(GstElement *element, const char *padName, std::shared_ptr<Stamps> stamps)
{
    GstPad *pad = gst_element_get_static_pad(element, padName);
    if (!pad) {
        return;
    }
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer data) {
            const double at = nowMs();
            if (const auto counter = readCounter(pad, GST_PAD_PROBE_INFO_BUFFER(info))) {
                (*static_cast<std::shared_ptr<Stamps> *>(data))->record(*counter, at);
            }
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Stamps>(std::move(stamps)),
        [](gpointer data) { delete static_cast<std::shared_ptr<Stamps> *>(data); });
    gst_object_unref(pad);
}

// ---- Synthetic screen: a busy desktop picture that scrolls, with the counter on top --------------
class ScreenSource final {
public:
    explicit ScreenSource(QSize size) : m_size(size)
    {
        m_background = QImage(size.width(), size.height() * 2, QImage::Format_RGB32);
        m_background.fill(QColor(236, 239, 244));
        QPainter painter(&m_background);
        QRandomGenerator random(42);
        for (int i = 0; i < 2500; ++i) {
            const QColor colour =
                QColor::fromHsv(int(random.bounded(360)), 40 + int(random.bounded(180)), 60 + int(random.bounded(190)));
            painter.fillRect(int(random.bounded(size.width())), int(random.bounded(size.height() * 2)),
                             4 + int(random.bounded(220)), 2 + int(random.bounded(40)), colour);
        }
        // Text-like lines: rows of short dark dashes.
        for (int y = 0; y < size.height() * 2; y += 18) {
            for (int x = 0; x < size.width();) {
                const int w = 6 + int(random.bounded(40));
                painter.fillRect(x, y, w, 9, QColor(40, 40, 48));
                x += w + 6;
            }
        }
    }

    // The next frame: the background scrolled down by a few lines, and the counter. A screen grabber
    // writes into buffers it reuses: so does this source, once the pipeline has let go of one, so
    // that the heap behaves as in the application.
    [[nodiscard]] QImage frame(quint32 counter)
    {
        QImage *target = nullptr;
        for (QImage &buffer : m_buffers) {
            if (buffer.isDetached()) {
                std::atomic_thread_fence(std::memory_order_acquire);
                target = &buffer;
                break;
            }
        }
        if (!target) {
            target = &m_buffers[m_next];
            m_next = (m_next + 1) % m_buffers.size();
            *target = QImage(m_size, QImage::Format_RGB32);
        }
        const int offset = int((counter * 4) % quint32(m_size.height()));
        const qsizetype bytes = target->bytesPerLine() * m_size.height();
        std::memcpy(target->bits(), m_background.constScanLine(offset), std::size_t(bytes));
        drawCounter(*target, counter);
        return *target;
    }

private:
    QSize m_size;
    QImage m_background;
    std::array<QImage, 4> m_buffers;
    std::size_t m_next = 0;
};

// Milliseconds from `from` to `to` for each counter in [first, last) seen at both.
inline std::vector<double> latencies(const Stamps &from, const Stamps &to, quint32 first, quint32 last)
{
    std::vector<double> values;
    for (quint32 c = first; c < last; ++c) {
        const auto sent = from.find(c % (1u << kCounterBits));
        const auto received = to.find(c % (1u << kCounterBits));
        if (sent && received) {
            values.push_back(*received - *sent);
        }
    }
    return values;
}

} // namespace lumo::bench
