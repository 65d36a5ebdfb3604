#pragma once

#include "platform/input/fake/recording_user32_input.h"
#include "remote/session/host_input_channel.h"
#include "remote/session/input_injector.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtMessageHandler>

namespace lumo::test {

// One line per record, so a failed comparison shows the whole sequence: "mouse 32768,32768 data 0
// flags 0xc001", "key 65 down", "char U+00e7 down".
inline QString describe(const platform::InputRecord &record)
{
    if (record.type == platform::kInputKeyboard && (record.ki.dwFlags & platform::kKeyEventUnicode) != 0) {
        return QStringLiteral("char U+%1 %2")
            .arg(record.ki.wScan, 4, 16, QLatin1Char('0'))
            .arg((record.ki.dwFlags & platform::kKeyEventKeyUp) != 0 ? QStringLiteral("up") : QStringLiteral("down"));
    }
    if (record.type == platform::kInputKeyboard) {
        return QStringLiteral("key %1 %2")
            .arg(record.ki.wVk)
            .arg((record.ki.dwFlags & platform::kKeyEventKeyUp) != 0 ? QStringLiteral("up") : QStringLiteral("down"));
    }
    return QStringLiteral("mouse %1,%2 data %3 flags 0x%4")
        .arg(record.mi.dx)
        .arg(record.mi.dy)
        .arg(static_cast<std::int32_t>(record.mi.mouseData))
        .arg(record.mi.dwFlags, 0, 16);
}

inline QStringList describeAll(const platform::RecordingUser32Input &input)
{
    QStringList lines;
    for (const platform::InputRecord &record : input.records()) {
        lines << describe(record);
    }
    return lines;
}

// What user32 requires of every call the injector makes, whatever the message: one record per call,
// the right size, nothing in the fields the injector never sets, and the key's own scan code.
// Returns the first violation, empty when there is none.
inline QString sendContractViolation(const platform::RecordingUser32Input &input)
{
    for (const auto &call : input.sendCalls()) {
        if (call.count != 1 || call.size != 40 || call.records.size() != 1) {
            return QStringLiteral("a SendInput call with count %1 and size %2").arg(call.count).arg(call.size);
        }
        const platform::InputRecord &record = call.records.front();
        const bool isUnicode =
            record.type == platform::kInputKeyboard && (record.ki.dwFlags & platform::kKeyEventUnicode) != 0;
        if (isUnicode) {
            // A character: no virtual key, its UTF-16 unit in the scan code, no other flag.
            if (record.ki.wVk != 0 || record.ki.time != 0 || record.ki.dwExtraInfo != 0 ||
                (record.ki.dwFlags & ~(platform::kKeyEventUnicode | platform::kKeyEventKeyUp)) != 0) {
                return QStringLiteral("character record with extra fields: ") + describe(record);
            }
        } else if (record.type == platform::kInputKeyboard) {
            if (record.ki.time != 0 || record.ki.dwExtraInfo != 0 ||
                (record.ki.dwFlags & ~platform::kKeyEventKeyUp) != 0) {
                return QStringLiteral("keyboard record with extra fields: ") + describe(record);
            }
            if (record.ki.wScan != platform::RecordingUser32Input::kDefaultScanOffset + record.ki.wVk) {
                return QStringLiteral("keyboard record without its scan code: ") + describe(record);
            }
        } else if (record.type != platform::kInputMouse || record.mi.time != 0 || record.mi.dwExtraInfo != 0) {
            return QStringLiteral("mouse record with extra fields: ") + describe(record);
        }
    }
    return {};
}

// Collects log lines of this process while it lives (nothing is printed).
class LogCapture final {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { s_lines.clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines() const { return s_lines; }
    [[nodiscard]] QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList matching;
        for (const QString &line : s_lines) {
            if (line.startsWith(prefix)) {
                matching << line;
            }
        }
        return matching;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }

    QtMessageHandler m_previous;
    static inline QStringList s_lines;
};

// A fresh injector on a recording backend with a 1920x1080 primary screen, as at process start.
class InjectorFixture final {
public:
    InjectorFixture()
    {
        input.setMetric(platform::kSmCxScreen, 1920);
        input.setMetric(platform::kSmCyScreen, 1080);
    }
    InjectorFixture(const InjectorFixture &) = delete;
    InjectorFixture &operator=(const InjectorFixture &) = delete;

    // One message as an input channel delivers it, through the queue production uses; returns once
    // the queue has handed it to the injector, so that moves sent one by one are not merged.
    void deliver(
        const QByteArray &data, bool isBinary = false,
        const std::function<void(const Json &settings)> &applySettings = [](const Json &) {})
    {
        route.onMessage(data, isBinary, applySettings);
        if (!QTest::qWaitFor([this] { return route.queued() == 0; }, 5000)) {
            QTest::qFail("input queue did not drain", __FILE__, __LINE__);
        }
    }

    platform::RecordingUser32Input input;
    InputInjector injector{input};
    HostInputRoute route{injector};
};

} // namespace lumo::test
