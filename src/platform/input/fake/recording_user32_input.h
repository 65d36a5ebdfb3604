#pragma once

#include "platform/input/user32_input.h"

#include <map>
#include <vector>

namespace lumo::platform {

// Records every call instead of injecting; for tests and demos. Metrics, scan codes and the
// pointer's display count are scripted.
class RecordingUser32Input final : public User32Input {
public:
    struct SendCall {
        std::uint32_t count = 0;
        int size = 0;
        std::vector<InputRecord> records;
    };
    struct MapCall {
        std::uint32_t code = 0;
        std::uint32_t mapType = 0;
    };

    // Returns `count` like user32 when `size` is right, else 0 (nothing inserted).
    std::uint32_t SendInput(std::uint32_t count, InputRecord *inputs, int size) override;
    // The scripted scan code, else kDefaultScanOffset + code for kMapVkToVsc, else 0.
    std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) override;
    // The scripted metric, else 0.
    int GetSystemMetrics(int index) override;
    int ShowCursor(bool show) override;

    // A scan code that can't be mistaken for the virtual key itself.
    static constexpr std::uint32_t kDefaultScanOffset = 0x100;

    void setMetric(int index, int value) { m_metrics[index] = value; }
    void setScanCode(std::uint32_t vk, std::uint32_t scan) { m_scanCodes[vk] = scan; }
    void setDisplayCount(int count) { m_displayCount = count; }
    void clear();

    [[nodiscard]] const std::vector<SendCall> &sendCalls() const { return m_sendCalls; }
    // Every record of every call, in order.
    [[nodiscard]] const std::vector<InputRecord> &records() const { return m_records; }
    [[nodiscard]] const std::vector<MapCall> &mapCalls() const { return m_mapCalls; }
    [[nodiscard]] const std::vector<int> &metricCalls() const { return m_metricCalls; }
    [[nodiscard]] const std::vector<bool> &showCursorCalls() const { return m_showCursorCalls; }
    [[nodiscard]] int displayCount() const { return m_displayCount; }

private:
    std::vector<SendCall> m_sendCalls;
    std::vector<InputRecord> m_records;
    std::vector<MapCall> m_mapCalls;
    std::vector<int> m_metricCalls;
    std::vector<bool> m_showCursorCalls;
    std::map<int, int> m_metrics;
    std::map<std::uint32_t, std::uint32_t> m_scanCodes;
    int m_displayCount = 0;
};

} // namespace lumo::platform
