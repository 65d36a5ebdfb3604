/*
 * Stateless rules for tab indices and new entries; callers pass in the current counts and get a
 * result back.
 */
#include "remote/workspace/viewer_tabs.h"

#include "remote/session/session_code_format.h"

#include <algorithm>

namespace lumo {

int clampTabIndex(int index, int count)
{
    if (count <= 0) {
        return -1;
    }
    return std::clamp(index, 0, count - 1);
}

int selectionAfterClose(int selected, int closedIndex, int remainingCount)
{
    if (remainingCount <= 0) {
        return -1;
    }
    // No selection (-1) is treated as the first tab.
    const int current = std::max(selected, 0);
    int next = current;
    if (closedIndex < current) {
        next = current - 1;
    } else if (closedIndex == current && current >= remainingCount) {
        // Closing index 2 of three tabs leaves 2, so 1 is selected; closing a selected 1 keeps 1,
        // now the right neighbour.
        next = remainingCount - 1;
    }
    return clampTabIndex(next, remainingCount);
}

NewTabCheck checkNewTab(const QString &codeText, const QString &passwordText, int openTabCount)
{
    NewTabCheck check;
    check.code = sessionCodeDigits(codeText);
    check.password = passwordText.trimmed();
    // Both fields are already filled in, even when the entry is refused.
    if (check.code.size() != 7 || check.password.isEmpty()) {
        check.refusal = NewTabRefusal::missingCodeOrPassword;
    } else if (openTabCount >= kMaxViewerTabs) {
        check.refusal = NewTabRefusal::tooManyTabs;
    }
    return check;
}

} // namespace lumo
