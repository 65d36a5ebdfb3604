#pragma once

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace lumo {

// The "key" label and "keyCode" id of a key event, as the host's key table reads them.
struct ViewerKey {
    QString label; // "A", "1", " ", "Enter", "Shift Left", "Numpad 5", ... or "Unknown"
    std::optional<qint64> keyCode;
    friend bool operator==(const ViewerKey &, const ViewerKey &) = default;
};
[[nodiscard]] ViewerKey viewerKeyOf(const QKeyEvent &event);
// The same from the event's parts. The side of a modifier comes from the platform's native data:
// the keysym on "xcb", the scan code on "windows"; elsewhere modifiers have no side.
[[nodiscard]] ViewerKey viewerKeyFromParts(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text,
                                           quint32 nativeScanCode, quint32 nativeVirtualKey, const QString &platform);
// The label rule for a label text: "return", "numpad enter", "num enter" -> "Enter", "esc" ->
// "Escape" (case-insensitive), empty -> "Unknown".
[[nodiscard]] QString viewerKeyLabel(const QString &label);

inline constexpr qint64 kShiftLeftKeyId = 0x200000102LL;
inline constexpr qint64 kControlLeftKeyId = 0x200000100LL;
inline constexpr qint64 kAltLeftKeyId = 0x200000104LL;

// The label of a printable US-layout character the host knows ("a" -> "A", "!" -> "1"); empty for
// anything else.
[[nodiscard]] QString usLayoutCharacterLabel(QChar character);
// Whether the host, whose key table is a US layout, needs Shift down to type `text`; none for
// letters and for what it has no key for.
[[nodiscard]] std::optional<bool> usLayoutShiftFor(const QString &text);
// One printable code point: one unit that isn't a surrogate, or a whole surrogate pair.
[[nodiscard]] bool isPrintableCharacter(const QString &text);

} // namespace lumo
