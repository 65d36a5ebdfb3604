/*
 * Logs the arguments of each call before working out its result, so refused calls show up too.
 * Results come from the scripted maps, their fallbacks or the running display count.
 */
#include "platform/input/fake/recording_user32_input.h"

namespace lumo::platform {

std::uint32_t RecordingUser32Input::SendInput(std::uint32_t count, InputRecord *inputs, int size)
{
    SendCall call;
    call.count = count;
    call.size = size;
    // Copies: the caller's records are gone after the call, as with user32.
    if (inputs != nullptr && size == kInputRecordSize) {
        call.records.assign(inputs, inputs + count);
        m_records.insert(m_records.end(), call.records.begin(), call.records.end());
    }
    // A refused call is kept with its count and size but without records.
    m_sendCalls.push_back(std::move(call));
    return size == kInputRecordSize && inputs != nullptr ? count : 0;
}

std::uint32_t RecordingUser32Input::MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType)
{
    m_mapCalls.push_back({code, mapType});
    if (mapType != kMapVkToVsc) {
        return 0;
    }
    const auto it = m_scanCodes.find(code);
    // Unscripted, code 0x41 gives 0x141.
    return it != m_scanCodes.end() ? it->second : kDefaultScanOffset + code;
}

int RecordingUser32Input::GetSystemMetrics(int index)
{
    m_metricCalls.push_back(index);
    const auto it = m_metrics.find(index);
    return it != m_metrics.end() ? it->second : 0;
}

int RecordingUser32Input::ShowCursor(bool show)
{
    m_showCursorCalls.push_back(show);
    // From 0, two hides give -2, so two shows are needed to reach 0 again.
    m_displayCount += show ? 1 : -1;
    return m_displayCount;
}

void RecordingUser32Input::clear()
{
    // Only the logs go: scripted metrics, scan codes and the display count stay.
    m_sendCalls.clear();
    m_records.clear();
    m_mapCalls.clear();
    m_metricCalls.clear();
    m_showCursorCalls.clear();
}

} // namespace lumo::platform
