#pragma once

#include <QString>

namespace lumo {

// `text` with every character that is not an ASCII digit removed.
[[nodiscard]] QString sessionCodeDigits(const QString &text);

// A session code as people read it aloud: exactly seven digits, once every other character is
// dropped, show as "1 234 567"; anything else is shown as it came.
[[nodiscard]] QString formatSessionCode(const QString &code);

// What the code field shows after an edit, and where its caret goes.
struct SessionCodeEdit {
    QString text;
    int caret = 0;

    friend bool operator==(const SessionCodeEdit &, const SessionCodeEdit &) = default;
};

// Keeps the code field in the grouped form of its hint while the user types: only digits, at most
// seven, a space before the second and the fifth. The caret always goes to the end, since a caret
// kept in the middle would sit on the wrong side of a space that moved.
class SessionCodeFormatter final {
public:
    static constexpr int kDigits = 7;
    // Seven digits and their two spaces: the field's length limit never cuts the grouped text.
    static constexpr int kMaxShownLength = 9;

    [[nodiscard]] static SessionCodeEdit format(const QString &oldText, const QString &newText);
};

} // namespace lumo
