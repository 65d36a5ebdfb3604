#pragma once

#include <QString>

namespace lumo {

// One open tab of the viewer workspace. `id` keys the tab, its settings and its commands: a fresh
// UUID for a tab opened from the dialog, the handed-back id for a session a window returned.
struct ViewerTab {
    QString id;
    QString code; // seven digits, no spaces
    QString password; // trimmed
    bool resumed = false;
    // A handed-back session's host token: its tab resumes without a consent prompt.
    QString resumeToken;

    friend bool operator==(const ViewerTab &, const ViewerTab &) = default;
};

inline constexpr int kMaxViewerTabs = 8;

// `index` clamped into 0..count-1; -1 when there is nothing to select.
[[nodiscard]] int clampTabIndex(int index, int count);

// The selection once the tab at `closedIndex` is gone and `remainingCount` tabs are left (-1 when
// none): the same tab stays selected when another one closes; when the selected tab closes, its
// right neighbour takes over, or the left one when it was the last.
[[nodiscard]] int selectionAfterClose(int selected, int closedIndex, int remainingCount);

enum class NewTabRefusal { none, missingCodeOrPassword, tooManyTabs };

// What the dialog's entry turns into: the tab's code and trimmed password, or why no tab opens.
struct NewTabCheck {
    NewTabRefusal refusal = NewTabRefusal::none;
    QString code;
    QString password;
};

// The entry is checked before the tab limit, so a bad entry is reported even with 8 tabs open.
[[nodiscard]] NewTabCheck checkNewTab(const QString &codeText, const QString &passwordText, int openTabCount);

} // namespace lumo
