#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <optional>

namespace lumo::test {

// What gst-discoverer-1.0 makes of a media file: its duration (none when the file has no usable
// one, as a file that was never finished) and whether it holds VP8 video.
struct MediaProbe {
    std::optional<std::chrono::milliseconds> duration;
    bool hasVp8Video = false;
    QString output;
};

inline MediaProbe probeMedia(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("gst-discoverer-1.0"), {QStringLiteral("-v"), path});
    process.waitForFinished(30000);
    MediaProbe probe;
    probe.output = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpression durationLine(QStringLiteral(R"(Duration: (\d+):(\d\d):(\d\d)\.(\d{3}))"));
    if (const auto match = durationLine.match(probe.output); match.hasMatch()) {
        const qint64 ms = ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60 +
                           match.captured(3).toLongLong()) *
                              1000 +
                          match.captured(4).toLongLong();
        if (ms > 0 && match.captured(1) != QStringLiteral("99")) {
            probe.duration = std::chrono::milliseconds(ms);
        }
    }
    probe.hasVp8Video = probe.output.contains(QStringLiteral("video/x-vp8"));
    return probe;
}

} // namespace lumo::test
